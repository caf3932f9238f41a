// Soundfont instruments on this machine: how soon the keys on screen are playable after a
// switch, how long the whole keyboard takes, how true every key of the piano is, and how
// even the instruments' levels are once the render chain has normalised them.
// Usage: bench_soundfont [SOUNDFONT]   (default: the system's General-MIDI soundfont)
#include "piano_widget/sound/piano_params.h"
#include "piano_widget/sound/render.h"
#include "piano_widget/sound/soundfont_catalog.h"
#include "piano_widget/sound/soundfont_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, and the CPU time of this thread (the machine may be busy with other work).
struct Stamp {
    Clock::time_point wall = Clock::now();
    double cpu_ms = thread_cpu_ms();

    static double thread_cpu_ms()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    std::pair<double, double> since() const
    {
        return {std::chrono::duration<double, std::milli>(Clock::now() - wall).count(),
                thread_cpu_ms() - cpu_ms};
    }
};

// Notes when the first part arrives (from then on every key plays: the rest render on
// demand) and when all the preferred keys are in.
class TimingControl final : public sound::LoadControl {
public:
    TimingControl(Stamp start, size_t preferred) : start_(start), preferred_(preferred) {}
    bool cancelled() const override { return false; }
    void progress(std::size_t, std::size_t) override {}
    void deliver(sound::SampleMap part) override
    {
        if (!first_part)
            first_part = start_.since();
        delivered += part.size();
        if (!all_preferred && delivered >= preferred_)
            all_preferred = start_.since();
    }
    std::optional<std::pair<double, double>> first_part;
    std::optional<std::pair<double, double>> all_preferred;
    size_t delivered = 0;

private:
    Stamp start_;
    size_t preferred_;
};

// The strongest partial within half a semitone of near_hz (Hann window, refined to 0.01
// cent).
double measure_pitch(const std::vector<float>& x, int fs, double near_hz)
{
    const size_t n = x.size();
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    auto magnitude = [&](double hz) {
        const auto step = std::polar(1.0, -2.0 * std::numbers::pi * hz / fs);
        std::complex<double> phase = 1.0, sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            sum += w[i] * phase;
            phase *= step;
        }
        return std::abs(sum);
    };
    double best = near_hz, best_mag = -1.0;
    for (int c = -50; c <= 50; ++c) {
        const double hz = near_hz * std::pow(2.0, c / 1200.0);
        if (const double m = magnitude(hz); m > best_mag) {
            best_mag = m;
            best = hz;
        }
    }
    for (double span = 1.0; span > 0.01; span /= 2.0)
        for (const double c : {-span, span}) {
            const double hz = best * std::pow(2.0, c / 1200.0);
            if (const double m = magnitude(hz); m > best_mag) {
                best_mag = m;
                best = hz;
            }
        }
    return best;
}

std::vector<std::string> octaves(int first, int count)
{
    std::vector<std::string> names;
    for (int midi = 12 * (first + 1); midi < 12 * (first + 1 + count); ++midi)
        names.push_back(sound::note_name_of_midi(midi));
    return names;
}

void switch_times(const std::string& path, int fs)
{
    std::printf("## Switching (one core, %d Hz)\n\n", fs);
    std::printf("Times in ms, wall / CPU of the loading thread.\n\n");
    std::printf(
        "| switch | visible keys | first part in (all keys playable) | visible keys rendered | "
        "all 88 keys rendered |\n");
    std::printf("| --- | --- | --- | --- | --- |\n");
    struct Case {
        const char* what;
        int program;
        int first_octave;
        int octave_count;
    };
    // The first load opens the file; the later ones find it open, as switching in the
    // window does.
    for (const Case c :
         {Case{"first load (file opened)", 0, 3, 3}, Case{"to Electric Piano 1", 4, 3, 3},
          Case{"to String Ensemble 1", 48, 3, 3}, Case{"to Vibraphone, 7 octaves", 11, 1, 7},
          Case{"to Acoustic Grand Piano", 0, 3, 2}}) {
        sound::SoundfontSource source({path, 0, c.program});
        source.prefer(octaves(c.first_octave, c.octave_count));
        const Stamp start;
        TimingControl control(start, static_cast<size_t>(12 * c.octave_count));
        const auto rest = source.load(fs, control);
        const auto all = start.since();
        const auto first = control.first_part.value_or(all);
        const auto visible = control.all_preferred.value_or(all);
        std::printf("| %s | %d | %.0f / %.0f | %.0f / %.0f | %.0f / %.0f |\n", c.what,
                    12 * c.octave_count, first.first, first.second, visible.first, visible.second,
                    all.first, all.second);
        if (control.delivered + rest.size() != 88)
            std::printf("(only %zu keys)\n", control.delivered + rest.size());
    }
}

void piano_pitch(const std::string& path, int fs)
{
    std::printf("\n## Pitch of the piano (program 0), every key, A4 = 440 Hz\n\n");
    const auto soundfont = sound::open_soundfont(path, fs);
    double worst = 0.0;
    int worst_key = 0;
    int within = 0;
    std::vector<std::string> outside;
    for (int midi = sound::LOWEST_KEY; midi <= sound::HIGHEST_KEY; ++midi) {
        const sound::Buffer note = soundfont->render(0, 0, midi);
        // The held part after the attack.
        const size_t from = static_cast<size_t>(0.05 * fs);
        const size_t to = std::min(note.size(), static_cast<size_t>(1.5 * fs));
        const double expected = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        const double cents =
            1200.0 *
            std::log2(measure_pitch({note.begin() + from, note.begin() + to}, fs, expected) /
                      expected);
        if (std::abs(cents) <= 5.0)
            ++within;
        else
            outside.push_back(sound::note_name_of_midi(midi) + " " + std::to_string(cents));
        if (std::abs(cents) > std::abs(worst)) {
            worst = cents;
            worst_key = midi;
        }
    }
    std::printf("keys within 5 cents: %d of 88; largest deviation %.2f cents at %s\n", within,
                worst, sound::note_name_of_midi(worst_key).c_str());
    for (const auto& key : outside)
        std::printf("  outside: %s cents\n", key.c_str());
}

void levels(const std::string& path, int fs)
{
    std::printf(
        "\n## Levels after the chain (default settings, master gain 0.9, C4 velocity 100)\n\n");
    std::printf("| instrument | RMS, first 0.3 s (dBFS) | RMS, first second (dBFS) |\n| --- | --- "
                "| --- |\n");
    const auto soundfont = sound::open_soundfont(path, fs);
    const auto params = sound::default_piano_params();
    double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
    for (const int program :
         {0, 4, 6, 11, 16, 19, 24, 26, 33, 40, 48, 52, 56, 61, 65, 71, 73, 80, 88, 105}) {
        const sound::SampleMap samples{{"C4", soundfont->render(0, program, 60)}};
        const auto note = sound::render_note(samples, "C4", fs, params, std::nullopt, 0.9);
        if (!note)
            continue;
        double db[2];
        for (int w = 0; w < 2; ++w) {
            const size_t n = std::min(note->size(), static_cast<size_t>(fs * (w == 0 ? 0.3 : 1.0)));
            double sum = 0.0;
            for (size_t i = 0; i < n; ++i)
                sum += static_cast<double>((*note)[i]) * (*note)[i];
            db[w] = 10.0 * std::log10(std::max(1e-20, sum / static_cast<double>(n)));
            low[w] = std::min(low[w], db[w]);
            high[w] = std::max(high[w], db[w]);
        }
        std::printf("| %s | %.1f | %.1f |\n", sound::GM_PROGRAM_NAMES[static_cast<size_t>(program)],
                    db[0], db[1]);
    }
    std::printf("\nspread over the first 0.3 s: %.1f dB; over the first second: %.1f dB\n",
                high[0] - low[0], high[1] - low[1]);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else if (const auto found = sound::find_default_soundfont({"/usr/share/sounds/sf2"})) {
        path = found->string();
    } else {
        std::printf("no General-MIDI soundfont in /usr/share/sounds/sf2\n");
        return 1;
    }
    std::printf("soundfont: %s\n\n", path.c_str());
    try {
        switch_times(path, 44100);
        piano_pitch(path, 44100);
        levels(path, 44100);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    return 0;
}
