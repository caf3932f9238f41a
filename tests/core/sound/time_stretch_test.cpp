/*
 * Checks that the time stretcher changes playback length and pitch independently: a generated sine
 * source is pulled through it, and the output's length and zero-crossing frequency are measured.
 * Each test builds a TimeStretch at 44.1 kHz and sets its speed and pitch. It then calls render
 * with a StretchSource, which the stretcher reads from whenever it needs more input. Further tests
 * change the settings mid-stream, compare the source's read position with input_frames_behind,
 * reset between two sources, clamp out-of-range settings and render from an empty source.
 */
#include "core/sound/time_stretch.h"
#include "tests/support/crossing_frequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

constexpr int RATE = 44100;

// A finite sine at amplitude 0.5 whose read position advances with every frame it hands out, so a
// test can tell how much input the stretcher has pulled.
class SineSource : public sound::StretchSource {
public:
    SineSource(double hz, double seconds)
        : hz_(hz), length_(static_cast<std::size_t>(seconds * RATE))
    {
    }
    std::size_t read(float* out, std::size_t frames) override
    {
        // Hands out at most the frames that are left, so a read near the end returns fewer than
        // asked, and a read once pos_ reaches length_ returns 0 and writes nothing.
        const std::size_t n = std::min(frames, length_ - pos_);
        for (std::size_t i = 0; i < n; ++i, ++pos_)
            out[i] = static_cast<float>(
                0.5 * std::sin(2.0 * std::numbers::pi * hz_ * static_cast<double>(pos_) / RATE));
        return n;
    }
    // Frames read so far, including any the stretcher still holds unplayed.
    std::size_t position() const { return pos_; }

private:
    double hz_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

// Everything the stretcher makes of the source, in blocks an audio device would ask for.
std::vector<float> render_all(sound::TimeStretch& stretch, sound::StretchSource& source)
{
    std::vector<float> out;
    std::vector<float> block(512);
    // Asks for 512-frame blocks until one comes back short, and treats that short block as the end
    // of output.
    for (;;) {
        const std::size_t n = stretch.render(block.data(), block.size(), source);
        // Only the n frames written are kept; the rest of block may still hold samples from the
        // previous pass.
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < block.size())
            return out;
    }
}

// Frequency from rising zero crossings between fractions `from` and `to` of the signal,
// away from the edges where the stretcher fades in and out.
double frequency(const std::vector<float>& x, double from = 0.25, double to = 0.75)
{
    const auto size = static_cast<double>(x.size());
    // For 88200 output frames and the default fractions, crossings are counted from frame 22050 to
    // 66150.
    return tonvale::test::crossing_frequency(x, static_cast<std::size_t>(from * size),
                                             static_cast<std::size_t>(to * size), RATE);
}

struct Case {
    double speed;
    double semitones;
};

class Stretched : public ::testing::TestWithParam<Case> {};

TEST_P(Stretched, KeepsLengthAndPitchApart)
{
    const Case c = GetParam();
    sound::TimeStretch stretch(RATE);
    stretch.set_speed(c.speed);
    stretch.set_pitch(c.semitones);
    SineSource source(440.0, 2.0);
    const std::vector<float> out = render_all(stretch, source);

    // Length scales inversely with speed: at 0.5, two seconds of source become 176400 frames,
    // accepted within 2 %.
    const double expected_length = 2.0 * RATE / c.speed;
    EXPECT_NEAR(static_cast<double>(out.size()), expected_length, 0.02 * expected_length);
    // Pitch depends on semitones alone: +12 gives 880 Hz, -12 gives 220 Hz and +2 gives about
    // 493.9 Hz, each within 1 % at any speed.
    const double expected_hz = 440.0 * std::pow(2.0, c.semitones / 12.0);
    EXPECT_NEAR(frequency(out), expected_hz, 0.01 * expected_hz);
}

INSTANTIATE_TEST_SUITE_P(TimeStretch, Stretched,
                         ::testing::Values(Case{1.0, 0.0}, Case{0.5, 0.0}, Case{1.5, 0.0},
                                           Case{1.0, 12.0}, Case{1.0, -12.0}, Case{0.75, 2.0},
                                           Case{0.5, -12.0}, Case{1.5, 12.0}));

TEST(TimeStretch, PitchChangeWhilePlayingTakesHoldWithinABlockOrTwo)
{
    sound::TimeStretch stretch(RATE);
    SineSource source(330.0, 4.0);
    std::vector<float> before(RATE);
    // One second is rendered at the default settings before both settings change.
    stretch.render(before.data(), before.size(), source);
    stretch.set_pitch(12.0);
    stretch.set_speed(0.5);
    const std::vector<float> after = render_all(stretch, source);

    EXPECT_NEAR(frequency(before), 330.0, 3.3);
    // Measured from 20 % to 90 % of the output, so the blocks right after the change fall outside
    // the window.
    EXPECT_NEAR(frequency(after, 0.2, 0.9), 660.0, 6.6);
    // Three seconds of source were left, played at half speed.
    EXPECT_NEAR(static_cast<double>(after.size()), 6.0 * RATE, 0.03 * 6.0 * RATE);
}

TEST(TimeStretch, OutputLinesUpWithTheInputItCameFrom)
{
    sound::TimeStretch stretch(RATE);
    stretch.set_speed(0.75);
    SineSource source(440.0, 10.0);
    std::vector<float> out(3 * RATE);
    stretch.render(out.data(), out.size(), source);
    // Three seconds out at 75 % have played 2.25 s of the source; the rest is buffered.
    const double heard = static_cast<double>(source.position()) - stretch.input_frames_behind();
    EXPECT_NEAR(heard / RATE, 2.25, 0.01);
}

TEST(TimeStretch, ResetAfterASeekStartsCleanWithTheSameSettings)
{
    sound::TimeStretch stretch(RATE);
    stretch.set_pitch(-12.0);
    SineSource first(440.0, 1.0);
    std::vector<float> block(RATE / 2);
    stretch.render(block.data(), block.size(), first);
    // reset drops what the first source left behind but keeps the pitch at -12, so the 880 Hz
    // second source comes out at 440 Hz and about one second long.
    stretch.reset();
    EXPECT_EQ(stretch.input_frames_behind(), 0.0);
    SineSource second(880.0, 1.0);
    const std::vector<float> out = render_all(stretch, second);
    EXPECT_NEAR(static_cast<double>(out.size()), RATE, 0.02 * RATE);
    EXPECT_NEAR(frequency(out), 440.0, 4.4);
}

TEST(TimeStretch, SettingsOutsideTheRangeAreClampedAndNonsenseIgnored)
{
    sound::TimeStretch stretch(RATE);
    stretch.set_speed(3.0);
    stretch.set_pitch(-40.0);
    EXPECT_EQ(stretch.speed(), sound::TimeStretch::MAX_SPEED);
    EXPECT_EQ(stretch.pitch(), -sound::TimeStretch::MAX_SEMITONES);
    // NaN and infinity are ignored, leaving the clamped values from above in place; 0.1 then lies
    // below MIN_SPEED and clamps up to it.
    stretch.set_speed(std::nan(""));
    stretch.set_pitch(INFINITY);
    EXPECT_EQ(stretch.speed(), sound::TimeStretch::MAX_SPEED);
    EXPECT_EQ(stretch.pitch(), -sound::TimeStretch::MAX_SEMITONES);
    stretch.set_speed(0.1);
    EXPECT_EQ(stretch.speed(), sound::TimeStretch::MIN_SPEED);
}

TEST(TimeStretch, AnEmptySourceGivesSilence)
{
    sound::TimeStretch stretch(RATE);
    SineSource empty(440.0, 0.0);
    // The block is filled with 1.0, so the check below proves that render clears it even when it
    // returns 0 frames.
    std::vector<float> block(256, 1.0f);
    EXPECT_EQ(stretch.render(block.data(), block.size(), empty), 0u);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
