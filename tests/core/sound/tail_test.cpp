#include "core/sound/effect_params.h"
#include "core/sound/effects.h"
#include "core/sound/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using sound::Buffer;
using sound::PianoParams;

constexpr int FS = 44100;

// A short 440 Hz burst: the dry sound is over after n samples, so anything later is tail.
Buffer burst(size_t n, float amplitude)
{
    Buffer x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / FS) *
                                           std::sin(std::numbers::pi * static_cast<double>(i) / n));
    return x;
}

float peak_in(const Buffer& x, size_t begin, size_t end)
{
    float p = 0.0f;
    for (size_t i = begin; i < std::min(end, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

double energy_in(const Buffer& x, size_t begin, size_t end)
{
    double e = 0.0;
    for (size_t i = begin; i < std::min(end, x.size()); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

Buffer ring_out(const Buffer& sample, const PianoParams& p, std::optional<double> length_ms = {})
{
    const sound::SampleMap samples{{"A4", sample}};
    return *sound::render_note(samples, "A4", FS, p, length_ms, 0.9, 0.0);
}

PianoParams delay(const char* tempo, double feedback, double mix)
{
    PianoParams p = sound::default_piano_params();
    p["delay_on"] = true;
    p["delay_tempo"] = std::string(tempo);
    p["delay_feedback"] = feedback;
    p["delay_mix"] = mix;
    return p;
}

PianoParams reverb(double mix)
{
    PianoParams p = sound::default_piano_params();
    p["reverb_on"] = true;
    p["reverb_mix"] = mix;
    return p;
}

// The slowest comb (37.1 ms, 1636 samples, gain 0.802) needs 32 passes to fall by 60 dB; the
// allpasses (220 and 74 samples, gain 0.7) 20 passes each.
constexpr double REVERB_TAIL_44K = (32.0 * 1636 + 20.0 * 220 + 20.0 * 74) / FS;

struct TailCase {
    const char* name;
    PianoParams params;
    double seconds;
};

class EffectTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(EffectTail, LastsUntilMinus60Decibels)
{
    const TailCase& c = GetParam();
    EXPECT_NEAR(sound::effect_tail_seconds(sound::chain_settings(c.params), FS), c.seconds, 1e-9);
}

PianoParams both()
{
    PianoParams p = delay("1/4", 0.5, 0.25);
    p["reverb_on"] = true;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, EffectTail,
    ::testing::Values(TailCase{"EffectsOff", sound::default_piano_params(), 0.0},
                      // 0.5^10 is the first power below 1e-3: ten echoes, half a second apart.
                      TailCase{"DelayHalfFeedback", delay("1/4", 0.5, 0.25), 5.0},
                      // 0.95 acts as 0.85, whose 43rd echo is the first below -60 dB.
                      TailCase{"DelayFeedback095", delay("1/8", 0.95, 0.25), 43 * 11025.0 / FS},
                      TailCase{"DelayCappedAt12s", delay("1/2", 0.85, 0.25), 12.0},
                      TailCase{"DelayWithoutFeedback", delay("1/4", 0.0, 0.25), 0.0},
                      TailCase{"DelayWithoutMix", delay("1/4", 0.5, 0.0), 0.0},
                      TailCase{"Reverb", reverb(0.2), REVERB_TAIL_44K},
                      TailCase{"ReverbWithoutMix", reverb(0.0), 0.0},
                      TailCase{"DelayThenReverb", both(), 5.0 + REVERB_TAIL_44K}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RingOut, DelayFedBackAt095RingsForItsWholeComputedTail)
{
    const Buffer x = burst(2205, 0.05f);
    const PianoParams p = delay("1/8", 0.95, 0.5);
    const Buffer y = ring_out(x, p);
    const size_t d = 11025;
    ASSERT_EQ(y.size(), x.size() + 43 * d);
    // At mix 0.5 echo k is 0.85^k of the dry note: every one of them is there, the last one
    // ending with the buffer.
    const float dry = peak_in(y, 0, x.size());
    for (int k = 1; k <= 43; ++k) {
        const float want = dry * static_cast<float>(std::pow(0.85, k));
        EXPECT_NEAR(peak_in(y, k * d, k * d + x.size()), want, 0.02f * want) << "echo " << k;
    }
    EXPECT_LT(peak_in(y, 43 * d, y.size()), dry * 1e-3f);
}

TEST(RingOut, ReverbDecaysBySixtyDecibelsOverItsTail)
{
    const Buffer x = burst(4410, 0.5f);
    const Buffer y = ring_out(x, reverb(0.5));
    const auto tail = static_cast<size_t>(std::trunc(REVERB_TAIL_44K * FS));
    ASSERT_EQ(y.size(), x.size() + tail);
    const size_t window = 2205;  // 50 ms
    const double early = energy_in(y, x.size(), x.size() + window);
    const double late = energy_in(y, y.size() - window, y.size());
    EXPECT_GT(late, 0.0);
    const double drop_db = 10.0 * std::log10(early / late);
    EXPECT_GT(drop_db, 45.0);
    EXPECT_LT(drop_db, 80.0);
}

// The share of a note's energy that comes after its dry sound: what a listener hears as the
// effect's tail.
double tail_share(const PianoParams& p)
{
    const Buffer x = burst(4410, 0.5f);
    const Buffer y = ring_out(x, p);
    return energy_in(y, x.size(), y.size()) / energy_in(y, 0, y.size());
}

TEST(RingOut, MoreMixMeansMoreTail)
{
    EXPECT_EQ(tail_share(reverb(0.0)), 0.0);
    EXPECT_GT(tail_share(reverb(0.2)), 0.01);
    EXPECT_GT(tail_share(reverb(1.0)), 4.0 * tail_share(reverb(0.2)));
    EXPECT_EQ(tail_share(delay("1/8", 0.5, 0.0)), 0.0);
    EXPECT_GT(tail_share(delay("1/8", 0.5, 0.25)), 0.02);
    EXPECT_GT(tail_share(delay("1/8", 0.5, 1.0)), 0.99);
}

TEST(RingOut, AShortNoteFullyWetStillSoundsAsEchoes)
{
    // An arpeggio step: cut to 100 ms with the delay fully wet.
    const Buffer x = burst(44100, 0.5f);
    const Buffer y = ring_out(x, delay("1/8", 0.5, 1.0), 100.0);
    const size_t kept = 4410;
    const size_t d = 11025;
    ASSERT_EQ(y.size(), kept + 10 * d);
    EXPECT_NEAR(peak_in(y, d, d + kept), 0.9f, 1e-3f);
    // Each echo is the faded note: it ends in silence, with no click.
    EXPECT_LT(std::fabs(y[d + kept - 1]), 1e-3f);
    EXPECT_LT(peak_in(y, d + kept, 2 * d), 1e-3f);
}

TEST(RingOut, NotesWithoutTimeEffectsKeepTheirLength)
{
    const Buffer x = burst(6000, 0.5f);
    PianoParams p = sound::default_piano_params();
    for (const char* flag : {"chorus_on", "trem_on", "dist_on", "comp_on"})
        p[flag] = true;
    EXPECT_EQ(ring_out(x, p), sound::render_chain(x, FS, p, {}, 0.9, 0.0));
    EXPECT_EQ(ring_out(x, p, 50.0), sound::render_chain(x, FS, p, 50.0, 0.9, 0.0));
    EXPECT_EQ(ring_out(x, reverb(0.0)), sound::render_chain(x, FS, reverb(0.0), {}, 0.9, 0.0));
}

}  // namespace
