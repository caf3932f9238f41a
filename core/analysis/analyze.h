#pragma once

#include "core/analysis/chords.h"
#include "core/analysis/key.h"
#include "core/analysis/key_model.h"
#include "core/analysis/key_model_weights.h"
#include "core/analysis/pitch_front_end.h"
#include "core/analysis/tempo.h"
#include "core/io/audio_decoder.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace analysis {

struct FileAnalysis {
    double tempo = 0.0;     // beats per minute, unrounded
    std::string_view key;   // a name of KEYS
    std::string_view mode;  // "Major" or "Minor"
    double seconds = 0.0;   // length of the audio key and tempo come from (at most the first 90 s)
    double confidence = 0.0;      // of the key, 0 … 1: about how often such an answer is right
    std::string_view second_key;  // the runner-up key
    std::string_view second_mode;
    std::size_t nonfinite_samples = 0;  // NaN or infinite samples, analysed as silence
    SongChords chords;                  // empty unless asked for
};

// The chords of a song cover all of it up to this length; key and tempo keep
// to the first DEFAULT_MAX_SECONDS.
inline constexpr double MAX_SONG_SECONDS = 20.0 * 60.0;

struct AnalysisParts {
    // Beats, bars and chords too, from the same decoded audio: over all of it,
    // while key and tempo keep to its first DEFAULT_MAX_SECONDS.
    bool chords = false;
};

// The pitch classes the key is read from, after the front end has removed the
// broadband floor and the overtones. Strong compression lets a quiet pad count
// beside a loud lead; the bass register gets no extra weight, since in dance
// music it is mostly kick drum and sub-bass that need not sit on the tonic.
inline constexpr ChromaFold KEY_FOLD{
    .compression = 1000.0, .bass_weight = 0.0, .bass_split_midi = 48};

// Every choice of the analysis in one place, so that a benchmark can vary them.
struct AnalysisOptions {
    PitchFrontEndOptions front_end;
    ChromaFold key_fold = KEY_FOLD;
    const KeyProfile* key_profile = &POPULAR_BLEND;
    // The key from a model learned on real and synthetic recordings; without one
    // (nullptr) the hand-made profile alone decides.
    const KeyModel* key_model = &LEARNED_KEY_MODEL;
    // The harmonic-change curve of the tempo's bar check is read from its own
    // fold, with the strong compression that treats every note alike.
    ChromaFold tempo_fold;
    TempoOptions tempo;
    // The onset envelope (and the chord input) on threads of their own while the
    // calling thread computes the pitches: the fastest single file on an idle
    // machine. A caller that already keeps every core busy with one file per
    // thread turns it off, so that each of its threads uses one core only.
    bool parallel_stages = true;
};

// The stages a run passes through, for a caller that reports progress.
enum class AnalysisStage { Tempo, Key, Chords };

// The tempo as it is shown everywhere: the nearest whole number, a half going to
// the even neighbour (119.5 and 120.5 both give 120). Throws std::range_error for
// an estimate that is not a number, negative or beyond an int.
int displayed_tempo(double bpm);

// Tempo and key of the first DEFAULT_MAX_SECONDS of mono samples at `rate` Hz:
// one front end serves both. Throws NoPitchedContentError for silence or a
// recording without pitch, AnalysisError when no beat is found. `on_stage` is
// called as each stage begins. With parts.chords the beats, bars and chords of
// all the samples come from the same onsets.
FileAnalysis analyze_audio(std::span<const float> samples, int rate,
                           const std::function<void(AnalysisStage)>& on_stage = {},
                           const AnalysisOptions& options = {}, const AnalysisParts& parts = {});

// How much of a recording is decoded for these parts: the first 90 seconds for
// key and tempo, up to MAX_SONG_SECONDS when the chords are wanted.
double decode_seconds_for(const AnalysisParts& parts);

// Decodes the first 90 seconds of a recording and estimates its tempo and key,
// and with parts.chords decodes all of it (up to MAX_SONG_SECONDS) for its chords
// bar by bar. Throws DecodeError, NoPitchedContentError or another AnalysisError.
FileAnalysis analyze_file(const std::string& path, const AnalysisParts& parts = {},
                          const AnalysisOptions& options = {});

}  // namespace analysis
