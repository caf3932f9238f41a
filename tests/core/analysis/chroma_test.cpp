/*
 * Checks that compute_chroma puts each pitch in its pitch-class row, that the tuning estimate
 * keeps detuned notes in their own row, and how it handles empty input, a zero rate and concurrent
 * calls. strongest_row and dominance reduce sum_chroma's twelve totals to the winning row and its
 * margin over the next strongest.
 */
#include "signals.h"

#include "core/analysis/chroma.h"
#include "core/analysis/key.h"
#include "core/io/audio_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace {

using analysis::ANALYSIS_RATE;

int strongest_row(const std::array<double, 12>& sum)
{
    // max_element returns the first maximum, so a tie goes to the lowest row.
    return static_cast<int>(std::max_element(sum.begin(), sum.end()) - sum.begin());
}

// How many times stronger `row` is than the strongest of the others.
double dominance(const std::array<double, 12>& sum, int row)
{
    double other = 0.0;
    for (int k = 0; k < 12; ++k)
        if (k != row)
            other = std::max(other, sum[k]);
    // A result of 2.0 means the row is twice as strong as the strongest other row.
    return sum[row] / other;
}

TEST(Chroma, ATonePeaksInRowNine)
{
    // 440 Hz is A, which is row 9 when row 0 is C.
    const auto tone = analysis_test::sine(ANALYSIS_RATE, 3.0, 440.0, 0.5);
    const analysis::Chroma chroma = analysis::compute_chroma(tone, ANALYSIS_RATE);
    ASSERT_GT(chroma.frames(), 10u);
    for (const auto& row : chroma.rows)
        EXPECT_EQ(row.size(), chroma.frames());
    // The two frames at each end are skipped, since those windows overlap the edges of the tone.
    for (std::size_t f = 2; f + 2 < chroma.frames(); ++f) {
        int best = 0;
        for (int k = 1; k < 12; ++k)
            if (chroma.rows[k][f] > chroma.rows[best][f])
                best = k;
        EXPECT_EQ(best, 9) << "frame " << f;
    }
    EXPECT_GT(dominance(analysis::sum_chroma(chroma), 9), 2.0);
}

struct PitchCase {
    double midi;
    int row;
};

class ChromaRow : public ::testing::TestWithParam<PitchCase> {};

TEST_P(ChromaRow, NoteLandsInItsPitchClass)
{
    std::vector<float> x(ANALYSIS_RATE * 3, 0.0f);
    analysis_test::add_note(x, ANALYSIS_RATE, 0.0, 3.0, GetParam().midi, 0.5);
    EXPECT_EQ(strongest_row(analysis::sum_chroma(analysis::compute_chroma(x, ANALYSIS_RATE))),
              GetParam().row);
}

// The row is the MIDI number mod 12: 42 gives 6 and 83 gives 11.
INSTANTIATE_TEST_SUITE_P(Notes, ChromaRow,
                         ::testing::Values(PitchCase{60, 0}, PitchCase{42, 6}, PitchCase{49, 1},
                                           PitchCase{76, 4}, PitchCase{83, 11}, PitchCase{38, 2}));

TEST(Chroma, DetunedRecordingIsReadRelativeToItsOwnTuning)
{
    // An A played 40 cents sharp sits close to A#: the tuning estimate keeps it on A.
    const double cents = 40.0;
    const auto tone =
        analysis_test::sine(ANALYSIS_RATE, 3.0, 440.0 * std::exp2(cents / 1200.0), 0.5);
    // The estimate is in semitones: 40 cents is 0.4.
    EXPECT_NEAR(analysis::estimate_tuning(tone, ANALYSIS_RATE), cents / 100.0, 0.05);
    const auto sum = analysis::sum_chroma(analysis::compute_chroma(tone, ANALYSIS_RATE));
    EXPECT_EQ(strongest_row(sum), 9);
    EXPECT_GT(dominance(sum, 9), 2.0);

    analysis::ChromaOptions fixed_a440;
    fixed_a440.estimate_tuning = false;
    const auto untuned =
        analysis::sum_chroma(analysis::compute_chroma(tone, ANALYSIS_RATE, fixed_a440));
    // With the estimate on, the ratio of A to A# must be at least 1.5 times the ratio computed at
    // a fixed A 440.
    EXPECT_GT(sum[9] / sum[10], 1.5 * untuned[9] / untuned[10]);
}

TEST(Chroma, InTuneRecordingHasNoTuningOffset)
{
    std::vector<float> x(ANALYSIS_RATE * 3, 0.0f);
    for (int m : {57, 61, 64})
        analysis_test::add_note(x, ANALYSIS_RATE, 0.0, 3.0, m, 0.3);
    // A, C# and E at exact equal temperament must read within 0.03 semitones of zero.
    EXPECT_NEAR(analysis::estimate_tuning(x, ANALYSIS_RATE), 0.0, 0.03);
}

TEST(Chroma, EmptyInputHasNoFrames)
{
    EXPECT_EQ(analysis::compute_chroma(std::vector<float>{}, ANALYSIS_RATE).frames(), 0u);
}

TEST(Chroma, RejectsAnInvalidRate)
{
    const auto tone = analysis_test::sine(ANALYSIS_RATE, 1.0, 440.0, 0.5);
    EXPECT_THROW(analysis::compute_chroma(tone, 0), std::invalid_argument);
}

}  // namespace

namespace {

// Eight threads: four with custom FFT sizes (2048 or 16384, hop a quarter of the size) alongside
// four with default options. The notes are D, A, D and F#.
TEST(Chroma, ConcurrentCallsGiveTheSameResult)
{
    std::vector<float> x(analysis::ANALYSIS_RATE * 4, 0.0f);
    for (int m : {50, 57, 62, 66})
        analysis_test::add_note(x, analysis::ANALYSIS_RATE, 0.0, 4.0, m, 0.2);
    const auto expected =
        analysis::sum_chroma(analysis::compute_chroma(x, analysis::ANALYSIS_RATE));
    // Fresh FFT sizes, so that the threads also race to make the plans.
    std::vector<std::future<std::array<double, 12>>> runs;
    for (int fft : {2048, 2048, 16384, 16384}) {
        // x is captured by reference; every future is collected with get() before the test
        // returns, so x outlives all the threads.
        runs.push_back(std::async(std::launch::async, [&x, fft] {
            analysis::ChromaOptions options;
            options.fft_size = fft;
            options.hop = fft / 4;
            return analysis::sum_chroma(
                analysis::compute_chroma(x, analysis::ANALYSIS_RATE, options));
        }));
        runs.push_back(std::async(std::launch::async, [&x] {
            return analysis::sum_chroma(analysis::compute_chroma(x, analysis::ANALYSIS_RATE));
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto got = runs[i].get();
        // Odd entries ran with default options and must match the single-threaded sum exactly. The
        // custom sizes need only peak on row 2, D.
        if (i % 2 == 1)
            EXPECT_EQ(got, expected);
        else
            EXPECT_EQ(std::max_element(got.begin(), got.end()) - got.begin(), 2);
    }
}

}  // namespace
