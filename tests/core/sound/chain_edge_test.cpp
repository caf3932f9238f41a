/*
 * Checks the edge cases of the sound chain. Each effect gets an impulse, a constant, a step or the
 * shared test tone, and its output is compared with sample values worked out by hand from its
 * arguments. The render_chain tests pin four things: how settings are read, how the note length
 * cuts and fades the output, how empty or silent input behaves, and that the whole chain equals
 * its stages applied one by one in a fixed order. Most calls pass a dither of 0.0 so outputs are
 * deterministic and can be compared exactly. The dither tests leave it on to check its bounds and
 * randomness.
 */
#include "golden_data.h"

#include "core/sound/effects.h"
#include "core/sound/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using sound::Buffer;

// Returns by value, so each test holds its own buffer to compare against.
Buffer tone() { return sound_test::make_input("tone_0p6s"); }

Buffer constant(size_t n, float v) { return Buffer(n, v); }

// A single sample of height v at index 0, then silence. An effect's output is then its impulse
// response, and echo positions and gains can be read off directly.
Buffer impulse(size_t n, float v = 1.0f)
{
    Buffer x(n, 0.0f);
    x[0] = v;
    return x;
}

// The size check records a failure, but the loop still runs over the shorter length, so mismatched
// buffers are never read past their end. Equal buffers give 0.
float max_abs_diff(const Buffer& a, const Buffer& b)
{
    EXPECT_EQ(a.size(), b.size());
    float m = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

TEST(ButterFilter, SkipsCutoffsOutsideTheOpenBand)
{
    const Buffer x = tone();
    // The cutoffs are 0, a negative value, the Nyquist frequency 22050 Hz at a 44100 Hz rate, and
    // one above it. All of them must come back untouched, for both filter kinds.
    for (double cutoff : {0.0, -100.0, 22050.0, 30000.0})
        for (const char* kind : {"low", "high"})
            EXPECT_EQ(sound::butter_filter(x, 44100, cutoff, kind, 4), x) << kind << " " << cutoff;
    // 20000 Hz lies inside the band, so the filter must really change the tone. Without this check
    // the skip test would also pass for a filter that never acts.
    EXPECT_GT(max_abs_diff(sound::butter_filter(x, 44100, 20000.0, "low", 4), x), 1e-4f);
}

TEST(RenderChain, CutoffsAreTruncatedAndTheNyquistLowPassIsSkipped)
{
    const Buffer x = tone();
    sound::PianoParams fraction, whole, nyquist_48k, off;
    fraction["hp_cut"] = 200.9;
    whole["hp_cut"] = 200;
    nyquist_48k["lp_cut"] = 24000;
    // hp_cut 200.9 must render bit for bit like 200, so the chain drops the fraction before using
    // the cutoff.
    EXPECT_EQ(sound::render_chain(x, 44100, fraction, {}, 0.9, 0.0),
              sound::render_chain(x, 44100, whole, {}, 0.9, 0.0));
    // At 48000 Hz, lp_cut 24000 sits on Nyquist, so it must render exactly like no settings at
    // all.
    EXPECT_EQ(sound::render_chain(x, 48000, nyquist_48k, {}, 0.9, 0.0),
              sound::render_chain(x, 48000, off, {}, 0.9, 0.0));
}

TEST(Compressor, AttackTimeChangesNothing)
{
    const Buffer x = tone();
    // Arguments run threshold -30 dB, ratio 8, makeup 6 dB, attack, release 120 ms, rate 48000.
    // Only attack varies below, and every output must equal the reference exactly.
    const Buffer reference = sound::compressor(x, -30, 8.0, 6, 5.0, 120.0, 48000);
    for (double attack : {0.5, 1.0, 30.0, 100.0})
        EXPECT_EQ(sound::compressor(x, -30, 8.0, 6, attack, 120.0, 48000), reference);
}

TEST(Compressor, FollowsPeaksAndReleasesGeometrically)
{
    // A step from 1 to 0.5: the envelope stays at 1 and decays by rel per sample until it
    // meets 0.5, so the gain recovers slowly instead of jumping.
    Buffer x(20000, 1.0f);
    std::fill(x.begin() + 10000, x.end(), 0.5f);
    // thr and makeup are the dB settings as linear gains: 10^(-18/20) ≈ 0.126 and 10^(3/20) ≈
    // 1.41. rel is the per-sample release factor for 50 ms at 44100 Hz, e^(-1/2205).
    const double thr = std::pow(10.0, -18.0 / 20.0);
    const double rel = std::exp(-1.0 / (44100 * 0.05));
    const double makeup = std::pow(10.0, 3.0 / 20.0);
    const Buffer y = sound::compressor(x, -18, 4.0, 3, 5.0, 50.0, 44100);
    for (size_t i : {size_t{0}, size_t{9999}, size_t{10000}, size_t{10500}, size_t{19999}}) {
        // The decay starts one sample after the step, so i = 10000 takes one factor of rel. At
        // 10500 the envelope is rel^501 ≈ 0.797. By 19999, rel^10000 ≈ 0.011 lies below 0.5, so
        // the floor of 0.5 holds.
        const double env = i < 10000 ? 1.0 : std::max(0.5, std::pow(rel, double(i - 9999)));
        // Both signal levels sit above thr, so the gain formula applies at every probe. Before the
        // step, env = 1 gives about 0.211, and with makeup y is near 0.299.
        const double gain = std::pow(env / thr, -(1.0 - 1.0 / 4.0));
        EXPECT_NEAR(y[i], x[i] * gain * makeup, 1e-6) << i;
    }
}

TEST(RenderChain, RatioBelowOneActsAsOne)
{
    const Buffer x = tone();
    // Ratio 0.5 must render the same as 1.0, so the chain floors the ratio at 1.
    sound::PianoParams half{{"comp_on", true}, {"comp_ratio", 0.5}};
    sound::PianoParams one{{"comp_on", true}, {"comp_ratio", 1.0}};
    EXPECT_EQ(sound::render_chain(x, 44100, half, {}, 0.9, 0.0),
              sound::render_chain(x, 44100, one, {}, 0.9, 0.0));
}

TEST(MakeDelay, EchoesStartAtMultiplesOfTheDelayWithPowersOfTheFeedback)
{
    // Arguments are tempo label, feedback 0.5 and mix 0.25. The dry part keeps 1 - mix = 0.75, and
    // echo k has gain mix × feedback^k. Echoes land every 22050 samples, so "1/4" is half a second
    // at 44100 Hz.
    const Buffer y = sound::make_delay(impulse(70000), 44100, "1/4", 0.5, 0.25);
    EXPECT_FLOAT_EQ(y[0], 0.75f);
    EXPECT_FLOAT_EQ(y[22050], 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(y[44100], 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(y[66150], 0.25f * 0.125f);
    // The next echo would fall at 88200, past the 70000-sample buffer. So exactly the dry sample
    // and three echoes are nonzero.
    const auto nonzero = std::count_if(y.begin(), y.end(), [](float v) { return v != 0.0f; });
    EXPECT_EQ(nonzero, 4);
}

TEST(MakeDelay, FeedbackIsClamped)
{
    const Buffer x = tone();
    // Feedback 0.95 renders exactly like 0.85, so the cap is no higher than 0.85.
    EXPECT_EQ(sound::make_delay(x, 44100, "1/8", 0.95, 0.25),
              sound::make_delay(x, 44100, "1/8", 0.85, 0.25));
    // Below 0 the echoes vanish and only the dry part remains.
    const Buffer y = sound::make_delay(x, 44100, "1/8", -0.3, 0.4);
    // Probing every 997th sample spreads the checks across the tone. The dry factor here is 1 -
    // 0.4 = 0.6.
    for (size_t i = 0; i < x.size(); i += 997)
        EXPECT_FLOAT_EQ(y[i], static_cast<float>(0.6 * x[i]));
}

TEST(MakeDelay, ADelayAsLongAsTheNoteAddsNoEcho)
{
    const Buffer x = tone();
    // "1/16" is 5512 samples: a 5512-sample note ends just before its first echo.
    const Buffer short_note(x.begin(), x.begin() + 5512);
    // Every sample must be exactly 0.75 × input, the dry share for mix 0.25, with no echo term
    // anywhere.
    const Buffer y = sound::make_delay(short_note, 44100, "1/16", 0.5, 0.25);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_EQ(y[i], static_cast<float>(0.75 * short_note[i])) << i;
}

TEST(MakeDelay, StopsAfterTheFirstEchoBelowTheThreshold)
{
    // Echo peaks 5e-5, 2.5e-5, 1.25e-5, 6.25e-6: the fourth is added, then the rule stops.
    const size_t d = 5512;
    // Mix 1.0 removes the dry impulse, so index k × d holds only echo k, 1e-4 × 0.5^k. The buffer
    // runs to 6d + 10, so echoes five and six would still fit. Their absence therefore comes from
    // the stopping rule, not the buffer's end.
    const Buffer y = sound::make_delay(impulse(6 * d + 10, 1e-4f), 44100, "1/16", 0.5, 1.0);
    EXPECT_FLOAT_EQ(y[4 * d], 6.25e-6f);
    EXPECT_EQ(y[5 * d], 0.0f);
    EXPECT_EQ(y[6 * d], 0.0f);
}

TEST(MakeDelay, TripletLabelIsNotASixthOfASecond)
{
    // The triplet label maps to the rounded 0.1667 s, not to 1/6 s.
    EXPECT_DOUBLE_EQ(sound::delay_seconds("1/8T"), 0.1667);
    EXPECT_DOUBLE_EQ(sound::delay_seconds("3/4"), 0.5);
    const Buffer y = sound::make_delay(impulse(8000), 44100, "1/8T", 0.5, 1.0);
    // 0.1667 × 44100 = 7351.47, truncated to 7351; 1/6 s would give 7350. So the first echo
    // (feedback × mix = 0.5, with no dry part) sits one sample later.
    EXPECT_FLOAT_EQ(y[7351], 0.5f);
    EXPECT_EQ(y[7350], 0.0f);
}

TEST(Reverb, DelaysFollowTheRate)
{
    // 29.7 ms is 1309.77 samples at 44100 Hz and 1425.6 at 48000 Hz, and both truncate. The first
    // comb echo of a unit impulse equals its feedback, 0.773, exactly.
    EXPECT_EQ(sound::comb(impulse(1500), 44100, 29.7, 0.773)[1309], 0.773f);
    EXPECT_EQ(sound::comb(impulse(1500), 48000, 29.7, 0.773)[1425], 0.773f);
    // 5 ms is 220.5 samples, truncated to 220. A unit impulse through the allpass gives -g at once
    // and 1 - g² = 0.51 after the delay, with silence in between.
    const Buffer ap = sound::allpass(impulse(300), 44100, 5.0, 0.7);
    EXPECT_FLOAT_EQ(ap[0], -0.7f);
    EXPECT_FLOAT_EQ(ap[220], static_cast<float>(1.0 - 0.49));
    EXPECT_EQ(ap[219], 0.0f);
}

TEST(Chorus, EightMillisecondsGiveA352SampleDepthAndHalfDryStart)
{
    const Buffer x = tone();
    const double mix = 0.3;
    // Arguments are depth 8 ms (352.8 samples, truncated to 352), rate 0.25 Hz and mix. The wet
    // signal below is half the sum of the current sample and the delayed read. A read before the
    // start of the buffer counts as zero.
    const Buffer y = sound::chorus(x, 44100, 8.0, 0.25, mix);
    // The first 177 samples precede their delayed read: 0.5 x is the chorus there.
    for (size_t i = 0; i < 177; ++i)
        ASSERT_FLOAT_EQ(y[i], static_cast<float>((1 - mix) * x[i] + mix * (0.5 * x[i]))) << i;
    // d(177) = 177 reads the first sample.
    EXPECT_FLOAT_EQ(y[177], static_cast<float>((1 - mix) * x[177] + mix * (0.5 * (x[177] + x[0]))));
}

TEST(Chorus, DepthUnderOneSampleReturnsTheInput)
{
    const Buffer x = tone();
    // 0.02 ms is 0.882 samples, below one, and a negative depth is shorter still. Both return the
    // input unchanged.
    EXPECT_EQ(sound::chorus(x, 44100, 0.02, 0.25, 0.3), x);
    EXPECT_EQ(sound::chorus(x, 44100, -5.0, 0.25, 0.3), x);
}

TEST(Tremolo, DepthZeroIsIdentityAndDepthOneSpansZeroToOne)
{
    const Buffer x = tone();
    EXPECT_EQ(sound::tremolo(x, 44100, 5.0, 0.0), x);
    // With a constant 1 input, the output is the gain itself. One second at 5 Hz spans five
    // cycles, so the extremes 0 and 1 are reached. The gain starts at 1 - depth/2: 0.5 here and
    // 0.75 for depth 0.5 below.
    const Buffer g = sound::tremolo(constant(44100, 1.0f), 44100, 5.0, 1.0);
    EXPECT_FLOAT_EQ(g[0], 0.5f);
    EXPECT_NEAR(*std::max_element(g.begin(), g.end()), 1.0f, 1e-6);
    EXPECT_NEAR(*std::min_element(g.begin(), g.end()), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(sound::tremolo(constant(10, 1.0f), 44100, 5.0, 0.5)[0], 0.75f);
}

TEST(ApplyFade, RampLengthsFollowTheRate)
{
    // At 44100 Hz the 3 ms fade-in is 132 samples and the 20 ms fade-out 882. The fade-in ramp is
    // k/131: 0 at index 0, 66/131 at index 66 and 1 at 131.
    const Buffer y = sound::apply_fade(constant(8820, 1.0f), 44100, 3, 20);
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(y[131], 1.0f);
    EXPECT_FLOAT_EQ(y[66], static_cast<float>(66.0 / 131.0));
    // The fade-out covers the last 882 samples. It starts at 1 on index 7938 and falls by 1/881 a
    // step to 0 on the last sample. The sample before it is untouched.
    EXPECT_EQ(y[8820 - 883], 1.0f);
    EXPECT_EQ(y[8820 - 882], 1.0f);
    EXPECT_FLOAT_EQ(y[8820 - 2], static_cast<float>(1.0 / 881.0));
    EXPECT_EQ(y[8819], 0.0f);
}

TEST(ApplyFade, ShortBuffersAreLeftOrHannWindowed)
{
    // A two-sample buffer comes back as it was.
    EXPECT_EQ(sound::apply_fade(Buffer{0.5f, -0.25f}, 44100, 5, 20), (Buffer{0.5f, -0.25f}));
    // Three samples, unlike two, are windowed: the 5 and 20 ms ramps do not fit, and the result is
    // a Hann window 0, 1, 0.
    EXPECT_EQ(sound::apply_fade(Buffer{1.0f, 1.0f, 1.0f}, 44100, 5, 20),
              (Buffer{0.0f, 1.0f, 0.0f}));
    // 250 samples are fewer than the 132 + 132 that two 3 ms ramps need. So the whole buffer
    // becomes a Hann window with denominator 249, zero at both ends.
    const Buffer y = sound::apply_fade(constant(250, 1.0f), 44100, 3, 3);
    for (size_t k = 0; k < 250; ++k)
        ASSERT_NEAR(y[k], 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / 249.0), 1e-7) << k;
}

// The fade shape a rendered note carries, read back through the saturation and
// normalisation of a constant input: the last sample is 0 before the mean was removed.
std::vector<double> recovered_fade(const Buffer& y, double level, double peak)
{
    std::vector<double> f(y.size());
    const double mean = -y.back();
    for (size_t i = 0; i < y.size(); ++i)
        f[i] = std::atanh((y[i] + mean) / peak * std::tanh(1.2 * level)) / (1.2 * level);
    return f;
}

TEST(RenderChain, FadeOutIsAFifthOfTheLengthBetween3And20Ms)
{
    struct Case {
        double length_ms;
        size_t samples;
        size_t fade_out;
    };
    // Each case is length, samples and fade-out samples. 10 ms gives 441 samples, and its 2 ms
    // fifth is raised to 3 ms = 132. 50 ms gives a 10 ms fifth = 441. 200 and 400 ms give fifths
    // of 40 and 80 ms, both capped at 20 ms = 882.
    for (const Case c : {Case{10.0, 441, 132}, Case{50.0, 2205, 441}, Case{200.0, 8820, 882},
                         Case{400.0, 17640, 882}}) {
        // The 30000-sample constant outlasts every length, so each note is a cut. Master gain 0.9
        // becomes the peak passed to recovered_fade.
        const Buffer y =
            sound::render_chain(constant(30000, 0.5f), 44100, {}, c.length_ms, 0.9, 0.0);
        ASSERT_EQ(y.size(), c.samples) << c.length_ms;
        const auto f = recovered_fade(y, 0.5, 0.9);
        const size_t start = c.samples - c.fade_out;
        // Just before the fade-out the shape is still 1. One step into it, the shape is (n - 2)/(n
        // - 1) for n fade-out samples.
        EXPECT_NEAR(f[start - 1], 1.0, 1e-4) << c.length_ms;
        EXPECT_NEAR(f[start + 1], double(c.fade_out - 2) / double(c.fade_out - 1), 1e-4)
            << c.length_ms;
        // The 3 ms fade-in is 132 samples in every case: it is 1/131 at index 1 and reaches 1 at
        // index 131.
        EXPECT_NEAR(f[131], 1.0, 1e-4) << c.length_ms;
        EXPECT_NEAR(f[1], 1.0 / 131.0, 1e-4) << c.length_ms;
    }
}

TEST(RenderChain, ShortSampleKeepsItsLengthAndGetsAHannWindow)
{
    const Buffer x = sound_test::make_input("short_250");
    // 10 ms asks for 441 samples, more than the 250 available, so the note keeps 250.
    const Buffer y = sound::render_chain(x, 44100, {}, 10.0, 0.9, 0.0);
    ASSERT_EQ(y.size(), 250u);
    // Equal first and last samples show the symmetric window, which is zero at both ends before
    // the mean is removed.
    EXPECT_EQ(y.front(), y.back());
}

TEST(RenderChain, LengthsBelowOneSampleKeepOneSample)
{
    // Lengths are truncated to whole samples but never go below one. 0.01 ms is 0.441 samples and
    // -5 ms is negative, and both give 1. 175 ms is 7717.5 samples, giving 7717.
    EXPECT_EQ(sound::note_length_samples(44100, 0.01), 1u);
    EXPECT_EQ(sound::note_length_samples(44100, -5.0), 1u);
    EXPECT_EQ(sound::note_length_samples(44100, 175.0), 7717u);
    EXPECT_EQ(sound::render_chain(tone(), 44100, {}, 0.0, 0.9, 0.0).size(), 1u);
}

sound::PianoParams every_effect()
{
    // Starts from the panel defaults so every other setting keeps its normal value. Then it turns
    // on all six effects and both filters.
    sound::PianoParams p = sound::default_piano_params();
    for (const char* flag : {"reverb_on", "delay_on", "chorus_on", "trem_on", "dist_on", "comp_on"})
        p[flag] = true;
    p["hp_cut"] = 200;
    p["lp_cut"] = 8000;
    return p;
}

TEST(RenderChain, AllZeroInputStaysSilentAndCarriesOnlyTheDither)
{
    // With no dither, every effect on the way must map exact silence to exact silence.
    const Buffer silent =
        sound::render_chain(constant(1000, 0.0f), 44100, every_effect(), {}, 0.9, 0.0);
    EXPECT_EQ(silent, constant(1000, 0.0f));
    const Buffer dithered =
        sound::render_chain(constant(1000, 0.0f), 44100, every_effect(), {}, 0.9, 1e-6);
    for (float v : dithered)
        ASSERT_LE(std::fabs(v), 1e-6f);
    EXPECT_GT(*std::max_element(dithered.begin(), dithered.end()), 0.0f);
}

TEST(RenderChain, DitherStaysWithinItsAmplitudeAndDiffersBetweenRenders)
{
    const Buffer x = tone();
    const Buffer clean = sound::render_chain(x, 44100, {}, {}, 0.9, 0.0);
    // a and b omit the dither argument and so use its default; clean passes 0.0.
    const Buffer a = sound::render_chain(x, 44100, {}, {}, 0.9);
    const Buffer b = sound::render_chain(x, 44100, {}, {}, 0.9);
    // The default noise stays within 1e-6 plus a 1e-7 margin, yet exceeds 5e-7 somewhere.
    EXPECT_LE(max_abs_diff(a, clean), 1e-6f + 1e-7f);
    EXPECT_GT(max_abs_diff(a, clean), 5e-7f);
    // Two renders differ, so the noise is not a fixed sequence. Its average over the note stays
    // under 2e-8.
    EXPECT_NE(a, b);
    double mean_noise = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        mean_noise += a[i] - clean[i];
    EXPECT_LT(std::fabs(mean_noise / a.size()), 2e-8);
}

TEST(RenderChain, LengthGivesTheCutOfTheFullyProcessedNote)
{
    // Only the samples that survive the cut go through the effects; since every stage is
    // causal the note equals the full buffer processed stage by stage and then cut.
    const Buffer x = tone();
    // "1/4" is 22050 samples, longer than the 13230-sample note, while "1/16" is 5512. So only the
    // second tempo puts echoes inside the cut.
    for (const char* tempo : {"1/4", "1/16"}) {
        sound::PianoParams p = every_effect();
        p["delay_tempo"] = tempo;
        const double length_ms = 300.0;
        // 300 ms at 44100 Hz is the 13230 samples the reference is resized to. Its fifth, 60 ms,
        // is capped to a 20 ms fade-out.
        const Buffer fast = sound::render_chain(x, 44100, p, length_ms, 0.8, 0.0);

        // These stages restate the chain in the order it applies them, using every_effect's
        // default settings. Reordering either side breaks the 1e-6 match.
        Buffer y = sound::butter_filter(x, 44100, 200, "high", 4);
        y = sound::butter_filter(y, 44100, 8000, "low", 4);
        y = sound::soft_clip(y, 1.0);
        y = sound::compressor(y, -18, 4.0, 3, 5, 50, 44100);
        y = sound::tremolo(y, 44100, 5.0, 0.5);
        y = sound::chorus(y, 44100, 8.0, 0.25, 0.3);
        y = sound::make_delay(y, 44100, tempo, 0.5, 0.25);
        y = sound::schroeder_reverb(y, 44100, 0.2);
        y.resize(13230);
        y = sound::apply_fade(y, 44100, 3, 20);
        // After the cut, the chain saturates with 1.2, normalises to the master gain 0.8 and
        // removes DC without dither.
        y = sound::soft_clip(y, 1.2);
        y = sound::normalize(y, 0.8);
        y = sound::kill_dc_and_dither(y, 0.0);
        EXPECT_LE(max_abs_diff(fast, y), 1e-6f) << tempo;
    }
}

TEST(RenderChain, EmptySampleRendersAnEmptyNote)
{
    // An empty sample yields an empty note with or without a length, even with every effect on.
    EXPECT_TRUE(sound::render_chain({}, 44100, every_effect(), {}, 0.9).empty());
    EXPECT_TRUE(sound::render_chain({}, 44100, every_effect(), 100.0, 0.9).empty());
}

TEST(RenderNote, MissingSampleRendersNothing)
{
    sound::SampleMap samples{{"C4", constant(100, 0.5f)}};
    // A note with no sample returns no value rather than silence.
    EXPECT_FALSE(sound::render_note(samples, "D4", 44100, {}, {}, 0.9).has_value());
    const auto y = sound::render_note(samples, "C4", 44100, {}, {}, 0.9);
    ASSERT_TRUE(y.has_value());
    // Without a length, the note keeps all 100 samples of its sample.
    EXPECT_EQ(y->size(), 100u);
}

TEST(RenderNote, LeavesTheStoredSampleUntouched)
{
    const Buffer original = tone();
    sound::SampleMap samples{{"A4", original}};
    (void)sound::render_note(samples, "A4", 44100, every_effect(), 120.0, 0.9);
    EXPECT_EQ(samples.at("A4"), original);
}

}  // namespace

namespace {

TEST(Effects, EmptyBuffersStayEmpty)
{
    const Buffer none;
    // Each effect is called with its default arguments and must turn an empty buffer into an empty
    // one.
    EXPECT_TRUE(sound::make_delay(none, 44100).empty());
    EXPECT_TRUE(sound::schroeder_reverb(none, 44100).empty());
    EXPECT_TRUE(sound::chorus(none, 44100).empty());
    EXPECT_TRUE(sound::tremolo(none, 44100).empty());
    EXPECT_TRUE(sound::compressor(none).empty());
    EXPECT_TRUE(sound::normalize(none).empty());
    EXPECT_TRUE(sound::apply_fade(none, 44100).empty());
    EXPECT_TRUE(sound::kill_dc_and_dither(none).empty());
    EXPECT_TRUE(sound::butter_filter(none, 44100, 1000).empty());
    EXPECT_TRUE(sound::soft_clip(none).empty());
}

}  // namespace
