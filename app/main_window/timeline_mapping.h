#pragma once

#include <string>

namespace tonvale {

// Where a moment of the recording lies on the timeline and back. The view shows
// duration / zoom seconds, from view_start; zoom 1 shows the whole recording.
// Everything is clamped so the view never leaves the recording.
class TimelineMapping {
public:
    // The closest the timeline zooms in: this many seconds across the whole width.
    static constexpr double MIN_VIEW_SECONDS = 2.0;

    void set_duration(double seconds);
    void set_width(double pixels);
    double duration() const { return duration_; }
    double width() const { return width_; }

    // Zooms to `zoom` (1 … max_zoom()) keeping the moment `anchor_s` under the same pixel.
    void zoom_at(double zoom, double anchor_s);
    double zoom() const { return zoom_; }
    double max_zoom() const;

    // Moves the view so it starts at `seconds` (clamped).
    void scroll_to(double seconds);
    // Moves the view, if needed, so that `seconds` is in it: by whole pages, as a
    // playhead that reaches the right edge turns the page.
    void follow(double seconds);
    double view_start() const { return view_start_; }
    double view_length() const;

    double x_of(double seconds) const;
    // The moment under pixel x, clamped to the recording.
    double time_at(double x) const;

private:
    void clamp_view();

    double duration_ = 0.0;
    double width_ = 1.0;
    double zoom_ = 1.0;
    double view_start_ = 0.0;
};

// "m:ss" (and "h:mm:ss" from an hour on), rounded down to the second.
std::string format_clock(double seconds);

}  // namespace tonvale
