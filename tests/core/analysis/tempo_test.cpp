/*
 * Checks the tempo estimator and its display rounding. Click tracks must give their own BPM as the
 * first estimate, and beat-aligned chords must not double it. Silence and a range narrower than an
 * octave must raise errors. Displayed values round halves to even and refuse nonsense.
 */
#include "signals.h"

#include "core/analysis/analyze.h"
#include "core/analysis/tempo.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

using analysis::ANALYSIS_RATE;

class ClickTrackTempo : public ::testing::TestWithParam<double> {};

TEST_P(ClickTrackTempo, FindsTheClickRate)
{
    const double bpm = GetParam();
    const auto clicks = analysis_test::click_track(ANALYSIS_RATE, 30.0, bpm);
    // Only the first estimate is checked, so it must be the best one; 1% of 128 is 1.28 BPM.
    const std::vector<double> tempi = analysis::estimate_tempo(clicks, ANALYSIS_RATE);
    ASSERT_FALSE(tempi.empty());
    EXPECT_NEAR(tempi.front(), bpm, bpm * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Bpm, ClickTrackTempo, ::testing::Values(100.0, 128.0, 150.0));

TEST(Tempo, SameAtAnotherSampleRate)
{
    const auto clicks = analysis_test::click_track(44100, 20.0, 128.0);
    EXPECT_NEAR(analysis::estimate_tempo(clicks, 44100).front(), 128.0, 1.3);
}

TEST(Tempo, ChordsOnTheBeatDoNotDoubleTheTempo)
{
    // A slow pulse with a chord change every bar of four beats: 70 BPM, not 140.
    const double bpm = 70.0;
    auto x = analysis_test::click_track(ANALYSIS_RATE, 40.0, bpm);
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {52, 55, 59}};
    const double beat = 60.0 / bpm;
    // With a beat of about 0.857 s, b runs 0 to 46; each row of chords serves four beats, so the
    // pattern repeats every 16 beats.
    for (int b = 0; b * beat < 40.0; ++b)
        for (int m : chords[(b / 4) % 4])
            analysis_test::add_note(x, ANALYSIS_RATE, b * beat, beat, m, 0.08);
    // The 2% band is 1.4 BPM, far from 140.
    EXPECT_NEAR(analysis::estimate_tempo(x, ANALYSIS_RATE).front(), bpm, bpm * 0.02);
}

TEST(Tempo, SilenceHasNoPitchedContent)
{
    const std::vector<float> silence(ANALYSIS_RATE * 5, 0.0f);
    // A try/catch is used instead of EXPECT_THROW so the message is checked too; an exception of
    // another type escapes and fails the test.
    try {
        analysis::estimate_tempo(silence, ANALYSIS_RATE);
        FAIL() << "expected an error";
    } catch (const analysis::NoPitchedContentError& e) {
        EXPECT_NE(std::string(e.what()).find("no pitched content"), std::string::npos);
    }
}

TEST(Tempo, RejectsARangeNarrowerThanAnOctave)
{
    const auto clicks = analysis_test::click_track(ANALYSIS_RATE, 5.0, 120.0);
    analysis::TempoOptions options;
    // 150/100 is 1.5, short of the doubling an octave needs.
    options.min_bpm = 100.0;
    options.max_bpm = 150.0;
    EXPECT_THROW(analysis::estimate_tempo(clicks, ANALYSIS_RATE, options), std::invalid_argument);
}

struct RoundingCase {
    double bpm;
    int shown;
};

class DisplayedTempo : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(DisplayedTempo, RoundsHalvesToEven)
{
    EXPECT_EQ(analysis::displayed_tempo(GetParam().bpm), GetParam().shown);
}

// Values at .5 go to the even neighbour: 119.5 and 120.5 both show 120, and 0.5 shows 0.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayedTempo,
                         ::testing::Values(RoundingCase{119.5, 120}, RoundingCase{120.5, 120},
                                           RoundingCase{121.5, 122}, RoundingCase{120.49, 120},
                                           RoundingCase{120.51, 121}, RoundingCase{87.0, 87},
                                           RoundingCase{59.999, 60}, RoundingCase{99.5, 100},
                                           RoundingCase{0.5, 0}, RoundingCase{1.5, 2},
                                           RoundingCase{200.0, 200}));

TEST(TempoRounding, NonsenseEstimatesAreRefused)
{
    // The value is streamed so a failing case names itself.
    for (const double bpm : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -3.0, 1e12})
        EXPECT_THROW(analysis::displayed_tempo(bpm), std::range_error) << bpm;
}

}  // namespace
