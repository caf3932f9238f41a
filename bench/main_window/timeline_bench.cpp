// Frame times of the timeline: its first paint for a five-minute song once the analysis
// result is there (goal ≤ 50 ms), and zoom and scroll by the wheel (goal ≥ 60 frames a
// second, so ≤ 16.7 ms a frame). Wall and CPU time of the GUI thread, median and 95th
// percentile. Runs offscreen unless QT_QPA_PLATFORM says otherwise:
//   build-release/bench/main_window/bench_timeline [width]
#include "app/main_window/analysis_result.h"
#include "app/main_window/timeline_peaks.h"
#include "app/main_window/timeline_widget.h"

#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// Five minutes at 22050 samples a second gives the song 6,615,000 samples.
constexpr double SONG_SECONDS = 300.0;
constexpr int RATE = 22050;

// Counts CPU time of the calling thread only, so time spent waiting, or work done on other
// threads, stays out of the CPU figure.
double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The steady clock's epoch has no fixed meaning, so only differences of two readings are used.
double wall_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Frame {
    double wall;
    double cpu;
};

// Both clocks are read before and after the work, and the frame holds the two differences.
Frame timed(const std::function<void()>& work)
{
    const double w = wall_ms();
    const double c = thread_cpu_ms();
    work();
    return {wall_ms() - w, thread_cpu_ms() - c};
}

void report(const char* what, std::vector<Frame> frames, double goal_ms)
{
    // Copies one field of every frame through the member pointer, sorts the copies and takes index
    // floor(q × count), clamped to the last; for 160 zoom frames, q = 0.95 picks index 152, and
    // for 15 first paints, q = 0.5 picks index 7.
    const auto pick = [&](auto field, double q) {
        std::vector<double> v;
        for (const Frame& f : frames)
            v.push_back(f.*field);
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    std::printf("%-34s median %6.2f ms wall (%6.2f CPU), p95 %6.2f ms wall (%6.2f CPU); goal <= "
                "%.1f ms, %zu frames\n",
                what, pick(&Frame::wall, 0.5), pick(&Frame::cpu, 0.5), pick(&Frame::wall, 0.95),
                pick(&Frame::cpu, 0.95), goal_ms, frames.size());
}

// A song-like outline: a beat every half second over a slowly changing level.
std::vector<float> song()
{
    std::vector<float> x(static_cast<std::size_t>(SONG_SECONDS * RATE));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        // fmod restarts every half second, so each beat decays from 1 to exp(-4), about 0.018,
        // before the next one.
        const double beat = std::exp(-8.0 * std::fmod(t, 0.5));
        // The level swings between 0.1 and 0.5 over the song and scales a 220 Hz tone, so every
        // sample stays within ±0.5.
        x[i] = static_cast<float>((0.3 + 0.2 * std::sin(t / 7.0)) * beat *
                                  std::sin(2.0 * std::numbers::pi * 220.0 * t));
    }
    return x;
}

void wheel(QWidget& w, int delta, Qt::KeyboardModifiers modifiers)
{
    // The wheel lands at 60% of the width and half the height; 120 is one standard notch of angle
    // delta.
    const QPointF at(w.width() * 0.6, w.height() * 0.5);
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers the event synchronously, so the widget's wheel handling falls inside the
    // timed work.
    QApplication::sendEvent(&w, &event);
}

}  // namespace

int main(int argc, char** argv)
{
    // An existing setting, including one naming a real display, is left alone.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 1300;

    // Peaks are computed once, outside all timing, and shared by every widget below.
    const tonvale::WaveformPeaks peaks = tonvale::compute_peaks(song(), RATE);
    QVector<tonvale::SongBar> bars;
    const char* names[] = {"Am", "F", "C", "G", "Dm7", "E7", "Am", "Cmaj7"};
    // Bars are two seconds long, so 150 bars cover the 300 seconds, with the eight names cycling.
    for (int bar = 0; bar * 2.0 < SONG_SECONDS; ++bar)
        bars.push_back({bar * 2.0, bar * 2.0 + 2.0, names[bar % 8]});

    std::vector<Frame> first;
    for (int run = 0; run < 15; ++run) {
        tonvale::TimelineWidget timeline;
        timeline.resize(width, timeline.sizeHint().height());
        timeline.show();
        timeline.reset(SONG_SECONDS);
        timeline.set_peaks(peaks);
        // Flushes the events from show and resize, so the timed part holds only set_song and the
        // repaint.
        QApplication::processEvents();
        first.push_back(timed([&] {
            timeline.set_song(bars, 4, QStringLiteral("A Minor"));
            // repaint paints at once instead of queueing an update, so the frame time includes the
            // paint.
            timeline.repaint();
        }));
    }

    // One widget, already painted once, serves every wheel and playhead frame, so its first paint
    // is not counted there.
    tonvale::TimelineWidget timeline;
    timeline.resize(width, timeline.sizeHint().height());
    timeline.show();
    timeline.reset(SONG_SECONDS);
    timeline.set_peaks(peaks);
    timeline.set_song(bars, 4, QStringLiteral("A Minor"));
    QApplication::processEvents();
    timeline.repaint();

    std::vector<Frame> zoom;
    std::vector<Frame> scroll;
    std::vector<Frame> playhead;
    for (int round = 0; round < 4; ++round) {
        for (int step = 0; step < 20; ++step)
            zoom.push_back(timed([&] {
                wheel(timeline, 120, Qt::NoModifier);
                timeline.repaint();
            }));
        for (int step = 0; step < 20; ++step)
            scroll.push_back(timed([&] {
                // Ten notches one way, then ten back, leave each round's scroll where it started.
                wheel(timeline, step < 10 ? -120 : 120, Qt::ShiftModifier);
                timeline.repaint();
            }));
        for (int step = 0; step < 20; ++step)
            playhead.push_back(timed([&] {
                // Positions run 0, 1000, …, 79000 across the four rounds; round 1, step 5 gives
                // 25000.
                timeline.set_position(static_cast<qint64>(1000.0 * (round * 20 + step)));
                timeline.repaint();
            }));
        for (int step = 0; step < 20; ++step)
            zoom.push_back(timed([&] {
                // The opposite wheel direction to the first block of each round.
                wheel(timeline, -120, Qt::NoModifier);
                timeline.repaint();
            }));
    }

    std::printf("timeline %d px wide, a %.0f-second song, %d bars\n", width, SONG_SECONDS,
                static_cast<int>(bars.size()));
    report("first paint after the result", first, 50.0);
    // 1000 / 60 is about 16.67 ms, one frame at 60 frames a second.
    report("zoom frame (wheel)", zoom, 1000.0 / 60.0);
    report("scroll frame (Shift+wheel)", scroll, 1000.0 / 60.0);
    report("playhead frame", playhead, 1000.0 / 60.0);
    return 0;
}
