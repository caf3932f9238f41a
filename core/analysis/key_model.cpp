/*
 * Builds register-split pitch-class sums from a semitone spectrogram and scores all 24 keys with a
 * learned linear model. key_features compresses each semitone value and adds it to the whole sum
 * and to the low or high one. estimate_key runs the profile decision first, which also rejects
 * flat input, then turns six normalised rows per tonic against each mode's weights and applies a
 * softmax.
 */
#include "core/analysis/key_model.h"

#include "core/music/pitch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace analysis {
namespace {

// The two rows a register gives: its shares against the flat share, linear and
// logarithmic. An empty register counts as flat.
void register_rows(const std::array<double, 12>& sums, std::array<double, 12>& linear,
                   std::array<double, 12>& logarithmic)
{
    const double total = std::accumulate(sums.begin(), sums.end(), 0.0);
    for (int k = 0; k < 12; ++k) {
        // A zero, negative or non-finite total falls back to the flat share 1/12, giving 0 in the
        // linear row and log(1.001) ≈ 0.001 in the logarithmic one; negative sums are clipped to
        // 0.
        const double share =
            total > 0.0 && std::isfinite(total) ? std::max(0.0, sums[k]) / total : 1.0 / 12.0;
        linear[k] = 12.0 * share - 1.0;
        // The 1e-3 keeps an absent pitch class finite: share 0 gives log(0.001) ≈ −6.9.
        logarithmic[k] = std::log(12.0 * share + 1e-3);
    }
}

}  // namespace

KeyFeatures key_features(const SemitoneSpectrogram& spectrogram, const ChromaFold& fold)
{
    KeyFeatures features;
    const std::size_t frames = spectrogram.frames();
    for (std::size_t f = 0; f < frames; ++f) {
        const auto row = spectrogram.frame(f);
        for (int s = 0; s < spectrogram.semitones; ++s) {
            const int midi = spectrogram.lowest_midi + s;
            double v = row[s];
            if (fold.compression > 0.0)
                v = std::log1p(fold.compression * v);
            // MIDI 60 (C4) is pitch class 0 and, being above KEY_LOW_REGISTER_TOP, goes to high;
            // MIDI 59 goes to low.
            const int pc = midi % 12;
            features.whole[pc] += v;
            (midi <= KEY_LOW_REGISTER_TOP ? features.low : features.high)[pc] += v;
        }
    }
    return features;
}

KeyEstimate estimate_key(const KeyFeatures& features, const KeyModel& model)
{
    // The hand-made decision checks for pitched content and gives the profile's
    // correlations, one input of the model.
    const KeyEstimate by_profile =
        estimate_key(features.whole, model.profile ? *model.profile : POPULAR_BLEND);

    std::array<std::array<double, 12>, KEY_MODEL_ROWS> rows{};
    register_rows(features.whole, rows[0], rows[3]);
    register_rows(features.low, rows[1], rows[4]);
    register_rows(features.high, rows[2], rows[5]);

    std::array<double, 24> logits{};
    for (int mode = 0; mode < 2; ++mode) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            double s = model.bias[mode] +
                       model.profile_weight[mode] * by_profile.scores[12 * mode + tonic];
            for (int r = 0; r < KEY_MODEL_ROWS; ++r)
                for (int j = 0; j < 12; ++j)
                    s += model.weights[mode][r][j] * rows[r][(j + tonic) % 12];
            logits[12 * mode + tonic] = s;
        }
    }
    // Subtracting the largest logit keeps every exponent at most 0, so exp cannot overflow, and
    // the total is at least 1.
    const double top = *std::max_element(logits.begin(), logits.end());
    double total = 0.0;
    KeyEstimate estimate;
    for (int t = 0; t < 24; ++t) {
        estimate.scores[t] = std::exp(logits[t] - top);
        total += estimate.scores[t];
    }
    for (double& p : estimate.scores)
        p /= total;
    // Starts at 1 because index defaults to 0; strict > keeps the lowest index of equals.
    for (int t = 1; t < 24; ++t)
        if (estimate.scores[t] > estimate.scores[estimate.index])
            estimate.index = t;
    estimate.second_index = estimate.index == 0 ? 1 : 0;
    for (int t = 0; t < 24; ++t)
        if (t != estimate.index && estimate.scores[t] > estimate.scores[estimate.second_index])
            estimate.second_index = t;
    estimate.key = theory::KEYS[estimate.index % 12];
    estimate.mode = estimate.index < 12 ? "Major" : "Minor";
    estimate.second_key = theory::KEYS[estimate.second_index % 12];
    estimate.second_mode = estimate.second_index < 12 ? "Major" : "Minor";
    const double p =
        std::isfinite(estimate.scores[estimate.index]) ? estimate.scores[estimate.index] : 0.0;
    estimate.confidence = std::clamp(p, 0.0, 1.0) * tonal_evidence(pitch_contrast(features.whole));
    return estimate;
}

}  // namespace analysis
