// Soundfont instruments on this machine: how soon the keys on screen are playable after a
// switch, how long the whole keyboard takes, how true every key of the piano is, and how
// even the instruments' levels are once the render chain has normalised them.
// Usage: bench_soundfont [SOUNDFONT]   (default: the system's General-MIDI soundfont)
#include "core/sound/note_tuning.h"
#include "core/sound/piano_params.h"
#include "core/sound/render.h"
#include "core/sound/soundfont_catalog.h"
#include "core/sound/soundfont_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

// The strongest peak within half a semitone of near_hz (Hann window, refined to 0.01 cent),
// and its magnitude.
std::pair<double, double> spectral_peak(const std::vector<double>& w, int fs, double near_hz)
{
    const size_t n = w.size();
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
    return {best, best_mag};
}

// The key's pitch as a listener hears it, read independently of the correction the instrument
// applies: the spectral peaks of the first four partials (each as its frequency divided by
// its number), weighted by their power, counting those within 20 dB of the strongest. A
// high note is mostly its fundamental; a low string's sample may hold little of it. Returns
// cents from expected_hz.
double measure_pitch(const std::vector<float>& x, int fs, double expected_hz)
{
    const size_t n = x.size();
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    std::vector<std::pair<double, double>> peaks;
    for (int partial = 1; partial <= 4 && partial * expected_hz < fs / 2.0; ++partial)
        peaks.push_back(spectral_peak(w, fs, partial * expected_hz));
    double strongest = 0.0;
    for (const auto& peak : peaks)
        strongest = std::max(strongest, peak.second);
    double weighted = 0.0, weights = 0.0;
    for (size_t k = 0; k < peaks.size(); ++k)
        if (peaks[k].second >= 0.1 * strongest) {
            const double power = peaks[k].second * peaks[k].second;
            weighted += power * 1200.0 * std::log2(peaks[k].first / ((k + 1) * expected_hz));
            weights += power;
        }
    return weights > 0.0 ? weighted / weights : 0.0;
}

std::string key_and_cents(int midi, double cents)
{
    char text[32];
    std::snprintf(text, sizeof text, " %s %+.1f", sound::note_name_of_midi(midi).c_str(), cents);
    return text;
}

// Every note a source renders, in one table.
class CollectingControl final : public sound::LoadControl {
public:
    bool cancelled() const override { return false; }
    void progress(std::size_t, std::size_t) override {}
    void deliver(sound::SampleMap part) override { notes.merge(part); }
    sound::SampleMap notes;
};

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
    // window does. The first round renders the notes and leaves them in a fresh cache
    // folder; the second reads them from there, as every later switch to those instruments
    // (and the next start) does.
    char folder[] = "/tmp/tonvale-bench-notes-XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("no temporary folder for the cache\n");
        return;
    }
    const std::filesystem::path cache_dir = std::filesystem::path(folder) / "notes";
    for (const bool cached : {false, true})
        for (const Case c :
             {Case{"first load (file opened)", 0, 3, 3}, Case{"to Electric Piano 1", 4, 3, 3},
              Case{"to String Ensemble 1", 48, 3, 3}, Case{"to Vibraphone, 7 octaves", 11, 1, 7},
              Case{"to Acoustic Grand Piano", 0, 3, 2}}) {
            sound::SoundfontSource source({path, 0, c.program}, {}, cache_dir);
            source.prefer(octaves(c.first_octave, c.octave_count));
            const Stamp start;
            TimingControl control(start, static_cast<size_t>(12 * c.octave_count));
            const auto rest = source.load(fs, control);
            const auto all = start.since();
            const auto first = control.first_part.value_or(all);
            const auto visible = control.all_preferred.value_or(all);
            std::printf("| %s%s | %d | %.0f / %.0f | %.0f / %.0f | %.0f / %.0f |\n", c.what,
                        cached ? ", from the cache" : "", 12 * c.octave_count, first.first,
                        first.second, visible.first, visible.second, all.first, all.second);
            if (control.delivered + rest.size() != 88)
                std::printf("(only %zu keys)\n", control.delivered + rest.size());
        }
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache_dir))
        bytes += entry.file_size();
    std::printf("\nCache on disk for these four instruments: %.1f MB\n", bytes / 1e6);
    std::filesystem::remove_all(folder);
}

void piano_pitch(const std::string& path, int fs)
{
    std::printf("\n## Pitch of the piano (program 0), every key, A4 = 440 Hz\n\n");
    std::printf("As the instrument plays them (tuned to equal temperament), and as the "
                "soundfont renders them.\n\n");
    sound::SoundfontSource source({path, 0, 0});
    CollectingControl control;
    control.notes.merge(source.load(fs, control));
    const auto soundfont = sound::open_soundfont(path, fs);
    std::printf("| keys | within 5 cents | largest deviation (cents) | at |\n| --- | --- | --- | "
                "--- |\n");
    std::vector<std::string> outsides;
    for (const bool played : {true, false}) {
        double worst = 0.0;
        int worst_key = 0;
        int within = 0;
        std::string outside;
        for (int midi = sound::LOWEST_KEY; midi <= sound::HIGHEST_KEY; ++midi) {
            const sound::Buffer note = played ? control.notes.at(sound::note_name_of_midi(midi))
                                              : soundfont->render(0, 0, midi);
            // The held part after the attack.
            const size_t from = static_cast<size_t>(0.05 * fs);
            const size_t to = std::min(note.size(), static_cast<size_t>(1.5 * fs));
            const double cents = measure_pitch({note.begin() + from, note.begin() + to}, fs,
                                               sound::equal_tempered_hz(midi));
            if (std::abs(cents) <= 5.0)
                ++within;
            else
                outside.append(key_and_cents(midi, cents));
            if (std::abs(cents) > std::abs(worst)) {
                worst = cents;
                worst_key = midi;
            }
        }
        std::printf("| %s | %d of 88 | %+.2f | %s |\n",
                    played ? "played (tuned)" : "soundfont as rendered", within, worst,
                    sound::note_name_of_midi(worst_key).c_str());
        outsides.push_back(outside);
    }
    std::printf("\nOutside 5 cents, played:%s\nOutside 5 cents, as rendered:%s\n",
                outsides[0].c_str(), outsides[1].c_str());
}

// RMS in dBFS of the first `seconds` of a note.
double rms_db(const sound::Buffer& note, int fs, double seconds)
{
    const size_t n = std::min(note.size(), static_cast<size_t>(fs * seconds));
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(note[i]) * note[i];
    return 10.0 * std::log10(std::max(1e-20, sum / static_cast<double>(std::max<size_t>(n, 1))));
}

struct Spread {
    double low = 1e9, high = -1e9;
    void add(double db)
    {
        low = std::min(low, db);
        high = std::max(high, db);
    }
    double width() const { return high - low; }
};

void levels(const std::string& path, int fs)
{
    std::printf("\n## Levels after the chain (default settings, master gain 0.9, velocity "
                "100)\n\n");
    std::printf("RMS in dBFS of C4 over the first 0.3 s and the first second, as the chain "
                "leaves it and as played (brought to a common level).\n\n");
    std::printf("| instrument | chain, 0.3 s | chain, 1 s | played, 0.3 s | played, 1 s |\n"
                "| --- | --- | --- | --- | --- |\n");
    const auto soundfont = sound::open_soundfont(path, fs);
    const auto params = sound::default_piano_params();
    const std::vector<int> shown = {0,  4,  6,  11, 16, 19, 24, 26, 33, 40,
                                    48, 52, 56, 61, 65, 71, 73, 80, 88, 105};
    // Over the shown presets at C4, and over every melodic preset at C3, C4 and C5.
    Spread shown_spread[2][2], all_spread[2][2];
    int all_notes = 0;
    std::vector<double> played_db;
    for (int program = 0; program < 128; ++program)
        for (const int midi : {48, 60, 72}) {
            const std::string key = sound::note_name_of_midi(midi);
            const sound::SampleMap samples{{key, soundfont->render(0, program, midi)}};
            auto note = sound::render_note(samples, key, fs, params, std::nullopt, 0.9);
            if (!note || rms_db(*note, fs, 1.0) < -80.0)
                continue;
            double db[2][2];
            for (int played = 0; played < 2; ++played) {
                if (played)
                    sound::even_out_level(*note, fs, 0.9);
                for (int w = 0; w < 2; ++w) {
                    db[played][w] = rms_db(*note, fs, w == 0 ? 0.3 : 1.0);
                    all_spread[played][w].add(db[played][w]);
                }
            }
            ++all_notes;
            played_db.push_back(db[1][1]);
            if (midi != 60 || std::find(shown.begin(), shown.end(), program) == shown.end())
                continue;
            for (int played = 0; played < 2; ++played)
                for (int w = 0; w < 2; ++w)
                    shown_spread[played][w].add(db[played][w]);
            std::printf("| %s | %.1f | %.1f | %.1f | %.1f |\n",
                        sound::GM_PROGRAM_NAMES[static_cast<size_t>(program)], db[0][0], db[0][1],
                        db[1][0], db[1][1]);
        }
    std::printf("\n| spread (dB) | chain, 0.3 s | chain, 1 s | played, 0.3 s | played, 1 s |\n"
                "| --- | --- | --- | --- | --- |\n");
    std::printf("| the %zu above, C4 | %.1f | %.1f | %.1f | %.1f |\n", shown.size(),
                shown_spread[0][0].width(), shown_spread[0][1].width(), shown_spread[1][0].width(),
                shown_spread[1][1].width());
    std::printf("| all 128 presets, C3/C4/C5 (%d notes) | %.1f | %.1f | %.1f | %.1f |\n", all_notes,
                all_spread[0][0].width(), all_spread[0][1].width(), all_spread[1][0].width(),
                all_spread[1][1].width());
    const double loudest = all_spread[1][1].high;
    const auto near = std::count_if(played_db.begin(), played_db.end(),
                                    [&](double db) { return db >= loudest - 6.0; });
    std::printf("\nPlayed, first second: %ld of %d notes of all presets within 6 dB of the "
                "loudest; the rest are short percussive sounds and effects, whose peak, capped "
                "by the chain, leaves them quieter.\n",
                static_cast<long>(near), all_notes);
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
