/*
 * Works out the sizes for the piano: how many octaves and how wide a white key to draw across a
 * given width, and where a new window goes on the screen. fit_keys keeps the requested octave
 * count while its keys fall within the minimum and maximum widths, and otherwise adds or drops
 * octaves. place_window first bounds the preferred client size by the screen and the minimum. It
 * then centres the window, puts it in the largest free strip beside the anchor window, or moves it
 * to the side away from the anchor. All sizes are client sizes, and frame margins are added only
 * to test whether a window fits.
 */
#include "app/piano/window_fit.h"

#include "app/piano/piano_constants.h"

#include <algorithm>
#include <array>

namespace piano {

namespace {

int key_width_for(int available_width, int octaves)
{
    // Each octave has seven white keys, so the width is shared across 7 × octaves slots and the
    // gap after each key is taken away. For example, 1400 px over 4 octaves gives 50 px per slot,
    // less WHITE_GAP.
    return available_width / (7 * octaves) - WHITE_GAP;
}

QSize framed(const QSize& client, const QMargins& frame) { return client.grownBy(frame); }

}  // namespace

KeyFit fit_keys(int available_width, int start_octave, int octaves, bool may_change_octaves)
{
    // Counts outside 1..7 are pulled into range first, so a request for 0 or 10 octaves is worked
    // out as 1 or 7.
    octaves = std::clamp(octaves, 1, 7);
    const int w = key_width_for(available_width, octaves);
    if (w >= WHITE_KEY_MIN_W && w <= WHITE_KEY_MAX_W)
        return {octaves, w};
    if (may_change_octaves && w > WHITE_KEY_MAX_W) {
        // Never beyond the highest useful octave unless the user asked for it.
        const int most = std::max(octaves, std::min(7, HIGHEST_ADDED_OCTAVE - start_octave + 1));
        // Added octaves leave the keys comfortably wide, if a little under their natural width.
        const int comfortable = WHITE_KEY_W * 4 / 5 + WHITE_GAP;
        // The new count never falls below the requested one or rises above most, so a wide window
        // only adds octaves. The key width is then clamped for the count that was chosen.
        const int n = std::clamp(available_width / (7 * comfortable), octaves, most);
        return {n, std::clamp(key_width_for(available_width, n), WHITE_KEY_MIN_W, WHITE_KEY_MAX_W)};
    }
    if (may_change_octaves && w < WHITE_KEY_MIN_W) {
        // Octaves are removed until keys at least WHITE_KEY_MIN_W wide fit. The count stays
        // between 1 and the requested count, so a window too narrow even for one octave still gets
        // one, with clamped keys.
        const int n = std::clamp(available_width / (7 * (WHITE_KEY_MIN_W + WHITE_GAP)), 1, octaves);
        return {n, std::clamp(key_width_for(available_width, n), WHITE_KEY_MIN_W, WHITE_KEY_MAX_W)};
    }
    // This is reached when the keys fall outside the width range and the count may not change. The
    // clamp can make them too wide for the window or leave room free.
    return {octaves, std::clamp(w, WHITE_KEY_MIN_W, WHITE_KEY_MAX_W)};
}

QSize fitted_minimum(const QSize& wanted, const QRect& available, const QMargins& frame)
{
    const QSize room = available.size().shrunkBy(frame);
    // The final expandedTo keeps the size at least 1×1 even when the frame is larger than the
    // whole available area.
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

QRect place_window(const QRect& anchor_frame, const QRect& available, const QSize& preferred,
                   const QSize& minimum, const QMargins& frame)
{
    const QSize most = available.size().shrunkBy(frame);
    // The minimum wins over the screen bound. If the minimum is larger than the available area,
    // the window comes out larger than the screen.
    const QSize size = preferred.boundedTo(most).expandedTo(minimum);
    const QSize whole = framed(size, frame);
    const auto client_at = [&](QPoint frame_top_left, const QSize& client) {
        return QRect(frame_top_left + QPoint(frame.left(), frame.top()), client);
    };
    const auto clamp_x = [&](int x, int w) {
        // QRect::right() is left + width − 1, hence the +1. When the window is wider than the
        // area, the upper bound falls back to the left edge, so the window is pinned there and
        // std::clamp never gets lo > hi.
        return std::clamp(x, available.left(),
                          std::max(available.left(), available.right() - w + 1));
    };
    const auto clamp_y = [&](int y, int h) {
        return std::clamp(y, available.top(),
                          std::max(available.top(), available.bottom() - h + 1));
    };

    // With no anchor, or an anchor on another screen, the window is centred. On a 1920-wide area a
    // 1280-wide frame starts (1920 − 1280) / 2 = 320 px in.
    if (!anchor_frame.isValid() || !available.intersects(anchor_frame)) {
        return client_at(QPoint(clamp_x(available.left() + (available.width() - whole.width()) / 2,
                                        whole.width()),
                                clamp_y(available.top() + (available.height() - whole.height()) / 2,
                                        whole.height())),
                         size);
    }

    // The anchor is clipped to this screen so the four strips are measured only on it.
    const QRect anchor = anchor_frame.intersected(available);
    struct Side {
        QRect room;
        bool horizontal;
    };
    // The four strips lie right of, left of, below and above the anchor, and each spans the whole
    // area along its other axis. Their index order is used later to tell the sides apart, and it
    // also breaks ties.
    const std::array<Side, 4> sides = {{
        {QRect(QPoint(anchor.right() + 1, available.top()), available.bottomRight()), true},
        {QRect(available.topLeft(), QPoint(anchor.left() - 1, available.bottom())), true},
        {QRect(QPoint(available.left(), anchor.bottom() + 1), available.bottomRight()), false},
        {QRect(available.topLeft(), QPoint(available.right(), anchor.top() - 1)), false},
    }};
    const QSize min_whole = framed(minimum, frame);
    int best = -1;
    long long best_area = -1;
    for (int i = 0; i < static_cast<int>(sides.size()); ++i) {
        const QRect& room = sides[i].room;
        // A strip that cannot hold the framed minimum is skipped, so a chosen side never overlaps
        // the anchor. A strip is empty where the anchor reaches the screen edge.
        if (room.width() < min_whole.width() || room.height() < min_whole.height())
            continue;
        const QSize fits = whole.boundedTo(room.size());
        const long long area = static_cast<long long>(fits.width()) * fits.height();
        // The strict comparison keeps the earlier side on a tie. For a 1280×800 frame, a 600-wide
        // right strip scores 600×800 = 480000 and a 1000-wide left strip scores 800000, so the
        // left strip wins.
        if (area > best_area) {
            best = i;
            best_area = area;
        }
    }
    if (best >= 0) {
        const Side& side = sides[static_cast<size_t>(best)];
        const QSize w = whole.boundedTo(side.room.size());
        // The client is the clipped frame less its margins. It is raised back to the minimum if
        // clipping took it below that.
        const QSize client = w.shrunkBy(frame).expandedTo(minimum);
        QPoint top_left;
        if (side.horizontal) {
            // On the right strip the window starts at the strip's left edge. On the left strip its
            // right edge ends at the strip's right edge. Either way it sits flush against the
            // anchor, with its top level with the anchor's top as far as the screen allows.
            const int x = best == 0 ? side.room.left() : side.room.right() - w.width() + 1;
            top_left = QPoint(x, clamp_y(anchor.top(), w.height()));
        } else {
            // As with the horizontal sides, the window is placed against the anchor: below starts
            // at the strip's top, and above ends at the strip's bottom.
            const int y = best == 2 ? side.room.top() : side.room.bottom() - w.height() + 1;
            top_left = QPoint(clamp_x(anchor.left(), w.width()), y);
        }
        return client_at(top_left, client);
    }

    // No free room is big enough: cover the least of the anchor by going to the far side.
    const bool anchor_left = anchor.center().x() <= available.center().x();
    const bool anchor_top = anchor.center().y() <= available.center().y();
    // An anchor centred in the left half sends the window to the right edge, and one in the right
    // half sends it to the left edge. The same rule applies vertically. The size is not reduced,
    // and clamping only keeps the top-left corner inside the area.
    const int dx = anchor_left ? available.right() - whole.width() + 1 : available.left();
    const int dy = anchor_top ? available.bottom() - whole.height() + 1 : available.top();
    return client_at(QPoint(clamp_x(dx, whole.width()), clamp_y(dy, whole.height())), size);
}

}  // namespace piano
