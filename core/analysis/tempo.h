#pragma once

#include "core/analysis/chroma.h"

#include <span>
#include <vector>

namespace analysis {

struct TempoOptions {
    double min_bpm = 50.0;  // the beat is looked for between these two
    double max_bpm = 200.0;
    // Weights of the evidence for a faster beat level over the next slower one:
    // see prefer_faster in tempo.cpp.
    double faster_threshold = 1.0;
    double prior_weight = 0.2;
    double prior_centre_bpm = 110.0;
    bool use_harmony = true;
    // Whether a start on a dotted beat (three halves of the beat) is corrected, and
    // by how much the corrected period's consistency (see tempo.cpp) must be higher.
    bool resolve_dotted_beat = true;
    double dotted_margin = 0.1;
};

// Onset strength: half-wave rectified rise of log band energies, summed over
// log-spaced bands so that a kick counts as much as a hi-hat; one value per hop.
struct OnsetEnvelope {
    std::vector<float> values;
    double frames_per_second = 0.0;
};

OnsetEnvelope onset_envelope(std::span<const float> samples, int rate);

// How much the harmony changes at each chroma frame: the cosine distance between
// the mean chroma of the 0.35 s before and after it. Chords mostly change on bar
// lines, so its periodicity shows the bar length.
struct HarmonicChange {
    std::vector<float> values;
    double frames_per_second = 0.0;
};

HarmonicChange harmonic_change(const Chroma& chroma, double frames_per_second);

// Tempo estimates in beats per minute, best first (one for now). The periodicity of the onset
// envelope gives the candidate pulse levels; between a level and the one twice as
// fast the choice rests on how strong the in-between onsets are, on whether the
// harmony changes every three or four beats of the faster level, and on a broad
// preference for moderate tempi. Throws AnalysisError when there are no onsets.
// This overload computes its own chroma for the harmonic check and throws
// NoPitchedContentError for silence; a caller that already has a chroma saves
// that work with the second one.
std::vector<double> estimate_tempo(std::span<const float> samples, int rate,
                                   const TempoOptions& options = {});
std::vector<double> estimate_tempo(const OnsetEnvelope& envelope, const HarmonicChange& harmony,
                                   const TempoOptions& options = {});

}  // namespace analysis
