#pragma once

#include "core/analysis/key.h"
#include "core/analysis/pitch_front_end.h"

#include <array>
#include <string_view>

namespace analysis {

// The pitch classes summed over a recording in three registers: all of the
// front end's range, the bass and lower middle (up to B3), and above it. A
// tonic that only the bass line states, or a lead that wanders over the
// scale, then weigh apart.
struct KeyFeatures {
    std::array<double, 12> whole{};
    std::array<double, 12> low{};
    std::array<double, 12> high{};
};

// The highest semitone counted as low.
inline constexpr int KEY_LOW_REGISTER_TOP = 59;

// Folds a semitone spectrogram with the fold's compression (its bass weight and
// range are not used: the registers above are the model's own).
KeyFeatures key_features(const SemitoneSpectrogram& spectrogram, const ChromaFold& fold);

inline constexpr int KEY_MODEL_ROWS = 6;

// A key classifier that treats every tonic alike: each of the three registers,
// scaled to sum to one, enters twice (as 12·share − 1 and as log(12·share +
// 0.001)); the score of a key is the sum of these rows, turned so that the
// key's tonic comes first, times the weights of its mode, plus the mode's bias
// and a weight times the hand-made profile's correlation with the key. A
// softmax over the 24 scores gives each key's probability.
struct KeyModel {
    std::string_view trained_on;
    std::array<std::array<std::array<double, 12>, KEY_MODEL_ROWS>, 2> weights{};  // [mode][row]
    std::array<double, 2> bias{};
    std::array<double, 2> profile_weight{};
    const KeyProfile* profile = nullptr;
};

// The key with the highest probability (the lowest index of equals), the
// runner-up and, as the scores, every key's probability. The confidence is the
// winner's probability, lowered where the chroma looks like noise (see
// tonal_evidence). Throws NoPitchedContentError where the whole register's
// twelve values are all equal.
KeyEstimate estimate_key(const KeyFeatures& features, const KeyModel& model);

}  // namespace analysis
