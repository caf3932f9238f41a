#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

namespace tonvale {

// A title bar is this tall on common desktops; before the window manager has framed a window
// its real height is unknown, so this is assumed where no frame is known yet.
inline constexpr int ASSUMED_TITLE_BAR = 32;

// Where a window's client area goes so that its whole frame lies on the available screen area:
// the window keeps its place where it already fits and is moved only as far as needed. In a
// direction where the frame is larger than the area it stays where it was put.
QPoint position_on_screen(const QRect& client, const QMargins& frame, const QRect& available);

}  // namespace tonvale
