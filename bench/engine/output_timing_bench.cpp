// Where notes land in the output: the real engine mixes into a device that pulls blocks on its
// own audio clock (each request a random bit late, like a real device thread), the output is
// recorded, and each note's onset sample is compared with the ideal grid.
//
//   arp    the piano arpeggiator at 240 BPM, 1/16, with 5 ms of render work per step and two
//          busy threads beside it. "clock": steps scheduled on the audio clock and handed over
//          ahead of time. "timer": the earlier rule, a GUI-thread timer fires each step and the
//          note starts at the next block.
//   midi   bursts of notes 10 ms apart through the real MIDI reader thread (scripted device,
//          stamped on arrival), two busy threads beside it. "clock": placed at their time plus
//          one block and the room the hand-over needs. "timer": started at the next block after
//          the GUI thread sees them.
//   alsa   the arpeggiator through PortAudio into ALSA's file device, two busy threads beside it.
//   long   ten minutes of the arpeggio on a simulated clock: the mean step at the output.
//
// Usage: bench_output_timing [seconds per run (default 20)] [arp|midi|alsa|long|all]
#include "app/piano/arpeggiator.h"
#include "app/piano/midi_input_thread.h"
#include "core/engine/audio_backend.h"
#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"
#include "core/engine/portaudio_backend.h"
#include "core/midi_in/midi_input_backend.h"
#include "core/sound/piano_params.h"
#include "tests/support/fake_midi_backend.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FS = 44100;
// As the piano panel hands notes over: two blocks plus this.
constexpr double ARP_LEAD_MS = 60.0;
constexpr double RENDER_WORK_MS = 5.0;

void busy_for(double ms)
{
    const auto until = Clock::now() + std::chrono::microseconds(static_cast<long>(ms * 1000));
    while (Clock::now() < until) {
    }
}

// A device that asks for block n at its ideal time on the audio clock plus a random lateness
// (and at once when it has fallen behind, as a buffered device catches up). The output lands
// in a recording sized in advance, so the device thread never allocates.
class PacedBackend final : public sound::AudioBackend {
public:
    PacedBackend(unsigned long block, double max_late_ms, size_t capacity)
        : block_(block), max_late_ms_(max_late_ms), recording_(capacity, 0.0f)
    {
    }

    std::vector<std::pair<int, sound::DeviceInfo>> list_devices() override
    {
        sound::DeviceInfo info;
        info.name = "paced";
        info.max_output_channels = 1;
        return {{0, info}};
    }
    int default_output_device() override { return 0; }
    std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings&,
                                                            sound::StreamCallback callback) override
    {
        return std::make_unique<Stream>(*this, std::move(callback));
    }
    void play_once(std::span<const float>, int, std::optional<int>) override {}

    Clock::time_point start() const { return start_; }
    size_t frames() const { return frames_.load(); }
    const std::vector<float>& recording() const { return recording_; }

private:
    class Stream final : public sound::OutputStream {
    public:
        Stream(PacedBackend& owner, sound::StreamCallback callback) : owner_(owner)
        {
            owner_.start_ = Clock::now();
            thread_ = std::thread([this, cb = std::move(callback)] { run(cb); });
        }
        ~Stream() override
        {
            stop_ = true;
            thread_.join();
        }
        bool is_active() const override { return true; }

    private:
        void run(const sound::StreamCallback& callback)
        {
            std::mt19937 rng(1);
            std::uniform_real_distribution<double> late(0.0, owner_.max_late_ms_);
            std::vector<float> scratch(owner_.block_);
            for (size_t n = 0; !stop_; ++n) {
                const double ideal_ms = 1000.0 * static_cast<double>(n * owner_.block_) / FS;
                const auto due =
                    owner_.start_ +
                    std::chrono::microseconds(static_cast<long>((ideal_ms + late(rng)) * 1000.0));
                std::this_thread::sleep_until(due);
                const size_t at = n * owner_.block_;
                float* out = at + owner_.block_ <= owner_.recording_.size()
                                 ? owner_.recording_.data() + at
                                 : scratch.data();
                callback(out, owner_.block_);
                owner_.frames_.store(at + owner_.block_);
            }
        }

        PacedBackend& owner_;
        std::atomic<bool> stop_{false};
        std::thread thread_;
    };

    unsigned long block_;
    double max_late_ms_;
    std::vector<float> recording_;
    std::atomic<size_t> frames_{0};
    Clock::time_point start_;
};

// The first sample of each note: non-zero after at least 32 silent samples.
std::vector<double> find_onsets(const std::vector<float>& x, size_t end)
{
    std::vector<double> found;
    size_t silent = 32;
    for (size_t i = 0; i < std::min(end, x.size()); ++i) {
        if (x[i] != 0.0f) {
            if (silent >= 32)
                found.push_back(static_cast<double>(i));
            silent = 0;
        } else {
            ++silent;
        }
    }
    return found;
}

struct Stats {
    double mean = 0, p99 = 0, max = 0;
};

Stats stats_of(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    for (double& x : v)
        x = std::abs(x);
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / static_cast<double>(v.size());
    s.p99 = v[std::min(v.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(v.size())))];
    s.max = v.back();
    return s;
}

struct GridReport {
    size_t notes = 0;
    size_t missed = 0;  // grid steps without a note (left out after a stall, or merged)
    Stats onset;        // ms from the best-placed ideal grid
    Stats interval;     // ms from the ideal gap, between neighbouring steps
    double mean_step_error_pct = 0;
};

// Onsets (frames) against a grid of `step` frames placed where it fits them best (the median
// offset), so a rule is not blamed for a constant latency. Each onset belongs to the nearest
// step of the grid, so a missing note does not shift the ones after it.
GridReport against_grid(const std::vector<double>& onsets, double step)
{
    GridReport r;
    r.notes = onsets.size();
    if (onsets.size() < 3)
        return r;
    std::vector<long long> index;
    for (const double onset : onsets)
        index.push_back(std::llround((onset - onsets.front()) / step));
    std::vector<double> offsets;
    for (size_t k = 0; k < onsets.size(); ++k)
        offsets.push_back(onsets[k] - static_cast<double>(index[k]) * step);
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double offset = sorted[sorted.size() / 2];
    std::vector<double> errors;
    std::vector<double> gaps;
    for (size_t k = 0; k < onsets.size(); ++k) {
        errors.push_back((offsets[k] - offset) * 1000.0 / FS);
        if (k > 0 && index[k] == index[k - 1] + 1)
            gaps.push_back((onsets[k] - onsets[k - 1] - step) * 1000.0 / FS);
    }
    r.missed = static_cast<size_t>(index.back() + 1) - onsets.size();
    r.onset = stats_of(errors);
    r.interval = stats_of(gaps);
    const double mean_step = (onsets.back() - onsets.front()) / static_cast<double>(index.back());
    r.mean_step_error_pct = 100.0 * (mean_step / step - 1.0);
    return r;
}

void print_row(const char* what, const char* rule, unsigned long block, const GridReport& r)
{
    std::printf("%-5s %-6s %5lu %6zu %6zu | %7.3f %7.3f %7.3f | %7.3f %7.3f %7.3f | %+9.5f\n", what,
                rule, block, r.notes, r.missed, r.onset.mean, r.onset.p99, r.onset.max,
                r.interval.mean, r.interval.p99, r.interval.max, r.mean_step_error_pct);
    std::fflush(stdout);
}

void print_header()
{
    std::printf("%-5s %-6s %5s %6s %6s | %-23s | %-23s | %s\n", "test", "rule", "block", "notes",
                "missed", "onset error ms", "interval jitter ms", "mean step");
    std::printf("%-5s %-6s %5s %6s %6s | %7s %7s %7s | %7s %7s %7s | %9s\n", "", "", "", "", "",
                "mean", "p99", "max", "mean", "p99", "max", "error %");
}

sound::SampleMap arp_samples()
{
    sound::SampleMap samples;
    const std::pair<const char*, double> notes[] = {{"C4", 261.63}, {"E4", 329.63}, {"G4", 392.0}};
    for (const auto& [name, hz] : notes) {
        sound::Buffer buf(FS / 2);
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz *
                                                        static_cast<double>(i) / FS));
        samples[name] = std::move(buf);
    }
    return samples;
}

// Two threads that keep the machine busy for the run.
class Load {
public:
    Load()
    {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop_)
                    x = x * 1.0000001 + 1e-9;
            });
    }
    ~Load()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Runs the arpeggiator on `engine` for `seconds`.
void run_arpeggio(sound::AudioEngine& engine, bool on_clock, double seconds, unsigned long block)
{
    const sound::PianoParams params = sound::default_piano_params();
    piano::Arpeggiator arp;
    arp.set_feel_source([] { return piano::ArpFeel{50, 0}; });
    arp.set_tempo(240, "1/16");
    if (on_clock) {
        piano::ArpOutput output;
        output.clock = [&]() -> std::optional<std::int64_t> {
            if (!engine.start_clock())
                return std::nullopt;
            return engine.clock_frames();
        };
        output.sample_rate = [&] { return engine.fs; };
        output.schedule = [&](const std::string& name, double length_ms, std::int64_t frame) {
            const auto t0 = Clock::now();
            engine.play_at(name, params, length_ms, frame, sound::VoiceGroup::Arpeggio);
            busy_for(RENDER_WORK_MS -
                     std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        };
        output.silence = [&] { engine.silence(sound::VoiceGroup::Arpeggio); };
        output.lead_frames = 2 * static_cast<std::int64_t>(block) +
                             static_cast<std::int64_t>(FS * ARP_LEAD_MS / 1000);
        arp.set_output(std::move(output));
    } else {
        QObject::connect(
            &arp, &piano::Arpeggiator::stepPlayed, [&](const QString& name, double length_ms, int) {
                const auto t0 = Clock::now();
                engine.play(name.toStdString(), params, length_ms);
                busy_for(RENDER_WORK_MS -
                         std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            });
        engine.start_clock();
    }
    arp.start({"C4", "E4", "G4", "E4"});
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    arp.stop();
}

void bench_arp(double seconds, bool with_load)
{
    const double step = FS * 60.0 / 240.0 / 4.0;
    for (const unsigned long block : {64ul, 256ul, 512ul, 1024ul}) {
        for (const bool on_clock : {false, true}) {
            sound::output_defaults() = sound::OutputDefaults{};
            sound::output_defaults().block_size = static_cast<int>(block);
            auto backend = std::make_shared<PacedBackend>(
                block, 1.0, static_cast<size_t>((seconds + 2.0) * FS) + 4 * block);
            sound::AudioEngine engine(FS, backend);
            engine.samples = arp_samples();
            engine.samples_fs = FS;
            std::optional<Load> load;
            if (with_load)
                load.emplace();
            run_arpeggio(engine, on_clock, seconds, block);
            load.reset();
            const size_t end = backend->frames();
            engine.stream.reset();
            const auto onsets = find_onsets(backend->recording(), end);
            print_row("arp", on_clock ? "clock" : "timer", block, against_grid(onsets, step));
        }
    }
}

void bench_midi(double seconds)
{
    for (const unsigned long block : {64ul, 256ul, 512ul, 1024ul}) {
        for (const bool on_clock : {false, true}) {
            sound::output_defaults() = sound::OutputDefaults{};
            sound::output_defaults().block_size = static_cast<int>(block);
            auto backend = std::make_shared<PacedBackend>(
                block, 1.0, static_cast<size_t>((seconds + 2.0) * FS) + 4 * block);
            sound::AudioEngine engine(FS, backend);
            engine.samples = arp_samples();
            engine.samples_fs = FS;
            engine.start_clock();
            const sound::PianoParams params = sound::default_piano_params();

            auto midi = std::make_shared<midi_in::FakeMidiBackend>();
            midi->set_devices({{"fake", "Keys", true, false, false}});
            midi_in::MidiInputThread reader(0, midi);
            Load load;
            QObject::connect(
                reader.note_signals, &midi_in::MidiNoteEvent::noteOn, &reader,
                [&](int, int, qint64 time_ns) {
                    const auto t0 = Clock::now();
                    if (on_clock) {
                        engine.play_at_time("C4", params, 2.0, time_ns,
                                            sound::VoiceGroup::MidiInput);
                    } else {
                        engine.play("C4", params, 2.0);
                    }
                    busy_for(1.0 -
                             std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                },
                Qt::QueuedConnection);
            reader.start();

            // Bursts of eight notes 10 ms apart, one burst every 250 ms; each note is stamped
            // on the steady clock in milliseconds when it arrives, as PortMidi stamps it.
            std::vector<Clock::time_point> sent;
            sent.reserve(static_cast<size_t>(seconds * 40));
            std::atomic<bool> done{false};
            std::thread player([&] {
                auto t = Clock::now() + std::chrono::milliseconds(300);
                while (Clock::now() < backend->start() + std::chrono::duration<double>(seconds)) {
                    for (int k = 0; k < 8; ++k) {
                        std::this_thread::sleep_until(t + std::chrono::milliseconds(10 * k));
                        const auto now = Clock::now();
                        sent.push_back(now);
                        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            now.time_since_epoch())
                                            .count();
                        midi->push_timed_events({{midi_in::make_message(0x90, 60, 100),
                                                  static_cast<std::int32_t>(ms)}});
                    }
                    t += std::chrono::milliseconds(250);
                }
                done = true;
            });
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (done)
                    loop.quit();
            });
            poll.start(20);
            loop.exec();
            player.join();
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
            reader.stop();
            reader.wait();
            // The room the hand-over needed by the end (beyond one block).
            const double room_ms =
                1000.0 * static_cast<double>(engine.latency_frames() - static_cast<int>(block)) /
                FS;
            const size_t end = backend->frames();
            engine.stream.reset();

            const auto onsets = find_onsets(backend->recording(), end);
            // Each burst's notes are looked for from its first note's arrival to 150 ms after
            // its last; a burst whose notes were bunched into one block shows fewer onsets.
            std::vector<double> spacing;
            std::vector<double> latency;
            size_t whole = 0;
            const size_t sent_bursts = sent.size() / 8;
            const auto ms_of = [&](Clock::time_point t) {
                return std::chrono::duration<double, std::milli>(t - backend->start()).count();
            };
            for (size_t b = 0; b < sent_bursts; ++b) {
                const double from = ms_of(sent[b * 8]);
                const double to = ms_of(sent[b * 8 + 7]) + 150.0;
                std::vector<double> burst;
                for (const double onset : onsets) {
                    const double at = 1000.0 * onset / FS;
                    if (at >= from && at < to)
                        burst.push_back(onset);
                }
                if (burst.size() != 8)
                    continue;
                ++whole;
                for (size_t k = 0; k < 8; ++k) {
                    latency.push_back(1000.0 * burst[k] / FS - ms_of(sent[b * 8 + k]));
                    if (k > 0)
                        spacing.push_back((burst[k] - burst[k - 1]) * 1000.0 / FS -
                                          (ms_of(sent[b * 8 + k]) - ms_of(sent[b * 8 + k - 1])));
                }
            }
            const Stats sp = stats_of(spacing);
            std::sort(latency.begin(), latency.end());
            const double lat_p99 =
                latency.empty()
                    ? 0.0
                    : latency[std::min(
                          latency.size() - 1,
                          static_cast<size_t>(0.99 * static_cast<double>(latency.size())))];
            std::printf("midi  %-6s %5lu  bursts whole %3zu/%3zu | spacing error ms mean %6.3f "
                        "p99 %6.3f max %6.3f | latency ms p99 %6.2f (block %5.2f, room %5.2f)\n",
                        on_clock ? "clock" : "timer", block, whole, sent_bursts, sp.mean, sp.p99,
                        sp.max, lat_p99, 1000.0 * static_cast<double>(block) / FS,
                        on_clock ? room_ms : 0.0);
            std::fflush(stdout);
        }
    }
}

// PortAudio with ALSA's file device over the null device takes blocks as fast as they come;
// this holds each callback back to the block's real time, as a sound card's clock would.
class RealTimePortAudio final : public sound::AudioBackend {
public:
    std::vector<std::pair<int, sound::DeviceInfo>> list_devices() override
    {
        return inner_.list_devices();
    }
    int default_output_device() override { return inner_.default_output_device(); }
    std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings& settings,
                                                            sound::StreamCallback callback) override
    {
        const int rate = settings.sample_rate;
        return inner_.open_output_stream(
            settings,
            [cb = std::move(callback), rate, frames = std::uint64_t{0},
             start = std::optional<Clock::time_point>()](float* out, unsigned long n) mutable {
                if (!start)
                    start = Clock::now();
                std::this_thread::sleep_until(*start +
                                              std::chrono::microseconds(frames * 1'000'000 / rate));
                frames += n;
                cb(out, n);
            });
    }
    void play_once(std::span<const float> buf, int sample_rate, std::optional<int> device) override
    {
        inner_.play_once(buf, sample_rate, device);
    }

private:
    sound::PortAudioBackend inner_;
};

// The arpeggiator through PortAudio into ALSA's file device: the default PCM becomes a file
// of raw float samples written through the null device.
void bench_alsa(double seconds)
{
    const auto home = std::filesystem::temp_directory_path() / "tonvale-timing-bench";
    std::filesystem::create_directories(home);
    const std::string raw = (home / "out.raw").string();
    const std::string asoundrc = (home / ".asoundrc").string();
    std::ofstream(asoundrc) << "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"" << raw
                            << "\"\n format \"raw\"\n}\npcm.null { type null }\n";
    setenv("HOME", home.c_str(), 1);
    setenv("ALSA_CONFIG_PATH", asoundrc.c_str(), 1);
    const double step = FS * 60.0 / 240.0 / 4.0;
    const Load load;
    for (const bool on_clock : {false, true}) {
        std::filesystem::remove(raw);
        sound::output_defaults() = sound::OutputDefaults{};
        auto backend = std::make_shared<RealTimePortAudio>();
        {
            sound::AudioEngine engine(FS, backend);
            engine.samples = arp_samples();
            engine.samples_fs = FS;
            if (!engine.start_clock()) {
                std::printf("alsa: no stream could be opened\n");
                return;
            }
            run_arpeggio(engine, on_clock, seconds, 512);
        }
        std::ifstream in(raw, std::ios::binary | std::ios::ate);
        std::vector<float> x(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())) /
                             sizeof(float));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * 4));
        print_row("alsa", on_clock ? "clock" : "timer", 512,
                  against_grid(find_onsets(x, x.size()), step));
    }
}

// Ten minutes of the arpeggio on a simulated clock (blocks pulled back to back, the schedule
// topped up before every block), onsets found as the blocks come: the mean step at the output
// against the exact one.
class PullBackend final : public sound::AudioBackend {
public:
    std::vector<std::pair<int, sound::DeviceInfo>> list_devices() override
    {
        sound::DeviceInfo info;
        info.max_output_channels = 1;
        return {{0, info}};
    }
    int default_output_device() override { return 0; }
    std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings&,
                                                            sound::StreamCallback callback) override
    {
        callback_ = std::move(callback);
        struct Active final : sound::OutputStream {
            bool is_active() const override { return true; }
        };
        return std::make_unique<Active>();
    }
    void play_once(std::span<const float>, int, std::optional<int>) override {}
    void pull(float* out, unsigned long n) { callback_(out, n); }

private:
    sound::StreamCallback callback_;
};

void bench_long(double minutes)
{
    constexpr unsigned long block = 512;
    sound::output_defaults() = sound::OutputDefaults{};
    auto backend = std::make_shared<PullBackend>();
    sound::AudioEngine engine(FS, backend);
    engine.samples = arp_samples();
    engine.samples_fs = FS;
    const sound::PianoParams params = sound::default_piano_params();
    piano::Arpeggiator arp;
    arp.set_feel_source([] { return piano::ArpFeel{50, 0}; });
    arp.set_tempo(240, "1/16");
    piano::ArpOutput output;
    output.clock = [&]() -> std::optional<std::int64_t> {
        if (!engine.start_clock())
            return std::nullopt;
        return engine.clock_frames();
    };
    output.sample_rate = [] { return FS; };
    output.schedule = [&](const std::string& name, double length_ms, std::int64_t frame) {
        engine.play_at(name, params, length_ms, frame, sound::VoiceGroup::Arpeggio);
    };
    output.silence = [&] { engine.silence(sound::VoiceGroup::Arpeggio); };
    output.lead_frames = 2 * block + static_cast<std::int64_t>(FS * ARP_LEAD_MS / 1000);
    arp.set_output(std::move(output));
    engine.start_clock();
    arp.start({"C4", "E4", "G4", "E4"});

    std::vector<float> buf(block);
    std::vector<double> onsets;
    size_t silent = 32;
    const auto total = static_cast<std::int64_t>(minutes * 60.0 * FS);
    for (std::int64_t at = 0; at < total; at += block) {
        arp.top_up();
        backend->pull(buf.data(), block);
        for (size_t i = 0; i < block; ++i) {
            if (buf[i] != 0.0f) {
                if (silent >= 32)
                    onsets.push_back(static_cast<double>(at) + static_cast<double>(i));
                silent = 0;
            } else {
                ++silent;
            }
        }
    }
    arp.stop();
    print_row("long", "clock", block, against_grid(onsets, FS * 60.0 / 240.0 / 4.0));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;
    const std::string what = argc > 2 ? argv[2] : "all";
    print_header();
    if (what == "arp" || what == "all")
        bench_arp(seconds, true);
    if (what == "midi" || what == "all")
        bench_midi(seconds);
    if (what == "alsa" || what == "all")
        bench_alsa(seconds);
    if (what == "long" || what == "all")
        bench_long(10.0);
    return 0;
}
