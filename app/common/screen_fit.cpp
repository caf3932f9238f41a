#include "app/common/screen_fit.h"

#include <algorithm>

namespace tonvale {

namespace {

// The start of a span of the given length inside [low, high], moved as little as possible;
// a span longer than the range stays where it is, since no move would show it whole.
int clamp_start(int start, int length, int low, int high)
{
    if (length > high - low + 1)
        return start;
    return std::max(low, std::min(start, high - length + 1));
}

}  // namespace

QPoint position_on_screen(const QRect& client, const QMargins& frame, const QRect& available)
{
    const QRect outer = client.marginsAdded(frame);
    const int left = clamp_start(outer.left(), outer.width(), available.left(), available.right());
    const int top = clamp_start(outer.top(), outer.height(), available.top(), available.bottom());
    return {left + frame.left(), top + frame.top()};
}

}  // namespace tonvale
