#pragma once

#include "core/analysis/chroma.h"

#include <array>
#include <string_view>

namespace analysis {

// A key profile: the weight of each pitch class by its distance in semitones
// from the tonic, for the major and the natural-minor mode.
struct KeyProfile {
    std::string_view name;
    std::array<double, 12> major;
    std::array<double, 12> minor;
};

// Pitch-class distributions of a large corpus of common-practice and popular
// pieces (Albrecht & Shanahan 2013); they separate a minor key from its relative
// major by the weight of the tonic, the third and the leading note.
inline constexpr KeyProfile ALBRECHT_SHANAHAN{
    "Albrecht-Shanahan",
    {0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.080, 0.008, 0.081},
    {0.220, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052}};

// Sha'ath 2011, fitted to produced popular and electronic music.
inline constexpr KeyProfile SHAATH{"Sha'ath",
                                   {6.6, 2.0, 3.5, 2.3, 4.6, 4.0, 2.5, 5.2, 2.4, 3.7, 2.3, 3.4},
                                   {6.5, 2.7, 3.5, 5.4, 2.6, 3.5, 2.5, 5.2, 4.0, 2.7, 4.3, 3.2}};

// Temperley 2007, from the Kostka–Payne harmony textbook corpus.
inline constexpr KeyProfile TEMPERLEY{
    "Temperley",
    {0.748, 0.060, 0.488, 0.082, 0.670, 0.460, 0.096, 0.715, 0.104, 0.366, 0.057, 0.400},
    {0.712, 0.084, 0.474, 0.618, 0.049, 0.460, 0.105, 0.747, 0.404, 0.067, 0.133, 0.330}};

// Krumhansl & Kessler 1982, probe-tone ratings.
inline constexpr KeyProfile KRUMHANSL_KESSLER{
    "Krumhansl-Kessler",
    {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88},
    {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17}};

// Plain scale membership. A natural-minor pattern equals its relative major's,
// so the major key always wins that tie: kept only for comparison.
inline constexpr KeyProfile BINARY_SCALES{
    "binary scales", {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0}};

// The mean of two profiles, each first scaled to sum to one per mode.
constexpr KeyProfile blend_profiles(std::string_view name, const KeyProfile& a, const KeyProfile& b)
{
    KeyProfile blend{name, {}, {}};
    double sums[4] = {};
    for (int i = 0; i < 12; ++i) {
        sums[0] += a.major[i];
        sums[1] += a.minor[i];
        sums[2] += b.major[i];
        sums[3] += b.minor[i];
    }
    for (int i = 0; i < 12; ++i) {
        blend.major[i] = 0.5 * (a.major[i] / sums[0] + b.major[i] / sums[2]);
        blend.minor[i] = 0.5 * (a.minor[i] / sums[1] + b.minor[i] / sums[3]);
    }
    return blend;
}

// A corpus of common-practice and popular pieces blended with produced popular
// and electronic music: the first tells a minor key from its relative major by
// the tonic triad, the second weighs the flat sixth and seventh of rock and
// dance music's minor keys.
inline constexpr KeyProfile POPULAR_BLEND =
    blend_profiles("Albrecht-Shanahan + Sha'ath", ALBRECHT_SHANAHAN, SHAATH);

inline constexpr std::array<const KeyProfile*, 6> KEY_PROFILES = {
    &ALBRECHT_SHANAHAN, &SHAATH, &POPULAR_BLEND, &TEMPERLEY, &KRUMHANSL_KESSLER, &BINARY_SCALES};

inline constexpr const KeyProfile& DEFAULT_KEY_PROFILE = ALBRECHT_SHANAHAN;

using KeyTemplates = std::array<std::array<double, 12>, 24>;

// Template i (0–11) is the major profile with its tonic on pitch class i, template
// 12 + i the minor profile on i: element j is the profile's element (j − i) mod 12.
KeyTemplates key_templates(const KeyProfile& profile);

struct KeyEstimate {
    int index = 0;          // 0–11 major on C … B, 12–23 minor on C … B
    std::string_view key;   // a name of KEYS
    std::string_view mode;  // "Major" or "Minor"
    // Per template: the Pearson coefficient, or the probability where a learned
    // model decided (see key_model.h).
    std::array<double, 24> scores{};
    // The next best template (the lower index of equals), a different key.
    int second_index = 0;
    std::string_view second_key;
    std::string_view second_mode;
    // How sure the decision is, 0 … 1: key_confidence times tonal_evidence, or
    // the learned model's probability times tonal_evidence.
    double confidence = 0.0;
};

// Spread of the margin between the best and the runner-up correlation that
// confidence grows over (see key_confidence).
inline constexpr double CONFIDENCE_MARGIN_SCALE = 0.1;

// Confidence of a decision from its best correlation r1 and the runner-up's r2:
// (1 − exp(−(r1 − r2) / CONFIDENCE_MARGIN_SCALE)) · max(r1, 0). A clear margin
// between the two best keys makes it high; a near tie, or a profile that fits no
// key well (noise, a chromatic cluster), makes it low.
double key_confidence(double best, double runner_up);

// How far the twelve pitch classes stand apart: their standard deviation over
// their mean. A correlation ignores scale, so the faint ripples left in the
// chroma of noise can fit a key as well as music does; the contrast tells the two
// apart (about 0.1 for white noise, 0.25 and more for nearly all music).
double pitch_contrast(const std::array<double, 12>& chroma_sum);

// Contrast below which the chroma is taken for noise, and above which it is
// taken for music: the tonal evidence rises smoothly from 0 to 1 between them.
inline constexpr double NOISE_CONTRAST = 0.15;
inline constexpr double TONAL_CONTRAST = 0.30;

// 0 … 1: how much the chroma looks like pitched music rather than noise.
double tonal_evidence(double contrast);

// Sums each chroma row over all frames.
std::array<double, 12> sum_chroma(const Chroma& chroma);

// The template whose Pearson correlation with the chroma sum is largest; the
// lowest index wins a tie. Throws NoPitchedContentError when the twelve values
// are all equal (silence), where no correlation is defined.
KeyEstimate estimate_key(const std::array<double, 12>& chroma_sum,
                         const KeyProfile& profile = DEFAULT_KEY_PROFILE);

}  // namespace analysis
