#include "core/analysis/analyze.h"

#include "core/analysis/loudness.h"
#include "core/analysis/spectrum.h"
#include "core/io/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

namespace analysis {

int displayed_tempo(double bpm)
{
    if (!std::isfinite(bpm) || bpm < 0.0 ||
        bpm >= static_cast<double>(std::numeric_limits<int>::max()))
        throw std::range_error("tempo estimate out of range");
    // Spelled out rather than left to the floating-point rounding mode.
    const double below = std::floor(bpm);
    const double fraction = bpm - below;
    const auto whole = static_cast<int>(below);
    if (fraction > 0.5)
        return whole + 1;
    if (fraction < 0.5)
        return whole;
    return whole % 2 == 0 ? whole : whole + 1;
}

FileAnalysis analyze_audio(std::span<const float> samples, int rate,
                           const std::function<void(AnalysisStage)>& on_stage,
                           const AnalysisOptions& options, const AnalysisParts& parts)
{
    auto stage = [&on_stage](AnalysisStage s) {
        if (on_stage)
            on_stage(s);
    };
    if (rate <= 0)
        throw std::invalid_argument("sample rate must be positive");
    // Key and tempo come from the opening stretch, whatever the caller decoded.
    const auto opening_length = static_cast<std::size_t>(DEFAULT_MAX_SECONDS * rate);
    const std::span<const float> opening =
        samples.size() > opening_length ? samples.first(opening_length) : samples;
    require_audible(opening);
    FileAnalysis result;
    result.seconds = static_cast<double>(opening.size()) / rate;
    stage(AnalysisStage::Tempo);
    // The onset envelope and the pitch front end are independent; a second core may compute one.
    // Deferred, they run on this thread when their result is first needed; that is also
    // where they run when no thread is to be had.
    const auto policy = options.parallel_stages ? std::launch::async | std::launch::deferred
                                                : std::launch::deferred;
    const bool whole_song = parts.chords && samples.size() > opening.size();
    auto onsets = std::async(policy, [samples, opening, rate, whole_song] {
        // The envelope is frame by frame, so the song's holds the opening's.
        return onset_envelope(whole_song ? samples : opening, rate);
    });
    std::future<ChordChroma> chord_input;
    if (parts.chords)
        chord_input = std::async(policy, [samples, rate] { return chord_chroma(samples, rate); });
    // Two threads for the pitches as well: the onsets take less time, and the
    // second core would stand idle for the rest.
    const SemitoneSpectrogram pitches =
        semitone_spectrogram(opening, rate, options.front_end, options.parallel_stages ? 2 : 1);
    // One pitch front end serves both the key and the bar-level check of the tempo.
    const HarmonicChange harmony =
        harmonic_change(fold_chroma(pitches, options.tempo_fold), pitches.frames_per_second);
    const OnsetEnvelope envelope = onsets.get();
    if (whole_song) {
        OnsetEnvelope start{{}, envelope.frames_per_second};
        const int hop = static_cast<int>(std::lround(rate / envelope.frames_per_second));
        const std::size_t frames =
            std::min(envelope.values.size(), frame_count(opening.size(), hop));
        start.values.assign(envelope.values.begin(),
                            envelope.values.begin() + static_cast<std::ptrdiff_t>(frames));
        result.tempo = estimate_tempo(start, harmony, options.tempo).front();
    } else {
        result.tempo = estimate_tempo(envelope, harmony, options.tempo).front();
    }

    stage(AnalysisStage::Key);
    const KeyEstimate key =
        options.key_model
            ? estimate_key(key_features(pitches, options.key_fold), *options.key_model)
            : estimate_key(sum_chroma(fold_chroma(pitches, options.key_fold)),
                           *options.key_profile);
    result.key = key.key;
    result.mode = key.mode;
    result.confidence = key.confidence;
    result.second_key = key.second_key;
    result.second_mode = key.second_mode;
    if (parts.chords) {
        stage(AnalysisStage::Chords);
        result.chords = song_chords(envelope, result.tempo, chord_input.get(),
                                    static_cast<double>(samples.size()) / rate);
    }
    return result;
}

double decode_seconds_for(const AnalysisParts& parts)
{
    return parts.chords ? MAX_SONG_SECONDS : DEFAULT_MAX_SECONDS;
}

FileAnalysis analyze_file(const std::string& path, const AnalysisParts& parts,
                          const AnalysisOptions& options)
{
    const MonoAudio audio = load_audio_mono(path, ANALYSIS_RATE, decode_seconds_for(parts));
    FileAnalysis result = analyze_audio(audio.samples, audio.rate, {}, options, parts);
    result.nonfinite_samples = audio.nonfinite;
    return result;
}

}  // namespace analysis
