/*
 * Tests estimate_key, which scores a 12-bin chroma vector against 24 key templates and reports the
 * winning index, where 0–11 are the major keys on tonics 0–11 and 12–23 the minor ones. The checks
 * cover two template sets, the binary scale patterns and the ALBRECHT_SHANAHAN weighted profiles,
 * on reference cases read from a CSV file. They also cover tie-breaking, how templates are built
 * by rotation, and flat or silent input, which must raise NoPitchedContentError. Synthesized
 * cadences are taken through compute_chroma and sum_chroma before the estimate, so the whole chain
 * is exercised.
 */
#include "signals.h"

#include "core/analysis/chroma.h"
#include "core/analysis/key.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"
#include "core/music/pitch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace {

using analysis::ANALYSIS_RATE;

// One CSV row: a label for failure messages, the 12 chroma values, and the expected template index
// under each template set.
struct DecisionCase {
    std::string source;
    std::array<double, 12> chroma;
    int binary_index;
    int weighted_index;
};

// Chroma vectors with the template each profile picks; the binary answers are the
// reference decisions, the weighted ones were computed independently with numpy.
std::vector<DecisionCase> decision_cases()
{
    // If the file cannot be opened, the loop reads nothing and the size assertion below fails,
    // rather than the test passing on zero cases.
    std::ifstream in(std::string(TONVALE_ANALYSIS_TEST_DATA) + "/key_decisions.csv");
    std::vector<DecisionCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        // Skips blank lines, '#' comments and the header row; rfind with position 0 is a prefix
        // test.
        if (line.empty() || line[0] == '#' || line.rfind("source,", 0) == 0)
            continue;
        std::stringstream fields(line);
        DecisionCase c;
        std::string cell;
        std::getline(fields, c.source, ',');
        // A malformed or missing cell makes stod or stoi throw, so a bad row fails the test
        // instead of yielding zeros.
        for (double& v : c.chroma) {
            std::getline(fields, cell, ',');
            v = std::stod(cell);
        }
        std::getline(fields, cell, ',');
        c.binary_index = std::stoi(cell);
        std::getline(fields, cell, ',');
        c.weighted_index = std::stoi(cell);
        cases.push_back(c);
    }
    return cases;
}

TEST(KeyDecision, ReferenceCasesWithBothTemplateSets)
{
    const auto cases = decision_cases();
    // The fixed count catches a truncated or partly skipped data file.
    ASSERT_EQ(cases.size(), 85u);
    int changed = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(analysis::estimate_key(c.chroma, analysis::BINARY_SCALES).index, c.binary_index)
            << c.source;
        const auto weighted = analysis::estimate_key(c.chroma, analysis::ALBRECHT_SHANAHAN);
        EXPECT_EQ(weighted.index, c.weighted_index) << c.source;
        // The tonic is the index modulo 12. For example, index 21 gives KEYS[9] and mode Minor,
        // since 21 is not below 12.
        EXPECT_EQ(weighted.key, theory::KEYS[c.weighted_index % 12]);
        EXPECT_EQ(weighted.mode, c.weighted_index < 12 ? "Major" : "Minor");
        changed += c.binary_index != c.weighted_index;
    }
    // At least one case must differ between the two sets; otherwise the weighted expectations
    // would prove nothing beyond the binary ones.
    EXPECT_GT(changed, 0);
}

TEST(KeyDecision, LowestIndexWinsATie)
{
    // The A natural-minor pattern equals the C major one: both coefficients are
    // equal, and C major (index 0) is reported.
    const std::array<double, 12> a_minor_scale = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
    const auto estimate = analysis::estimate_key(a_minor_scale, analysis::BINARY_SCALES);
    // Index 21 is 12 + 9, A minor, whose pitch classes are exactly those of C major.
    EXPECT_EQ(estimate.scores[0], estimate.scores[21]);
    EXPECT_EQ(estimate.index, 0);
    EXPECT_EQ(estimate.key, "C");
    EXPECT_EQ(estimate.mode, "Major");
}

TEST(KeyDecision, WeightedProfilesTellMinorFromItsRelativeMajor)
{
    // A minor with its tonic triad stressed: the weighted profiles say A minor
    // where the binary patterns can only say C major.
    const std::array<double, 12> stressed = {3.0, 0.1, 1.0, 0.1, 3.0, 1.2,
                                             0.1, 1.5, 0.6, 4.0, 0.1, 1.0};
    // Without a template set, estimate_key is expected to give the weighted answer, 21 = A minor,
    // while the binary set can only tie and fall back to index 0.
    EXPECT_EQ(analysis::estimate_key(stressed, analysis::BINARY_SCALES).index, 0);
    const auto estimate = analysis::estimate_key(stressed);
    EXPECT_EQ(estimate.index, 21);
    EXPECT_EQ(estimate.key, "A");
    EXPECT_EQ(estimate.mode, "Minor");
}

TEST(KeyDecision, TemplatesAreTheProfileRotatedOntoEachTonic)
{
    const analysis::KeyTemplates t = analysis::key_templates(analysis::ALBRECHT_SHANAHAN);
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (int step = 0; step < 12; ++step) {
            // Template for tonic T puts profile step s at pitch class (T + s) % 12; for example,
            // tonic 9 with step 3 lands on pitch class 0.
            EXPECT_EQ(t[tonic][(tonic + step) % 12], analysis::ALBRECHT_SHANAHAN.major[step]);
            EXPECT_EQ(t[12 + tonic][(tonic + step) % 12], analysis::ALBRECHT_SHANAHAN.minor[step]);
        }
    }
}

class FlatChroma : public ::testing::TestWithParam<double> {};

TEST_P(FlatChroma, HasNoPitchedContent)
{
    std::array<double, 12> flat;
    flat.fill(GetParam());
    // try/catch rather than EXPECT_THROW, so the message text can be checked as well as the type.
    try {
        analysis::estimate_key(flat);
        FAIL() << "expected an error";
    } catch (const analysis::NoPitchedContentError& e) {
        EXPECT_NE(std::string(e.what()).find("no pitched content"), std::string::npos);
    }
}

// A constant vector favours no pitch class, whether it is zero, one, large or NaN.
INSTANTIATE_TEST_SUITE_P(Values, FlatChroma,
                         ::testing::Values(0.0, 1.0, 1234.5678,
                                           std::numeric_limits<double>::quiet_NaN()));

TEST(KeyDecision, SilentRecordingHasNoPitchedContent)
{
    // Three seconds of zeros at the analysis rate: a real chroma pass over silence, not a
    // hand-made vector.
    const std::vector<float> silence(ANALYSIS_RATE * 3, 0.0f);
    const auto sum = analysis::sum_chroma(analysis::compute_chroma(silence, ANALYSIS_RATE));
    EXPECT_THROW(analysis::estimate_key(sum), analysis::NoPitchedContentError);
}

struct KeyCase {
    int tonic;
    bool minor;
};

// A cadence (I IV V I, or i iv V i with the raised leading note) and the scale
// up and down as a melody over it, in the given key.
std::vector<float> cadence_in(const KeyCase& key)
{
    const int rate = ANALYSIS_RATE;
    // Twelve seconds: four chords of 3 s each, and 16 melody notes of 0.75 s each, fill it
    // exactly.
    std::vector<float> x(static_cast<std::size_t>(rate * 12.0), 0.0f);
    const int root = 48 + key.tonic;
    // Offsets in semitones from the tonic; only the third and the sixth (in iv) change with the
    // mode.
    const int third = key.minor ? 3 : 4;
    const int sixth = key.minor ? 8 : 9;
    const std::vector<std::vector<int>> chords = {
        {0, third, 7}, {5, sixth, 12}, {7, 11, 14}, {0, third, 7}};
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 3; ++i) {
            // Each chord tone sounds for the full 3 s, and is struck again at the halfway point
            // for 1.5 s at lower level, under a bass an octave below the chord's root.
            analysis_test::add_note(x, rate, c * 3.0, 3.0, root + chords[c][i], 0.15);
            analysis_test::add_note(x, rate, c * 3.0 + 1.5, 1.5, root + chords[c][i], 0.1);
        }
        analysis_test::add_note(x, rate, c * 3.0, 3.0, root - 12 + chords[c][0], 0.2);
    }
    const std::vector<int> scale = key.minor ? std::vector<int>{0, 2, 3, 5, 7, 8, 10, 12}
                                             : std::vector<int>{0, 2, 4, 5, 7, 9, 11, 12};
    for (int i = 0; i < 16; ++i) {
        // Goes up the eight scale notes and back down: i = 8 gives degree 7 again, i = 15 gives 0.
        const int degree = i < 8 ? i : 15 - i;
        analysis_test::add_note(x, rate, i * 0.75, 0.75, root + 12 + scale[degree], 0.1);
    }
    return x;
}

class SynthesizedKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SynthesizedKey, IsRecognised)
{
    const KeyCase key = GetParam();
    const auto x = cadence_in(key);
    const auto estimate =
        analysis::estimate_key(analysis::sum_chroma(analysis::compute_chroma(x, ANALYSIS_RATE)));
    EXPECT_EQ(estimate.key, theory::KEYS[key.tonic]);
    EXPECT_EQ(estimate.mode, key.minor ? "Minor" : "Major");
}

// Five major and five minor keys on assorted tonics, including 6, so that a tritone away from C is
// covered.
INSTANTIATE_TEST_SUITE_P(Keys, SynthesizedKey,
                         ::testing::Values(KeyCase{0, false}, KeyCase{7, false}, KeyCase{3, false},
                                           KeyCase{6, false}, KeyCase{11, false}, KeyCase{9, true},
                                           KeyCase{4, true}, KeyCase{0, true}, KeyCase{6, true},
                                           KeyCase{10, true}));

}  // namespace
