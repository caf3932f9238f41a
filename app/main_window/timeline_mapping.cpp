/*
 * Maps between seconds and pixels for a zoomable view of the recording, and formats clock times.
 * The view lasts duration / zoom seconds. max_zoom keeps it from getting shorter than
 * MIN_VIEW_SECONDS. clamp_view runs after each change to keep the view's start within the
 * recording.
 */
#include "timeline_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tonvale {

void TimelineMapping::set_duration(double seconds)
{
    duration_ = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    // A shorter duration lowers max_zoom, so the zoom is clamped again before the view is. With 10
    // s, for example, zoom can go up to 5.
    zoom_ = std::clamp(zoom_, 1.0, max_zoom());
    clamp_view();
}

void TimelineMapping::set_width(double pixels)
{
    width_ = std::isfinite(pixels) ? std::max(1.0, pixels) : 1.0;
}

double TimelineMapping::max_zoom() const { return std::max(1.0, duration_ / MIN_VIEW_SECONDS); }

double TimelineMapping::view_length() const { return duration_ > 0.0 ? duration_ / zoom_ : 0.0; }

void TimelineMapping::zoom_at(double zoom, double anchor_s)
{
    if (!std::isfinite(zoom) || !std::isfinite(anchor_s))
        return;
    const double anchor_x = x_of(anchor_s);
    zoom_ = std::clamp(zoom, 1.0, max_zoom());
    // The anchor's pixel is read before the zoom changes. Solving x = (anchor − start) / length ·
    // width for start keeps the anchor under that pixel: at x 300 of 600 with a 4 s view, start is
    // anchor − 2.
    view_start_ = anchor_s - anchor_x / width_ * view_length();
    clamp_view();
}

void TimelineMapping::scroll_to(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    view_start_ = seconds;
    clamp_view();
}

void TimelineMapping::follow(double seconds)
{
    const double length = view_length();
    if (length <= 0.0 || (seconds >= view_start_ && seconds < view_start_ + length))
        return;
    // The view snaps to page boundaries: with a 10 s view, 23 s gives a start of 20. clamp_view
    // then pulls the last page back so it ends at the duration.
    view_start_ = std::floor(seconds / length) * length;
    clamp_view();
}

double TimelineMapping::x_of(double seconds) const
{
    const double length = view_length();
    if (length <= 0.0)
        return 0.0;
    return (seconds - view_start_) / length * width_;
}

double TimelineMapping::time_at(double x) const
{
    const double length = view_length();
    // Pixels beyond either edge still give a moment inside the recording.
    return std::clamp(view_start_ + x / width_ * length, 0.0, duration_);
}

void TimelineMapping::clamp_view()
{
    view_start_ = std::clamp(view_start_, 0.0, std::max(0.0, duration_ - view_length()));
}

std::string format_clock(double seconds)
{
    // Times are cut down to whole seconds; non-finite and negative values give 0:00.
    const long total = std::isfinite(seconds) ? static_cast<long>(std::max(0.0, seconds)) : 0;
    char buffer[32];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
    return buffer;
}

}  // namespace tonvale
