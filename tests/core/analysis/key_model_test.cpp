#include "core/analysis/key_model.h"
#include "core/analysis/key_model_weights.h"
#include "core/io/errors.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

using analysis::KeyFeatures;

// Pitch-class sums of a minor-key mix: the tonic and fifth in the bass, the
// scale with its third and flat sixth above.
KeyFeatures a_minor_mix()
{
    KeyFeatures f;
    f.low = {1.0, 0.1, 0.3, 0.1, 0.6, 0.2, 0.1, 0.2, 0.1, 4.0, 0.1, 0.3};
    f.high = {2.5, 0.3, 1.2, 0.3, 2.6, 1.5, 0.3, 1.4, 0.4, 3.0, 0.3, 1.3};
    for (int k = 0; k < 12; ++k)
        f.whole[k] = f.low[k] + f.high[k];
    return f;
}

std::array<double, 12> turned(const std::array<double, 12>& v, int shift)
{
    std::array<double, 12> out{};
    for (int k = 0; k < 12; ++k)
        out[(k + shift) % 12] = v[k];
    return out;
}

// Every tonic is treated alike: transposing the input transposes the answer and
// leaves its probabilities and confidence as they were.
TEST(LearnedKey, TransposingTheInputTransposesTheAnswer)
{
    const KeyFeatures base = a_minor_mix();
    const auto reference = analysis::estimate_key(base, analysis::LEARNED_KEY_MODEL);
    EXPECT_EQ(reference.index, 12 + 9) << reference.key << " " << reference.mode;
    for (int shift = 1; shift < 12; ++shift) {
        const KeyFeatures moved{turned(base.whole, shift), turned(base.low, shift),
                                turned(base.high, shift)};
        const auto estimate = analysis::estimate_key(moved, analysis::LEARNED_KEY_MODEL);
        EXPECT_EQ(estimate.index, 12 + (9 + shift) % 12) << shift;
        EXPECT_EQ(estimate.second_index / 12, reference.second_index / 12) << shift;
        EXPECT_EQ(estimate.second_index % 12, (reference.second_index + shift) % 12) << shift;
        EXPECT_NEAR(estimate.confidence, reference.confidence, 1e-9) << shift;
    }
}

TEST(LearnedKey, ScoresAreProbabilitiesAndTheRunnerUpIsTheSecondBest)
{
    const auto estimate = analysis::estimate_key(a_minor_mix(), analysis::LEARNED_KEY_MODEL);
    EXPECT_NEAR(std::accumulate(estimate.scores.begin(), estimate.scores.end(), 0.0), 1.0, 1e-9);
    ASSERT_NE(estimate.second_index, estimate.index);
    for (int t = 0; t < 24; ++t) {
        EXPECT_GE(estimate.scores[t], 0.0);
        EXPECT_LE(estimate.scores[t], estimate.scores[estimate.index]);
        if (t != estimate.index) {
            EXPECT_LE(estimate.scores[t], estimate.scores[estimate.second_index]) << t;
        }
    }
    // A clear mix: the winner's probability, as the contrast is that of music.
    EXPECT_DOUBLE_EQ(estimate.confidence, estimate.scores[estimate.index]);
    EXPECT_EQ(estimate.mode, "Minor");
    EXPECT_EQ(estimate.key, "A");
}

// Inputs without a key: no answer for a flat chroma, an unsure one for the
// faint ripple noise leaves, and an empty register is no fault.
TEST(LearnedKey, FlatOrNoiseLikeInput)
{
    KeyFeatures flat;
    flat.whole.fill(3.0);
    flat.low.fill(1.0);
    flat.high.fill(2.0);
    EXPECT_THROW(analysis::estimate_key(flat, analysis::LEARNED_KEY_MODEL),
                 analysis::NoPitchedContentError);

    KeyFeatures ripple = flat;
    for (int k = 0; k < 12; ++k)
        ripple.whole[k] += k % 2 == 0 ? 0.2 : -0.2;
    EXPECT_LT(analysis::estimate_key(ripple, analysis::LEARNED_KEY_MODEL).confidence, 0.05);

    KeyFeatures no_bass = a_minor_mix();
    no_bass.low.fill(0.0);
    no_bass.whole = no_bass.high;
    const auto estimate = analysis::estimate_key(no_bass, analysis::LEARNED_KEY_MODEL);
    EXPECT_EQ(estimate.key, "A");
    EXPECT_GT(estimate.confidence, 0.0);
}

// The registers split the whole: a note counts once, low up to B3, high above.
TEST(LearnedKey, FeaturesSplitTheRegistersAtB3)
{
    analysis::SemitoneSpectrogram s;
    s.lowest_midi = 36;
    s.semitones = 60;
    s.frames_per_second = 10.0;
    s.salience.assign(2 * 60, 0.0f);
    s.salience[59 - 36] = 1.0f;       // B3 in the first frame
    s.salience[60 + 60 - 36] = 1.0f;  // C4 in the second
    s.salience[60 + 45 - 36] = 0.5f;  // A2 in the second
    const analysis::ChromaFold linear{.compression = 0.0};
    const KeyFeatures f = analysis::key_features(s, linear);
    EXPECT_DOUBLE_EQ(f.low[11], 1.0);
    EXPECT_DOUBLE_EQ(f.high[11], 0.0);
    EXPECT_DOUBLE_EQ(f.high[0], 1.0);
    EXPECT_DOUBLE_EQ(f.low[0], 0.0);
    EXPECT_DOUBLE_EQ(f.low[9], 0.5);
    for (int k = 0; k < 12; ++k)
        EXPECT_DOUBLE_EQ(f.whole[k], f.low[k] + f.high[k]) << k;
}

}  // namespace
