/*
 * Scores a twelve-value chroma sum against the 24 rotated major and minor templates of a key
 * profile by Pearson correlation. estimate_key rejects a flat sum, keeps the best and the
 * runner-up template, and sets confidence from key_confidence (the margin between the two) times
 * tonal_evidence (how far the pitch classes stand apart). sum_chroma builds its input from
 * framewise chroma.
 */
#include "core/analysis/key.h"

#include "core/io/errors.h"
#include "core/music/pitch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace analysis {
namespace {

// Sum of squared deviations from the mean; the mean is returned through `mean`.
double squared_deviation(const std::array<double, 12>& v, double& mean)
{
    mean = std::accumulate(v.begin(), v.end(), 0.0) / 12.0;
    double ss = 0.0;
    for (double x : v)
        ss += (x - mean) * (x - mean);
    return ss;
}

double pearson(const std::array<double, 12>& x, double x_mean, double x_ss,
               const std::array<double, 12>& t)
{
    double t_mean = 0.0;
    const double t_ss = squared_deviation(t, t_mean);
    double cross = 0.0;
    for (int k = 0; k < 12; ++k)
        cross += (x[k] - x_mean) * (t[k] - t_mean);
    // The result lies in −1 … 1; estimate_key checks beforehand that x_ss is positive.
    return cross / std::sqrt(x_ss * t_ss);
}

bool has_pitch_contrast(const std::array<double, 12>& c, double ss)
{
    double squares = 0.0;
    for (double x : c) {
        // A NaN or infinite value anywhere makes the sum unusable, so it counts as no contrast.
        if (!std::isfinite(x))
            return false;
        squares += x * x;
    }
    // Equal values leave only rounding noise in the deviations.
    return ss > 1e-20 * squares && ss > 0.0;
}

}  // namespace

double key_confidence(double best, double runner_up)
{
    if (!std::isfinite(best) || !std::isfinite(runner_up))
        return 0.0;
    // A runner-up at or above the best gives margin 0 and so confidence 0. Example: best 0.8 and
    // runner-up 0.7 give margin 0.1, then 1 − e^−1 ≈ 0.632, and 0.632 × 0.8 ≈ 0.51.
    const double margin = std::max(0.0, best - runner_up);
    const double c =
        (1.0 - std::exp(-margin / CONFIDENCE_MARGIN_SCALE)) * std::clamp(best, 0.0, 1.0);
    return std::clamp(c, 0.0, 1.0);
}

double pitch_contrast(const std::array<double, 12>& chroma_sum)
{
    double mean = 0.0;
    const double ss = squared_deviation(chroma_sum, mean);
    // A zero or negative mean leaves the ratio undefined, so it reports no contrast; the negated
    // comparison also catches a NaN mean.
    if (!std::isfinite(ss) || !(mean > 0.0))
        return 0.0;
    return std::sqrt(ss / 12.0) / mean;
}

double tonal_evidence(double contrast)
{
    if (!std::isfinite(contrast))
        return 0.0;
    const double t =
        std::clamp((contrast - NOISE_CONTRAST) / (TONAL_CONTRAST - NOISE_CONTRAST), 0.0, 1.0);
    // Smoothstep: contrast 0.225 gives t = 0.5 and evidence 0.5, and the curve flattens at both
    // thresholds.
    return t * t * (3.0 - 2.0 * t);
}

KeyTemplates key_templates(const KeyProfile& profile)
{
    KeyTemplates templates{};
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            // For G major (i = 7), pitch class 7 receives profile.major[0], the tonic's weight.
            templates[i][j] = profile.major[(j - i + 12) % 12];
            templates[12 + i][j] = profile.minor[(j - i + 12) % 12];
        }
    }
    return templates;
}

std::array<double, 12> sum_chroma(const Chroma& chroma)
{
    std::array<double, 12> sum{};
    for (int k = 0; k < 12; ++k)
        for (float v : chroma.rows[k])
            sum[k] += v;
    return sum;
}

KeyEstimate estimate_key(const std::array<double, 12>& chroma_sum, const KeyProfile& profile)
{
    double mean = 0.0;
    const double ss = squared_deviation(chroma_sum, mean);
    if (!has_pitch_contrast(chroma_sum, ss))
        throw NoPitchedContentError(
            "the recording has no pitched content: all twelve pitch classes are equally strong");

    const KeyTemplates templates = key_templates(profile);
    KeyEstimate estimate;
    for (int t = 0; t < 24; ++t) {
        estimate.scores[t] = pearson(chroma_sum, mean, ss, templates[t]);
        if (estimate.scores[t] > estimate.scores[estimate.index])
            estimate.index = t;
    }
    // Starting from a template other than the winner keeps the runner-up a different key.
    estimate.second_index = estimate.index == 0 ? 1 : 0;
    for (int t = 0; t < 24; ++t) {
        if (t != estimate.index && estimate.scores[t] > estimate.scores[estimate.second_index])
            estimate.second_index = t;
    }
    estimate.key = theory::KEYS[estimate.index % 12];
    estimate.mode = estimate.index < 12 ? "Major" : "Minor";
    estimate.second_key = theory::KEYS[estimate.second_index % 12];
    estimate.second_mode = estimate.second_index < 12 ? "Major" : "Minor";
    estimate.confidence =
        key_confidence(estimate.scores[estimate.index], estimate.scores[estimate.second_index]) *
        tonal_evidence(pitch_contrast(chroma_sum));
    return estimate;
}

}  // namespace analysis
