#pragma once

#include <span>
#include <vector>

namespace analysis {

struct TempoOptions {
    double min_bpm = 50.0;   // the beat is looked for between these two
    double max_bpm = 200.0;
    // Half-way pulses at least this strong relative to the beat make the beat the
    // next faster level; weaker than `slower_below` make it the next slower one.
    double faster_above = 0.75;
    double slower_below = 0.45;
};

// Onset strength: half-wave rectified rise of log band energies, summed over
// log-spaced bands so that a kick counts as much as a hi-hat; one value per hop.
struct OnsetEnvelope {
    std::vector<float> values;
    double frames_per_second = 0.0;
};

OnsetEnvelope onset_envelope(std::span<const float> samples, int rate);

// Tempo estimates in beats per minute, best first. The periodicity of the onset
// envelope gives the candidate pulse levels; the metrical level is then chosen by
// comparing the strength of on-beat and half-way onsets. Empty when the recording
// has no onsets to measure.
std::vector<double> estimate_tempo(std::span<const float> samples, int rate,
                                   const TempoOptions& options = {});
std::vector<double> estimate_tempo(const OnsetEnvelope& envelope, const TempoOptions& options = {});

}  // namespace analysis
