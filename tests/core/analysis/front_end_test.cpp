#include "signals.h"

#include "core/analysis/pitch_front_end.h"
#include "core/io/audio_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>

namespace {

using analysis::ANALYSIS_RATE;

// Salience of one semitone summed over all frames.
double total(const analysis::SemitoneSpectrogram& s, int midi)
{
    double sum = 0.0;
    for (std::size_t f = 0; f < s.frames(); ++f)
        sum += s.frame(f)[midi - s.lowest_midi];
    return sum;
}

// A steady tone with eight harmonics of amplitude 1/h, like a bright string.
std::vector<float> rich_tone(double midi, double seconds)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * ANALYSIS_RATE));
    const double f0 = analysis_test::midi_hz(midi);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / ANALYSIS_RATE;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin(2.0 * std::numbers::pi * f0 * h * t) / h;
        x[i] = static_cast<float>(0.2 * v);
    }
    return x;
}

TEST(PitchFrontEnd, OvertonesDoNotVoteForForeignPitchClasses)
{
    const auto x = rich_tone(45, 4.0);  // A2: its 3rd harmonic is E4, its 5th C#5
    analysis::PitchFrontEndOptions plain;
    plain.suppress_overtones = false;
    const auto before = analysis::semitone_spectrogram(x, ANALYSIS_RATE, plain);
    const auto after = analysis::semitone_spectrogram(x, ANALYSIS_RATE);
    for (int foreign : {64, 73}) {
        const double share_before = total(before, foreign) / total(before, 45);
        const double share_after = total(after, foreign) / total(after, 45);
        EXPECT_GT(share_before, 0.15) << foreign;
        EXPECT_LT(share_after, 0.5 * share_before) << foreign;
    }
    EXPECT_GT(total(after, 45), 0.0);
}

// Its frames shared among threads, the spectrogram is the same to the last bit,
// including a signal too short to share and frames that fall unevenly.
TEST(PitchFrontEnd, ThreadsChangeNothing)
{
    for (const double seconds : {0.05, 3.0, 7.3}) {
        SCOPED_TRACE(seconds);
        auto x = rich_tone(52, seconds);
        for (std::size_t i = 0; i < x.size(); i += 997)
            x[i] += 0.3f;  // clicks, so that frames differ from each other
        const auto one = analysis::semitone_spectrogram(x, ANALYSIS_RATE, {}, 1);
        for (const int threads : {2, 3}) {
            const auto many = analysis::semitone_spectrogram(x, ANALYSIS_RATE, {}, threads);
            EXPECT_EQ(one.salience, many.salience) << threads;
            EXPECT_EQ(one.tuning, many.tuning) << threads;
        }
    }
}

TEST(PitchFrontEnd, WhiteningLeavesTheToneAboveTheNoise)
{
    auto x = analysis_test::sine(ANALYSIS_RATE, 4.0, analysis_test::midi_hz(62), 0.05);
    std::uint32_t state = 7u;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v += static_cast<float>((static_cast<double>(state >> 8) / (1u << 24) * 2.0 - 1.0) * 0.5);
    }
    analysis::PitchFrontEndOptions plain;
    plain.whiten = false;
    const auto raw = analysis::semitone_spectrogram(x, ANALYSIS_RATE, plain);
    const auto white = analysis::semitone_spectrogram(x, ANALYSIS_RATE);
    // Share of the tone's semitone in all the salience of its octave.
    auto share = [](const analysis::SemitoneSpectrogram& s) {
        double octave = 0.0;
        for (int m = 56; m < 68; ++m)
            octave += total(s, m);
        return total(s, 62) / octave;
    };
    EXPECT_GT(share(white), 2.0 * share(raw));
    EXPECT_GT(share(white), 0.5);
}

TEST(PitchFrontEnd, WhiteningTreatsNotesBelowAndAboveAlike)
{
    // Two equal sines half an octave apart: each lies at the edge of the other's
    // neighbourhood, so a neighbourhood reaching further on one side than on the
    // other would take more from one of them.
    std::vector<float> x = analysis_test::sine(ANALYSIS_RATE, 3.0, analysis_test::midi_hz(60), 0.2);
    const auto upper = analysis_test::sine(ANALYSIS_RATE, 3.0, analysis_test::midi_hz(66), 0.2);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += upper[i];
    analysis::PitchFrontEndOptions options;
    options.suppress_overtones = false;
    options.estimate_tuning = false;
    const auto s = analysis::semitone_spectrogram(x, ANALYSIS_RATE, options);
    const double low = total(s, 60);
    const double high = total(s, 66);
    ASSERT_GT(low, 0.0);
    EXPECT_NEAR(high / low, 1.0, 0.05) << low << " " << high;
}

TEST(PitchFrontEnd, DetunedToneLandsOnItsNominalSemitone)
{
    const auto x = rich_tone(57.4, 3.0);  // A3 forty cents sharp
    const auto s = analysis::semitone_spectrogram(x, ANALYSIS_RATE);
    EXPECT_NEAR(s.tuning, 0.4, 0.05);
    EXPECT_GT(total(s, 57), 5.0 * total(s, 58));
    EXPECT_DOUBLE_EQ(s.frames_per_second, static_cast<double>(ANALYSIS_RATE) / 2048);
}

TEST(PitchFrontEnd, SilenceGivesZeroSalience)
{
    const std::vector<float> silence(ANALYSIS_RATE * 2, 0.0f);
    const auto s = analysis::semitone_spectrogram(silence, ANALYSIS_RATE);
    EXPECT_GT(s.frames(), 0u);
    EXPECT_EQ(std::accumulate(s.salience.begin(), s.salience.end(), 0.0), 0.0);
    EXPECT_EQ(analysis::semitone_spectrogram({}, ANALYSIS_RATE).frames(), 0u);
}

TEST(PitchFrontEnd, RejectsInvalidOptions)
{
    const std::vector<float> x(4096, 0.1f);
    auto with = [](auto change) {
        analysis::PitchFrontEndOptions o;
        change(o);
        return o;
    };
    const analysis::PitchFrontEndOptions bad[] = {
        with([](auto& o) { o.fft_size = 100; }),
        with([](auto& o) { o.hop = 0; }),
        with([](auto& o) {
            o.lowest_midi = 90;
            o.highest_midi = 80;
        }),
        with([](auto& o) { o.overtone_decay = 1.0; }),
        with([](auto& o) { o.whiten_octaves = 0.0; }),
    };
    for (const auto& o : bad)
        EXPECT_THROW(analysis::semitone_spectrogram(x, ANALYSIS_RATE, o), std::invalid_argument);
    EXPECT_THROW(analysis::semitone_spectrogram(x, 0), std::invalid_argument);
}

analysis::SemitoneSpectrogram two_frames()
{
    analysis::SemitoneSpectrogram s;
    s.lowest_midi = 36;
    s.semitones = 24;  // C2 … B3
    s.frames_per_second = 10.0;
    s.salience.assign(2 * 24, 0.0f);
    s.salience[0] = 1.0f;            // C2 in frame 0
    s.salience[24 + 12 + 7] = 2.0f;  // G3 in frame 1
    return s;
}

TEST(ChromaFold, FoldsSemitonesOntoPitchClassesWithBassWeight)
{
    analysis::ChromaFold fold;
    fold.compression = 0.0;
    fold.bass_weight = 1.0;
    fold.bass_split_midi = 48;
    const auto chroma = analysis::fold_chroma(two_frames(), fold);
    ASSERT_EQ(chroma.frames(), 2u);
    EXPECT_FLOAT_EQ(chroma.rows[0][0], 2.0f);  // C2 is bass: counted twice
    EXPECT_FLOAT_EQ(chroma.rows[7][1], 2.0f);  // G3 is not
    fold.lowest_midi = 48;                     // the treble only
    const auto treble = analysis::fold_chroma(two_frames(), fold);
    EXPECT_FLOAT_EQ(treble.rows[0][0], 0.0f);
    EXPECT_FLOAT_EQ(treble.rows[7][1], 2.0f);
}

TEST(SegmentChroma, AveragesEachSpanBetweenBoundaries)
{
    analysis::Chroma c;
    for (auto& row : c.rows)
        row.assign(6, 0.0f);
    c.rows[2] = {1, 2, 3, 4, 5, 6};
    struct Case {
        std::vector<std::size_t> boundaries;
        std::vector<float> means;
    };
    const Case cases[] = {
        {{0, 2, 5}, {1.5f, 4.0f, 6.0f}},
        {{0}, {3.5f}},
        {{1, 1, 4}, {0.0f, 3.0f, 5.5f}},  // an empty span gives zeros
        {{4, 99}, {5.5f, 0.0f}},          // past the end: clamped, empty
        {{}, {}},
    };
    for (const Case& k : cases) {
        const auto s = analysis::segment_chroma(c, k.boundaries);
        ASSERT_EQ(s.frames(), k.means.size());
        for (std::size_t i = 0; i < k.means.size(); ++i) {
            EXPECT_FLOAT_EQ(s.rows[2][i], k.means[i]) << i;
            EXPECT_FLOAT_EQ(s.rows[0][i], 0.0f);
        }
    }
}

TEST(SegmentChroma, FrameAtRoundsAndClampsBelowZero)
{
    EXPECT_EQ(analysis::frame_at(1.0, 10.77), 11u);
    EXPECT_EQ(analysis::frame_at(0.0, 10.77), 0u);
    EXPECT_EQ(analysis::frame_at(-3.0, 10.77), 0u);
}

}  // namespace
