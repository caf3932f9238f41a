/*
 * Checks TimelineMapping's conversion between seconds and pixels, its zoom limits and page
 * turning, format_clock, and compute_peaks' buckets, then drives a shown TimelineWidget with
 * synthetic mouse and wheel events. The widget fixture shows 40 s across 1000 px, so 25 px is one
 * second, with twenty 2 s bars; the pixel positions in those tests come from that scale.
 */
#include "app/main_window/timeline_mapping.h"
#include "app/main_window/timeline_peaks.h"
#include "app/main_window/timeline_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tonvale;

namespace {

// A fresh mapping of `duration` seconds over `width` pixels, before any zoom or scroll.
TimelineMapping mapping(double duration, double width)
{
    TimelineMapping m;
    m.set_width(width);
    m.set_duration(duration);
    return m;
}

}  // namespace

TEST(TimelineMapping, TimeAndPixelRoundTripAtEveryZoom)
{
    for (double duration : {3.0, 225.0, 1200.0}) {
        TimelineMapping m = mapping(duration, 1000.0);
        for (double zoom : {1.0, 1.5, 4.0, 37.0, m.max_zoom()}) {
            for (double anchor : {0.0, duration / 3.0, duration}) {
                SCOPED_TRACE(testing::Message()
                             << duration << " s, zoom " << zoom << " at " << anchor);
                m.zoom_at(zoom, anchor);
                // The visible length is duration over zoom, e.g. 225 s at zoom 4 shows 56.25 s,
                // and the view never leaves [0, duration].
                EXPECT_NEAR(m.view_length(), duration / m.zoom(), 1e-9);
                EXPECT_GE(m.view_start(), 0.0);
                EXPECT_LE(m.view_start() + m.view_length(), duration + 1e-9);
                // Pixel to time and back must give the same pixel, the edges 0 and 1000 included.
                for (double x : {0.0, 1.0, 333.3, 999.0, 1000.0})
                    EXPECT_NEAR(m.x_of(m.time_at(x)), x, 1e-6);
                const double t = m.view_start() + m.view_length() * 0.4;
                EXPECT_NEAR(m.time_at(m.x_of(t)), t, 1e-9);
                EXPECT_NEAR(m.x_of(m.view_start()), 0.0, 1e-9);
            }
        }
    }
}

TEST(TimelineMapping, ZoomKeepsTheMomentUnderThePointerUntilAnEdge)
{
    TimelineMapping m = mapping(200.0, 800.0);
    const double anchor = m.time_at(500.0);
    m.zoom_at(4.0, anchor);
    EXPECT_NEAR(m.x_of(anchor), 500.0, 1e-6);
    m.zoom_at(16.0, anchor);
    EXPECT_NEAR(m.x_of(anchor), 500.0, 1e-6);
    // Zooming out near the end: the view cannot pass the end, so the anchor moves instead.
    m.zoom_at(8.0, 190.0);
    // At zoom 8 the view is 200 / 8 = 25 s, so scrolling far past the end clamps the start at 200
    // − 25 = 175.
    m.scroll_to(1e9);
    EXPECT_NEAR(m.view_start(), 175.0, 1e-9);
    // At zoom 2 the view is 100 s; 180 s sat at (180 − 175) / 25 × 800 = 160 px, and keeping it
    // there would need a start of 160 and an end past 200, so the start clamps to 100 and 180 s
    // moves to (180 − 100) / 100 × 800 = 640 px.
    m.zoom_at(2.0, 180.0);
    EXPECT_NEAR(m.view_start(), 100.0, 1e-9);
    EXPECT_NEAR(m.x_of(180.0), 640.0, 1e-6);
}

TEST(TimelineMapping, ZoomIsBoundedAndBadInputIsIgnored)
{
    TimelineMapping m = mapping(60.0, 600.0);
    // Zoom below 1 clamps to 1 and a huge zoom to max_zoom, where the view is MIN_VIEW_SECONDS
    // long, so max_zoom here is 60 / MIN_VIEW_SECONDS.
    m.zoom_at(0.1, 10.0);
    EXPECT_EQ(m.zoom(), 1.0);
    m.zoom_at(1e9, 10.0);
    EXPECT_EQ(m.zoom(), m.max_zoom());
    EXPECT_NEAR(m.view_length(), TimelineMapping::MIN_VIEW_SECONDS, 1e-9);
    const double before = m.view_start();
    // A NaN zoom and an infinite scroll target both change nothing.
    m.zoom_at(std::numeric_limits<double>::quiet_NaN(), 3.0);
    m.scroll_to(std::numeric_limits<double>::infinity());
    EXPECT_EQ(m.view_start(), before);

    // With zero duration both conversions answer 0 and zoom stays at 1.
    TimelineMapping empty = mapping(0.0, 600.0);
    EXPECT_EQ(empty.x_of(5.0), 0.0);
    EXPECT_EQ(empty.time_at(300.0), 0.0);
    empty.zoom_at(4.0, 1.0);
    EXPECT_EQ(empty.zoom(), 1.0);
}

TEST(TimelineMapping, FollowTurnsWholePages)
{
    TimelineMapping m = mapping(100.0, 500.0);
    m.zoom_at(10.0, 0.0);  // ten seconds a page
    // Pages are whole 10 s spans: 5 s stays on page 0, 10 s opens 10–20, 57 s jumps straight to
    // 50, 99.9 s to the last page 90–100, and 3 s goes back to 0.
    m.follow(5.0);
    EXPECT_EQ(m.view_start(), 0.0);
    m.follow(10.0);
    EXPECT_NEAR(m.view_start(), 10.0, 1e-9);
    m.follow(57.0);
    EXPECT_NEAR(m.view_start(), 50.0, 1e-9);
    m.follow(99.9);
    EXPECT_NEAR(m.view_start(), 90.0, 1e-9);
    m.follow(3.0);
    EXPECT_NEAR(m.view_start(), 0.0, 1e-9);
}

TEST(TimelineClock, ReadsMinutesAndSeconds)
{
    // Seconds are cut, not rounded (83.9 gives 1:23); an hour or more adds an hours field, and
    // negative or NaN input reads 0:00.
    EXPECT_EQ(format_clock(83.9), "1:23");
    EXPECT_EQ(format_clock(225.0), "3:45");
    EXPECT_EQ(format_clock(0.0), "0:00");
    EXPECT_EQ(format_clock(3725.0), "1:02:05");
    EXPECT_EQ(format_clock(-4.0), "0:00");
    EXPECT_EQ(format_clock(std::numeric_limits<double>::quiet_NaN()), "0:00");
}

TEST(TimelinePeaks, BucketsKeepTheExtremesOfTheirStretch)
{
    std::vector<float> samples(1000, 0.0f);
    samples[15] = 0.5f;   // bucket 1
    samples[27] = -0.8f;  // bucket 2
    samples[999] = 2.0f;  // clipped to 1
    samples[500] = std::numeric_limits<float>::quiet_NaN();
    // 1000 samples at 1000 Hz in 0.01 s buckets give 100 buckets of 10 samples and a 1 s duration;
    // sample 15 falls in bucket 1 and sample 27 in bucket 2.
    const WaveformPeaks peaks = compute_peaks(samples, 1000, 0.01);
    ASSERT_EQ(peaks.low.size(), 100u);
    EXPECT_DOUBLE_EQ(peaks.duration, 1.0);
    // A range reports the lowest and highest values of the buckets it covers, zeros included, so
    // bucket 1 alone gives (0, 0.5) and buckets 0 to 2 give (−0.8, 0.5).
    EXPECT_EQ(peaks.range(0.010, 0.020), (std::pair{0.0f, 0.5f}));
    EXPECT_EQ(peaks.range(0.0, 0.03), (std::pair{-0.8f, 0.5f}));
    // A span narrower than a bucket still reports that bucket, here the last one, with its 2.0
    // clipped to 1.
    EXPECT_EQ(peaks.range(0.991, 0.992), (std::pair{0.0f, 1.0f})) << "a narrow column";
    EXPECT_EQ(peaks.range(0.5, 0.51), (std::pair{0.0f, 0.0f})) << "no NaN reaches the picture";
    // A span past the duration reads as silence, and no samples give no peaks at all.
    EXPECT_EQ(peaks.range(5.0, 6.0), (std::pair{0.0f, 0.0f}));
    EXPECT_TRUE(compute_peaks({}, 1000).empty());
}

namespace {

class Timeline : public testing::Test {
protected:
    void SetUp() override
    {
        // 1000 px wide and 40 s long gives 25 px a second; bar i covers 2i to 2i + 2 s,
        // alternating C and Am.
        widget.resize(1000, widget.sizeHint().height());
        widget.show();
        widget.reset(40.0);
        QVector<SongBar> bars;
        for (int i = 0; i < 20; ++i)
            bars.push_back({i * 2.0, (i + 1) * 2.0, i % 2 ? "Am" : "C"});
        widget.set_song(bars, 4, "C Major");
    }

    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButtons held = Qt::LeftButton)
    {
        // A move carries no triggering button, only the held ones; callers pass held = NoButton
        // for a release and for a hover.
        QMouseEvent event(type, pos, widget.mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
    // Mid-height of the bar-number ruler, and a point 10 px into the waveform below it.
    double ruler_y() const { return TimelineWidget::RULER_HEIGHT / 2.0; }
    double wave_y() const { return TimelineWidget::RULER_HEIGHT + 10.0; }

    TimelineWidget widget;
};

}  // namespace

TEST_F(Timeline, ClickAndDragSeek)
{
    QSignalSpy seeks(&widget, &TimelineWidget::seek_requested);
    // 250 px is 10 s and 500 px is 20 s, so the press and the drag seek to 10000 and 20000 ms; the
    // release at the same spot adds no seek.
    mouse(QEvent::MouseButtonPress, {250.0, wave_y()});
    mouse(QEvent::MouseMove, {500.0, wave_y()});
    mouse(QEvent::MouseButtonRelease, {500.0, wave_y()}, Qt::NoButton);
    mouse(QEvent::MouseMove, {900.0, wave_y()}, Qt::NoButton);
    ASSERT_EQ(seeks.size(), 2) << "a move after the release seeks no more";
    EXPECT_EQ(seeks[0][0].toLongLong(), 10000);
    EXPECT_EQ(seeks[1][0].toLongLong(), 20000);
    // position() reads in seconds while seek_requested carried milliseconds.
    EXPECT_DOUBLE_EQ(widget.position(), 20.0);
}

TEST_F(Timeline, DragOnTheBarNumbersLoopsWholeBars)
{
    QSignalSpy seeks(&widget, &TimelineWidget::seek_requested);
    // 25 px a second: bar 3 starts at 4 s (100 px), bar 6 ends at 12 s (300 px).
    mouse(QEvent::MouseButtonPress, {104.0, ruler_y()});
    // 104 px is 4.16 s and 290 px is 11.6 s; the loop still comes out as whole bars, 4 to 12 s.
    mouse(QEvent::MouseMove, {290.0, ruler_y()});
    mouse(QEvent::MouseButtonRelease, {290.0, ruler_y()}, Qt::NoButton);
    ASSERT_TRUE(widget.loop());
    EXPECT_DOUBLE_EQ(widget.loop()->first, 4.0);
    EXPECT_DOUBLE_EQ(widget.loop()->second, 12.0);
    EXPECT_TRUE(seeks.isEmpty()) << "the ruler sets a loop, it does not seek";

    // Dragged right to left gives the same loop.
    mouse(QEvent::MouseButtonPress, {298.0, ruler_y()});
    // 298 px is 11.92 s and 97 px is 3.88 s, inside the bar before 4 s, yet the loop is still 4 to
    // 12 s.
    mouse(QEvent::MouseMove, {97.0, ruler_y()});
    EXPECT_DOUBLE_EQ(widget.loop()->first, 4.0);
    EXPECT_DOUBLE_EQ(widget.loop()->second, 12.0);

    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(150.0, ruler_y()),
                      widget.mapToGlobal(QPointF(150.0, ruler_y())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A double click on the ruler clears the loop.
    QApplication::sendEvent(&widget, &twice);
    EXPECT_FALSE(widget.loop());
}

TEST_F(Timeline, WheelZoomsAroundThePointerAndShiftScrolls)
{
    const QPointF at(750.0, wave_y());
    const double under = widget.mapping().time_at(at.x());
    // An angle delta of 240 is two notches of 120; each multiplies zoom by 1.25, giving 1.5625,
    // while the moment under x 750 stays put.
    QWheelEvent in(at, widget.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &in);
    EXPECT_NEAR(widget.mapping().zoom(), 1.25 * 1.25, 1e-9);
    EXPECT_NEAR(widget.mapping().time_at(at.x()), under, 1e-6);

    const double start = widget.mapping().view_start();
    // With Shift, a negative vertical delta moves the view later in time and leaves zoom as it
    // was.
    QWheelEvent scroll(at, widget.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &scroll);
    EXPECT_GT(widget.mapping().view_start(), start);
    EXPECT_NEAR(widget.mapping().zoom(), 1.25 * 1.25, 1e-9);
}

TEST_F(Timeline, PlayheadTurnsThePageWhenZoomedIn)
{
    // Zoom 4 shows 10 s; set_position takes 12500 ms, so the view turns to the 10–20 s page and
    // the playhead lands (12.5 − 10) / 10 × 1000 = 250 px in.
    widget.zoom_at(4.0, 0.0);  // ten seconds across
    widget.set_position(12500);
    EXPECT_NEAR(widget.mapping().view_start(), 10.0, 1e-9);
    EXPECT_NEAR(widget.mapping().x_of(widget.position()), 250.0, 1e-6);
}

TEST_F(Timeline, ANewRecordingClearsTheOldOne)
{
    widget.set_loop(2.0, 6.0);
    widget.set_peaks(compute_peaks(std::vector<float>(4000, 0.5f), 1000));
    // reset drops the loop and the peaks along with the old duration.
    widget.reset(10.0);
    EXPECT_FALSE(widget.loop());
    EXPECT_TRUE(widget.peaks().empty());
    EXPECT_EQ(widget.mapping().duration(), 10.0);
    // Drawing an empty or a zero-length timeline is no fault.
    widget.grab();
    // grab() paints the widget offscreen; the two calls cover a timeline without peaks and one of
    // zero length.
    widget.reset(0.0);
    widget.grab();
}
