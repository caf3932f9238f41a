#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace piano {

// White keys narrower than this are hard to hit with the mouse and lose their letter.
inline constexpr int WHITE_KEY_MIN_W = 20;
// Wider keys only waste the room that another octave could use.
inline constexpr int WHITE_KEY_MAX_W = 72;
// Octaves added to fill a wide window stop at this octave: above it instruments rarely sound.
inline constexpr int HIGHEST_ADDED_OCTAVE = 7;

struct KeyFit {
    int octaves;
    int white_w;  // without the gap after each key

    bool operator==(const KeyFit&) const = default;
};

// The octave count and white-key width for keys that fill available_width. The requested count
// stays while its keys fit between the minimum and maximum width; with may_change_octaves,
// octaves are added at the top (keys about their natural width) or taken away (never below
// one) when they do not. Without it the width is only clamped, and the keys may then need a
// scroll bar or leave room free.
KeyFit fit_keys(int available_width, int start_octave, int octaves, bool may_change_octaves);

// The smallest client size a window may have: the wanted minimum, but never more than the
// available screen area minus the window frame. A window that cannot fit the screen cannot be
// used at all.
QSize fitted_minimum(const QSize& wanted, const QRect& available, const QMargins& frame);

// Where a new window of the preferred client size goes: beside the anchor window (right, left,
// below or above, whichever leaves the most room) and never over it when the minimum size fits
// there; centred on the available area when there is no anchor. On a screen with no free room
// beside the anchor, it takes the side that covers the anchor least. Returns the client area.
QRect place_window(const QRect& anchor_frame, const QRect& available, const QSize& preferred,
                   const QSize& minimum, const QMargins& frame);

}  // namespace piano
