#include "signals.h"

#include "core/analysis/analyze.h"
#include "core/analysis/key.h"
#include "core/analysis/pitch_front_end.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"
#include "core/music/pitch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using analysis::ANALYSIS_RATE;

struct Key {
    int tonic;
    bool minor;
};

// I–vi–IV–V–I (minor: i–VI–iv–V–i) with a bass line, the tonic scale as a
// melody, two bars a chord at 120 BPM; `cents` shifts every pitch.
std::vector<float> progression(const Key& key, double cents, double seconds = 20.0)
{
    const int rate = ANALYSIS_RATE;
    std::vector<float> x(static_cast<std::size_t>(rate * seconds), 0.0f);
    const double shift = cents / 100.0;
    const int root = 48 + key.tonic;
    const std::vector<std::vector<int>> chords =
        key.minor ? std::vector<std::vector<int>>{{0, 3, 7}, {8, 12, 15}, {5, 8, 12}, {7, 11, 14}}
                  : std::vector<std::vector<int>>{{0, 4, 7}, {9, 12, 16}, {5, 9, 12}, {7, 11, 14}};
    const double chord_length = 4.0;
    for (int c = 0; c * chord_length < seconds; ++c) {
        const auto& chord = chords[c % 4];
        for (int beat = 0; beat < 8; ++beat) {
            const double t = c * chord_length + beat * 0.5;
            for (int n : chord)
                analysis_test::add_note(x, rate, t, 0.5, root + n + shift, 0.06);
        }
        analysis_test::add_note(x, rate, c * chord_length, chord_length,
                                root - 12 + chord[0] + shift, 0.15);
    }
    const std::vector<int> scale = key.minor ? std::vector<int>{0, 2, 3, 5, 7, 8, 10, 12}
                                             : std::vector<int>{0, 2, 4, 5, 7, 9, 11, 12};
    for (int i = 0; i * 0.5 < seconds; ++i) {
        const int step = i % 14;
        const int degree = step < 8 ? step : 14 - step;
        analysis_test::add_note(x, rate, i * 0.5, 0.5, root + 12 + scale[degree] + shift, 0.05);
    }
    return x;
}

// A rock beat far louder than the music: kick (a falling sine) on 1 and 3, snare
// (noise and a body) on 2 and 4, a hi-hat (bright noise) on every eighth.
void add_loud_drums(std::vector<float>& x, double bpm)
{
    const int rate = ANALYSIS_RATE;
    const double eighth = 30.0 / bpm;
    std::uint32_t noise = 987654321u;
    auto white = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / (1u << 24) * 2.0 - 1.0;
    };
    double previous = 0.0;
    for (int k = 0; k * eighth * rate < x.size(); ++k) {
        const auto start = static_cast<std::size_t>(k * eighth * rate);
        const int in_bar = k % 8;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.25 * rate) && start + i < x.size();
             ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0.0;
            if (in_bar == 0 || in_bar == 4) {
                const double phase =
                    2.0 * std::numbers::pi * (50.0 * t + 60.0 * (1.0 - std::exp(-t * 30.0)) / 30.0);
                v += 0.9 * std::exp(-t * 12.0) * std::sin(phase);
            }
            if (in_bar == 2 || in_bar == 6)
                v += 0.6 * std::exp(-t * 18.0) *
                     (white() + 0.5 * std::sin(2.0 * std::numbers::pi * 190.0 * t));
            const double hat = white();
            v += 0.3 * std::exp(-t * 60.0) *
                 (hat - previous);  // differenced: mostly high frequencies
            previous = hat;
            x[start + i] += static_cast<float>(v);
        }
    }
}

std::string name_of(const Key& key)
{
    return std::string(theory::KEYS[key.tonic]) + (key.minor ? " Minor" : " Major");
}

std::string name_of(std::string_view key, std::string_view mode)
{
    return std::string(key) + " " + std::string(mode);
}

const std::vector<Key> KEYS_TRIED = {{0, false}, {7, false}, {10, false},
                                     {9, true},  {4, true},  {1, true}};

class RobustKey : public ::testing::TestWithParam<Key> {};

TEST_P(RobustKey, SurvivesLoudDrums)
{
    auto x = progression(GetParam(), 0.0);
    add_loud_drums(x, 120.0);
    const auto result = analysis::analyze_audio(x, ANALYSIS_RATE);
    EXPECT_EQ(name_of(result.key, result.mode), name_of(GetParam()));
    EXPECT_NEAR(result.tempo, 120.0, 120.0 * 0.04);
}

TEST_P(RobustKey, SurvivesDetuningByFortyCents)
{
    for (double cents : {40.0, -40.0}) {
        const auto x = progression(GetParam(), cents);
        const auto result = analysis::analyze_audio(x, ANALYSIS_RATE);
        EXPECT_EQ(name_of(result.key, result.mode), name_of(GetParam())) << cents << " cents";
    }
}

std::string test_name(const ::testing::TestParamInfo<Key>& info)
{
    std::string name;
    for (char c : std::string(theory::KEYS[info.param.tonic]))
        name += c == '#' ? std::string("sharp") : std::string(1, c);
    return name + (info.param.minor ? "Minor" : "Major");
}

INSTANTIATE_TEST_SUITE_P(Keys, RobustKey, ::testing::ValuesIn(KEYS_TRIED), test_name);

TEST(KeyConfidence, HighOnAClearCadenceWithANeighbourAsRunnerUp)
{
    const auto result = analysis::analyze_audio(progression({0, false}, 0.0), ANALYSIS_RATE);
    ASSERT_EQ(name_of(result.key, result.mode), "C Major");
    EXPECT_GT(result.confidence, 0.5);
    // Relative minor, dominant or subdominant: the keys sharing most of its notes.
    const std::string second = name_of(result.second_key, result.second_mode);
    EXPECT_TRUE(second == "A Minor" || second == "G Major" || second == "F Major") << second;
}

TEST(KeyConfidence, LowOnAChromaticCluster)
{
    const int rate = ANALYSIS_RATE;
    std::vector<float> x(static_cast<std::size_t>(rate * 10.0), 0.0f);
    for (int beat = 0; beat < 20; ++beat)
        for (int m = 60; m < 72; ++m)
            analysis_test::add_note(x, rate, beat * 0.5, 0.5, m, 0.05);
    try {
        const auto result = analysis::analyze_audio(x, rate);
        EXPECT_LT(result.confidence, 0.3);
    } catch (const analysis::NoPitchedContentError&) {
        // Equally strong pitch classes may also be reported as no key at all.
    }
}

TEST(KeyConfidence, LowOnWhiteNoise)
{
    std::vector<float> x(static_cast<std::size_t>(ANALYSIS_RATE * 10.0));
    std::uint32_t state = 42u;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(state >> 8) / (1u << 24) * 2.0 - 1.0) * 0.3);
    }
    // A fixed pulse gives the tempo stage something to find; the key stage has only noise.
    const auto clicks = analysis_test::click_track(ANALYSIS_RATE, 10.0, 100.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += clicks[i];
    try {
        const auto result = analysis::analyze_audio(x, ANALYSIS_RATE);
        EXPECT_LT(result.confidence, 0.3);
    } catch (const analysis::NoPitchedContentError&) {
    }
}

// Sounds without pitch: whatever key they happen to fit best, the answer must
// not look sure. Long noise matters too, since its chroma only grows flatter.
TEST(KeyConfidence, LowWithoutPitchedSound)
{
    const int rate = ANALYSIS_RATE;
    auto noise = [rate](double seconds, double amplitude) {
        std::vector<float> x(static_cast<std::size_t>(rate * seconds));
        std::uint32_t state = 7u;
        for (float& v : x) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<float>((static_cast<double>(state >> 8) / (1u << 24) * 2.0 - 1.0) *
                                   amplitude);
        }
        return x;
    };
    struct Case {
        const char* what;
        std::vector<float> samples;
    };
    std::vector<Case> cases;
    cases.push_back({"white noise, 60 s", noise(60.0, 0.3)});
    std::vector<float> drums(static_cast<std::size_t>(rate * 20.0), 0.0f);
    add_loud_drums(drums, 120.0);
    cases.push_back({"drums alone", drums});
    auto drums_in_noise = drums;
    const auto hiss = noise(20.0, 0.05);
    for (std::size_t i = 0; i < drums_in_noise.size(); ++i)
        drums_in_noise[i] += hiss[i];
    cases.push_back({"drums in hiss", drums_in_noise});
    for (const Case& c : cases) {
        try {
            const auto result = analysis::analyze_audio(c.samples, rate);
            EXPECT_LT(result.confidence, 0.3) << c.what;
        } catch (const analysis::AnalysisError&) {
            // No pitch or no beat found is as good an answer as an unsure key.
        }
    }
}

// Music under the same noise and drums keeps a confident, right answer: the
// contrast check must not take real harmony for noise.
TEST(KeyConfidence, HighOnATonalClipUnderDrumsAndHiss)
{
    auto x = progression({9, true}, 0.0);
    add_loud_drums(x, 120.0);
    std::uint32_t state = 99u;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v += static_cast<float>((static_cast<double>(state >> 8) / (1u << 24) * 2.0 - 1.0) * 0.02);
    }
    const auto result = analysis::analyze_audio(x, ANALYSIS_RATE);
    ASSERT_EQ(name_of(result.key, result.mode), "A Minor");
    EXPECT_GT(result.confidence, 0.5);
}

TEST(KeyConfidence, TonalEvidenceFromThePitchContrast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::array<double, 12> chroma;
        double low, high;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0.0, 0.0},  // flat: nothing tonal
        {{1.05, 0.95, 1.05, 0.95, 1.05, 0.95, 1.05, 0.95, 1.05, 0.95, 1.05, 0.95}, 0.0, 0.0},
        {{3, 0.5, 2, 0.5, 2.5, 2, 0.5, 2.8, 0.5, 2, 0.5, 1.5}, 1.0, 1.0},  // a major scale
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, 0.0},
        {{nan, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const double v = analysis::tonal_evidence(analysis::pitch_contrast(c.chroma));
        EXPECT_GE(v, c.low) << c.chroma[0];
        EXPECT_LE(v, c.high) << c.chroma[0];
    }
    // Between noise and music it rises steadily.
    double previous = 0.0;
    for (double contrast = analysis::NOISE_CONTRAST; contrast <= analysis::TONAL_CONTRAST;
         contrast += 0.01) {
        const double v = analysis::tonal_evidence(contrast);
        EXPECT_GE(v, previous) << contrast;
        previous = v;
    }
    // The same chroma scaled is the same evidence.
    const std::array<double, 12> a = {3, 0.5, 2, 0.5, 2.5, 2, 0.5, 2.8, 0.5, 2, 0.5, 1.5};
    std::array<double, 12> b{};
    for (int k = 0; k < 12; ++k)
        b[k] = 40.0 * a[k];
    EXPECT_NEAR(analysis::pitch_contrast(a), analysis::pitch_contrast(b), 1e-12);
}

TEST(KeyConfidence, FollowsTheMarginAndTheFit)
{
    struct Case {
        double best, runner_up;
        double low, high;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.9, 0.9, 0.0, 0.0},    // a tie: no idea which
        {0.9, 0.95, 0.0, 0.0},   // inconsistent input is no evidence either
        {-0.2, -0.5, 0.0, 0.0},  // nothing fits
        {0.9, 0.5, 0.8, 0.9},    // a clear winner that fits well
        {0.3, -0.1, 0.25, 0.3},  // a clear winner that fits poorly
        {nan, 0.5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const double v = analysis::key_confidence(c.best, c.runner_up);
        EXPECT_GE(v, c.low) << c.best << " " << c.runner_up;
        EXPECT_LE(v, c.high) << c.best << " " << c.runner_up;
    }
    EXPECT_LT(analysis::key_confidence(0.8, 0.75), analysis::key_confidence(0.8, 0.7));
    EXPECT_LT(analysis::key_confidence(0.5, 0.3), analysis::key_confidence(0.7, 0.5));
}

// Without the learned model the hand-made profile alone still finds a clear key.
TEST(KeyDecision, HandMadeProfileDecidesWithoutTheModel)
{
    analysis::AnalysisOptions options;
    options.key_model = nullptr;
    for (const Key& key : {Key{9, true}, Key{7, false}}) {
        const auto result =
            analysis::analyze_audio(progression(key, 0.0), ANALYSIS_RATE, {}, options);
        EXPECT_EQ(name_of(result.key, result.mode), name_of(key));
        EXPECT_GT(result.confidence, 0.5);
    }
}

TEST(KeyDecision, RunnerUpIsTheSecondBestOtherKey)
{
    const std::array<double, 12> stressed = {3.0, 0.1, 1.0, 0.1, 3.0, 1.2,
                                             0.1, 1.5, 0.6, 4.0, 0.1, 1.0};
    const auto estimate = analysis::estimate_key(stressed);
    ASSERT_NE(estimate.second_index, estimate.index);
    for (int t = 0; t < 24; ++t) {
        if (t != estimate.index) {
            EXPECT_LE(estimate.scores[t], estimate.scores[estimate.second_index]) << t;
        }
    }
    EXPECT_EQ(estimate.second_key, theory::KEYS[estimate.second_index % 12]);
    EXPECT_EQ(estimate.second_mode, estimate.second_index < 12 ? "Major" : "Minor");
}

TEST(KeyDecision, TiedRunnerUpIsTheLowerIndex)
{
    // Binary patterns: A minor ties C major, which wins; the tie leaves nothing to
    // choose between the two, so the confidence is nil.
    const std::array<double, 12> c_major = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
    const auto estimate = analysis::estimate_key(c_major, analysis::BINARY_SCALES);
    EXPECT_EQ(estimate.index, 0);
    EXPECT_EQ(estimate.second_index, 21);
    EXPECT_DOUBLE_EQ(estimate.confidence, 0.0);
}

}  // namespace

namespace {

std::vector<std::string> segment_names(const analysis::SongChords& chords)
{
    std::vector<std::string> names;
    for (const auto& s : chords.segments)
        names.push_back(s.name + "@" + std::to_string(s.start));
    return names;
}

// A scan that runs one file per core keeps every stage on its own thread; the
// answer must be exactly the one the threaded stages give.
TEST(AnalysisThreads, StagesOnTheCallingThreadGiveTheSameAnswer)
{
    auto x = progression({9, true}, 0.0, 12.0);
    add_loud_drums(x, 120.0);
    analysis::AnalysisOptions one_thread;
    one_thread.parallel_stages = false;
    for (bool chords : {false, true}) {
        SCOPED_TRACE(chords ? "with chords" : "key and tempo");
        std::vector<analysis::AnalysisStage> stages_threaded, stages_alone;
        const auto threaded = analysis::analyze_audio(
            x, ANALYSIS_RATE, [&](analysis::AnalysisStage s) { stages_threaded.push_back(s); }, {},
            {.chords = chords});
        const auto alone = analysis::analyze_audio(
            x, ANALYSIS_RATE, [&](analysis::AnalysisStage s) { stages_alone.push_back(s); },
            one_thread, {.chords = chords});
        EXPECT_EQ(alone.tempo, threaded.tempo);
        EXPECT_EQ(name_of(alone.key, alone.mode), name_of(threaded.key, threaded.mode));
        EXPECT_EQ(alone.confidence, threaded.confidence);
        EXPECT_EQ(name_of(alone.second_key, alone.second_mode),
                  name_of(threaded.second_key, threaded.second_mode));
        EXPECT_EQ(alone.chords.beats, threaded.chords.beats);
        EXPECT_EQ(segment_names(alone.chords), segment_names(threaded.chords));
        EXPECT_EQ(alone.chords.segments.empty(), !chords);
        EXPECT_EQ(stages_alone, stages_threaded);
    }
}

}  // namespace
