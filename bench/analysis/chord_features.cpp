// Dumps the pitch features the chord recogniser is built from, so that its model
// can be fitted and cross-validated outside the program on development songs:
//   chord_features OUTDIR FILE...
// For each FILE, OUTDIR/NAME.txt holds "frames semitones fps lowest_midi tuning"
// on its first line and the beat times on its second; NAME.plain.f32 and
// NAME.clean.f32 hold frames × semitones float32 saliences of the whole recording
// (plain: every semitone's energy; clean: floor and overtones removed).
#include "core/analysis/analyze.h"
#include "core/analysis/beats.h"
#include "core/analysis/pitch_front_end.h"
#include "core/analysis/tempo.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void write_floats(const std::filesystem::path& path, const std::vector<float>& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(float)));
}

void dump(const std::filesystem::path& dir, const std::string& file)
{
    const analysis::MonoAudio audio =
        analysis::load_audio_mono(file, analysis::ANALYSIS_RATE, analysis::MAX_SONG_SECONDS);
    analysis::PitchFrontEndOptions plain;
    plain.lowest_midi = 28;
    plain.whiten = false;
    plain.suppress_overtones = false;
    analysis::PitchFrontEndOptions clean = plain;
    clean.whiten = true;
    clean.suppress_overtones = true;
    const auto a = analysis::semitone_spectrogram(audio.samples, audio.rate, plain, 2);
    const auto b = analysis::semitone_spectrogram(audio.samples, audio.rate, clean, 2);
    const auto envelope = analysis::onset_envelope(audio.samples, audio.rate);
    const double bpm = analysis::analyze_audio(
                           std::span<const float>(audio.samples)
                               .first(std::min<std::size_t>(audio.samples.size(), 90 * audio.rate)),
                           audio.rate)
                           .tempo;
    const std::string stem = std::filesystem::path(file).stem().string();
    std::ofstream text(dir / (stem + ".txt"));
    text << a.frames() << ' ' << a.semitones << ' ' << a.frames_per_second << ' ' << a.lowest_midi
         << ' ' << a.tuning << '\n';
    for (double t : analysis::track_beats(envelope, bpm))
        text << t << ' ';
    text << '\n';
    write_floats(dir / (stem + ".plain.f32"), a.salience);
    write_floats(dir / (stem + ".clean.f32"), b.salience);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: chord_features OUTDIR FILE...\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        try {
            dump(dir, argv[i]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            status = 1;
        }
    }
    return status;
}
