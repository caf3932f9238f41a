// How closely the piano arpeggiator keeps its tempo while each step renders a note.
//
// Two timing rules run on a real Qt event loop with the same render work per step:
//   deadline   each step is due a whole gap after the previous one was due, on the monotonic
//              clock, fired by a precise single-shot timer (the panel's rule);
//   after      a repeating timer whose interval is set again after the note was rendered, so
//              the next step counts from then (the earlier rule).
// Usage: bench_arp_drift [samples folder]  (default: the build's samples, rendered if missing)
#include "app/piano/arp_sequence.h"
#include "core/engine/audio_backend.h"
#include "core/engine/audio_engine.h"
#include "core/sound/piano_params.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Only differences between readings are used, so the steady clock's epoch does not matter.
double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

enum class Rule { Deadline, IntervalAfterRender };

// Step i is ideally due at start + step × (i + 1); report measures both timer firings and render
// ends against that grid.
struct Run {
    double start = 0.0;
    double step = 0.0;
    std::vector<double> ticks;   // when each step's timer fired
    std::vector<double> onsets;  // when its note was rendered and handed over
};

using Render = std::function<void(const std::string& name, double length_ms)>;

// Runs a nested event loop until `steps` timer firings have each rendered a note, then returns the
// recorded times.
Run run_arp(Rule rule, int steps, double step_ms, const Render& render)
{
    const std::vector<std::string> seq{"C4", "E4", "G4", "E4"};
    Run run;
    run.step = step_ms;
    QEventLoop loop;
    QTimer timer;
    piano::ArpSchedule schedule;
    int index = 0;
    // The other rule keeps the timer repeating with the default timer type.
    if (rule == Rule::Deadline) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }
    // A tick is stamped before the render and an onset after it, so onset minus tick is the render
    // time of that step.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        run.ticks.push_back(now_ms());
        const piano::ArpStep step = piano::arp_step(seq, index, {step_ms, 70, 0});
        render(step.name, step.length_ms);
        const double after = now_ms();
        run.onsets.push_back(after);
        if (++index == steps) {
            timer.stop();
            loop.quit();
            return;
        }
        if (rule == Rule::Deadline) {
            // The deadline moves on from the previous one and not from `after`, and the wait is
            // measured from a fresh clock reading, so render time does not add to the next step.
            schedule.advance(after, step.gap_ms);
            timer.start(piano::ArpSchedule::wait_ms(now_ms(), schedule.deadline()));
        } else {
            // The repeating timer counts its new interval from here, after the render, so each
            // step's render time is added to the gap.
            timer.setInterval(step.interval_ms);
        }
    });
    run.start = now_ms();
    // The schedule must start before the first timer is armed, because the deadline rule takes its
    // first wait from schedule.deadline().
    schedule.start(run.start, step_ms);
    timer.start(rule == Rule::Deadline ? piano::ArpSchedule::wait_ms(run.start, schedule.deadline())
                                       : piano::truncate_ms(step_ms));
    loop.exec();
    return run;
}

// Nearest-rank percentile: for 200 values, p = 99 picks the sorted value at index ceil(198) − 1 =
// 197, and p = 50 picks index 99.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto i =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

void report(const char* rule, const Run& r)
{
    const std::size_t n = r.ticks.size();
    std::vector<double> lateness, onset_late, interval_dev;
    for (std::size_t i = 0; i < n; ++i) {
        const double ideal = r.start + r.step * static_cast<double>(i + 1);
        lateness.push_back(r.ticks[i] - ideal);
        onset_late.push_back(r.onsets[i] - ideal);
        if (i > 0)
            interval_dev.push_back(std::abs(r.onsets[i] - r.onsets[i - 1] - r.step));
    }
    // Jitter: how far onsets stray from their usual latency behind the ideal grid.
    const double usual = percentile(onset_late, 50.0);
    std::vector<double> jitter;
    for (double late : onset_late)
        jitter.push_back(std::abs(late - usual));
    const double mean_late =
        std::accumulate(lateness.begin(), lateness.end(), 0.0) / static_cast<double>(n);
    const double max_late = *std::max_element(lateness.begin(), lateness.end());
    // The mean step spans the first to the last onset over n − 1 gaps; a 62.5 ms step measured as
    // 63 ms prints an error of +0.8 %.
    const double mean_step = (r.onsets.back() - r.onsets.front()) / static_cast<double>(n - 1);
    std::printf("  %-9s step lateness mean %8.3f ms, max %8.3f ms | mean step %8.3f ms "
                "(error %+7.3f %%) | onset jitter p99 %8.3f ms | interval jitter p99 %6.3f ms\n",
                rule, mean_late, max_late, mean_step, (mean_step / r.step - 1.0) * 100.0,
                percentile(jitter, 99.0), percentile(interval_dev, 99.0));
}

// Returns the first field of /proc/loadavg, or −1 when it cannot be read, so each run shows how
// busy the machine was.
double load_average()
{
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(f);
    }
    return load;
}

// Both rules get the same render work, one after the other, so their lines can be compared
// directly.
void compare(const char* title, int steps, double step_ms, const Render& render)
{
    std::printf("%s: %d steps of %.3f ms (load average %.2f)\n", title, steps, step_ms,
                load_average());
    report("deadline", run_arp(Rule::Deadline, steps, step_ms, render));
    report("after", run_arp(Rule::IntervalAfterRender, steps, step_ms, render));
    std::fflush(stdout);
}

// A backend with no devices lets the engine load and render notes without opening an output
// stream; opening one throws.
class NoDevice : public sound::AudioBackend {
public:
    std::vector<std::pair<int, sound::DeviceInfo>> list_devices() override { return {}; }
    int default_output_device() override { return -1; }
    std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings&,
                                                            sound::StreamCallback) override
    {
        throw sound::AudioBackendError("no device");
    }
    void play_once(std::span<const float>, int, std::optional<int>) override {}
};

// Uses the folder named on the command line or the build's samples folder, and tries the render
// script when "Grand Piano" is missing; a failure is only printed and the path is returned anyway.
std::string grand_piano_dir(int argc, char** argv)
{
    const std::string samples = argc > 1 ? argv[1] : TONVALE_BENCH_SAMPLES_DIR;
    const std::string dir = samples + "/Grand Piano";
    if (!std::filesystem::is_directory(dir)) {
        const std::string command =
            "bash '" TONVALE_SOURCE_DIR "/scripts/make-default-instrument' '" + samples + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not render the default instruments\n");
    }
    return dir;
}

// Turns on each listed effect and both filters, so each step costs a heavy render.
sound::PianoParams every_effect_on()
{
    sound::PianoParams p = sound::default_piano_params();
    for (const char* key : {"reverb_on", "delay_on", "chorus_on", "trem_on", "dist_on", "comp_on"})
        p[key] = true;
    p["lp_cut"] = 8000;
    p["hp_cut"] = 80;
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    // The QTimer and QEventLoop in run_arp need this application object to exist.
    QCoreApplication app(argc, argv);

    compare("240 BPM 1/16, 5 ms simulated render", 200, piano::arp_step_ms(240, "1/16"),
            [](const std::string&, double) {
                // A busy wait keeps the thread occupied for 5 ms, as a real render would, where a
                // sleep would leave it free.
                const double until = now_ms() + 5.0;
                while (now_ms() < until) {
                }
            });

    sound::AudioEngine engine(44100, std::make_shared<NoDevice>());
    engine.load_dir(grand_piano_dir(argc, argv));
    std::printf("instrument: %zu notes\n", engine.samples.size());
    if (engine.samples.empty()) {
        std::printf("no default instrument: real-render comparison skipped\n");
        return 0;
    }
    const sound::PianoParams params = every_effect_on();
    std::vector<double> render_times;
    compare("120 BPM 1/16, Grand Piano with every effect on", 400, piano::arp_step_ms(120, "1/16"),
            [&](const std::string& name, double length_ms) {
                const double t0 = now_ms();
                auto buf = engine.render_note(name, params, length_ms);
                // Both rules' runs add to this list, so the summary covers all 800 renders.
                render_times.push_back(now_ms() - t0);
                // A null buffer means the note had no sample; the step is still timed.
                if (!buf)
                    std::fprintf(stderr, "no sample for %s\n", name.c_str());
            });
    std::printf("  render per note: mean %.3f ms, p99 %.3f ms\n",
                std::accumulate(render_times.begin(), render_times.end(), 0.0) /
                    static_cast<double>(render_times.size()),
                percentile(render_times, 99.0));
    return 0;
}
