#include "theory/analysis/analyze.h"

#include "theory/analysis/audio_decoder.h"
#include "theory/analysis/chroma.h"
#include "theory/analysis/loudness.h"

#include <cmath>
#include <future>

namespace analysis {

long displayed_tempo(double bpm)
{
    // Spelled out rather than left to the floating-point rounding mode.
    const double below = std::floor(bpm);
    const double fraction = bpm - below;
    const auto whole = static_cast<long>(below);
    if (fraction > 0.5)
        return whole + 1;
    if (fraction < 0.5)
        return whole;
    return whole % 2 == 0 ? whole : whole + 1;
}

FileAnalysis analyze_file(const std::string& path, const AnalysisParts& parts)
{
    const MonoAudio audio = load_audio_mono(path, ANALYSIS_RATE, DEFAULT_MAX_SECONDS);
    require_audible(audio.samples);
    FileAnalysis result;
    result.seconds = static_cast<double>(audio.samples.size()) / audio.rate;
    result.nonfinite_samples = audio.nonfinite;
    // The onset envelope and the chroma are independent; the second core computes one.
    auto onsets = std::async(std::launch::async, [&audio] { return onset_envelope(audio.samples, audio.rate); });
    std::future<ChordChroma> chord_input;
    if (parts.chords)
        chord_input = std::async(std::launch::async, [&audio] { return chord_chroma(audio.samples, audio.rate); });
    const ChromaOptions chroma_options;
    const Chroma chroma = compute_chroma(audio.samples, audio.rate, chroma_options);
    // One chroma serves both the key and the bar-level check of the tempo.
    const HarmonicChange harmony = harmonic_change(chroma, static_cast<double>(audio.rate) / chroma_options.hop);
    const KeyEstimate key = estimate_key(sum_chroma(chroma));
    const OnsetEnvelope envelope = onsets.get();
    result.tempo = estimate_tempo(envelope, harmony).front();
    if (parts.chords)
        result.chords = song_chords(envelope, result.tempo, chord_input.get(), result.seconds);
    result.key = key.key;
    result.mode = key.mode;
    return result;
}

}  // namespace analysis
