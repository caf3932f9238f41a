/*
 * Exercises VoiceMixer as a block mixer. Voices queued with add() start at the first frame of the
 * next mix() call, and their samples are summed per frame. The sum passes through tanh(1.1 * sum)
 * as a soft limiter. A voice that has played its last sample is handed back through reclaim(),
 * which returns how many voices finished since its previous call. The last test runs add() and
 * reclaim() on one thread against mix() on another and checks that the output accounts for every
 * queued sample.
 */
#include "core/engine/voice_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using sound::Voice;
using sound::VoiceMixer;

namespace {

std::unique_ptr<Voice> voice_of(std::vector<float> buf)
{
    auto voice = std::make_unique<Voice>();
    voice->buf = std::move(buf);
    return voice;
}

std::vector<float> ramp(size_t n, float scale)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = scale * static_cast<float>(i + 1) / static_cast<float>(n);
    return x;
}

std::vector<float> mix_block(VoiceMixer& mixer, size_t frames = 512)
{
    // Prefilled with 99 so that any frame mix() leaves unwritten shows up instead of passing as
    // silence.
    std::vector<float> block(frames, 99.0f);
    mixer.mix(block);
    return block;
}

TEST(VoiceMixer, ShortVoiceFillsTheFirstFramesAndLeavesInTheSameBlock)
{
    VoiceMixer mixer;
    const auto buf = ramp(300, 0.8f);
    mixer.add(voice_of(buf));

    const auto block = mix_block(mixer);
    for (size_t i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ(block[i], std::tanh(1.1f * buf[i])) << i;
    for (size_t i = 300; i < 512; ++i)
        ASSERT_EQ(block[i], 0.0f) << i;
    // The 300-frame voice ended inside this block, so it can already be reclaimed before the next
    // mix.
    EXPECT_EQ(mixer.reclaim(), 1u);

    const auto next = mix_block(mixer);
    EXPECT_EQ(next, std::vector<float>(512, 0.0f));
    EXPECT_EQ(mixer.reclaim(), 0u);
}

TEST(VoiceMixer, VoicesQueuedBetweenBlocksStartTogetherAtTheNextBlock)
{
    VoiceMixer mixer;
    const auto running = ramp(2000, 0.1f);
    mixer.add(voice_of(running));
    mix_block(mixer);

    const auto a = ramp(700, 0.2f);
    const auto b = ramp(100, -0.3f);
    mixer.add(voice_of(a));
    mixer.add(voice_of(b));

    const auto block = mix_block(mixer);
    for (size_t i = 0; i < 512; ++i) {
        // The running voice is 512 frames in, while a and b both start at frame 0 of this block.
        const float sum = running[512 + i] + a[i] + (i < b.size() ? b[i] : 0.0f);
        ASSERT_FLOAT_EQ(block[i], std::tanh(1.1f * sum)) << i;
    }
    // Only b (100 frames) finished; a still has 700 - 512 = 188 frames for the next block.
    EXPECT_EQ(mixer.reclaim(), 1u);

    const auto later = mix_block(mixer);
    for (size_t i = 0; i < 512; ++i) {
        const float sum = running[1024 + i] + (512 + i < a.size() ? a[512 + i] : 0.0f);
        ASSERT_FLOAT_EQ(later[i], std::tanh(1.1f * sum)) << i;
    }
    EXPECT_EQ(mixer.reclaim(), 1u);
}

TEST(VoiceMixer, ThreeFullScaleVoicesAreSoftLimited)
{
    VoiceMixer mixer;
    for (int v = 0; v < 3; ++v)
        mixer.add(voice_of(std::vector<float>{1.0f, -1.0f, 1.0f, 0.0f}));
    const auto block = mix_block(mixer, 4);
    EXPECT_FLOAT_EQ(block[0], std::tanh(3.3f));
    EXPECT_FLOAT_EQ(block[1], -std::tanh(3.3f));
    EXPECT_FLOAT_EQ(block[3], 0.0f);
    for (float s : block)
        EXPECT_LE(std::abs(s), 1.0f);
}

TEST(VoiceMixer, LongVoiceRunsAcrossBlocksAndLeavesWithItsLastSample)
{
    VoiceMixer mixer;
    const auto buf = ramp(1024, 0.5f);
    mixer.add(voice_of(buf));
    mix_block(mixer);
    // Half of the 1024 samples remain, so the voice has not finished yet.
    EXPECT_EQ(mixer.reclaim(), 0u);
    const auto second = mix_block(mixer);
    EXPECT_FLOAT_EQ(second[511], std::tanh(1.1f * buf[1023]));
    // The voice ended exactly on the last frame of the second block and is reclaimed right after
    // it.
    EXPECT_EQ(mixer.reclaim(), 1u);
}

TEST(VoiceMixer, HasNoVoiceLimit)
{
    VoiceMixer mixer;
    constexpr int VOICES = 5000;
    for (int v = 0; v < VOICES; ++v)
        mixer.add(voice_of(std::vector<float>(10, 1.0f / 4096.0f)));
    const auto block = mix_block(mixer, 16);
    // 5000 voices at 1/4096 sum to about 1.22 per frame; matching tanh(1.1 * 1.22) shows every
    // voice was mixed, none dropped.
    EXPECT_FLOAT_EQ(block[0], std::tanh(1.1f * VOICES / 4096.0f));
    EXPECT_EQ(block[10], 0.0f);
    EXPECT_EQ(mixer.reclaim(), static_cast<size_t>(VOICES));
}

TEST(VoiceMixer, UnplayedVoicesAreFreedWithTheMixer)
{
    // Leak checking under AddressSanitizer is what this guards.
    auto mixer = std::make_unique<VoiceMixer>();
    mixer->add(voice_of(ramp(5000, 0.1f)));
    mix_block(*mixer);
    mixer->add(voice_of(ramp(10, 0.1f)));
    mixer->add(voice_of(ramp(10, 0.1f)));
    mix_block(*mixer);
    mixer->add(voice_of(ramp(10, 0.1f)));
    mixer.reset();
    SUCCEED();
}

// A GUI thread adding and reclaiming while an audio thread mixes: every sample of every
// voice reaches the output exactly once, and every voice comes back.
TEST(VoiceMixer, ConcurrentAddAndMixLosesAndRepeatsNothing)
{
    VoiceMixer mixer;
    constexpr int VOICES = 3000;
    constexpr float LEVEL = 1.0f / 8192.0f;
    std::atomic<bool> producing{true};
    double mixed_total = 0.0;

    std::thread audio([&] {
        std::vector<float> block(512);
        auto drain_block = [&] {
            mixer.mix(block);
            for (float s : block)
                mixed_total += std::atanh(static_cast<double>(s)) / 1.1;
        };
        while (producing.load(std::memory_order_acquire))
            drain_block();
        // Two more blocks play out the last voices, which are shorter than a block.
        drain_block();
        drain_block();
    });

    size_t reclaimed = 0;
    double queued_total = 0.0;
    for (int v = 0; v < VOICES; ++v) {
        // Lengths run from 1 to 400, always shorter than one 512-frame block.
        const size_t length = 1 + static_cast<size_t>(v % 400);
        mixer.add(voice_of(std::vector<float>(length, LEVEL)));
        queued_total += static_cast<double>(length) * LEVEL;
        // Reclaiming every 50 adds makes reclaim() run concurrently with mix() as well as with
        // add().
        if (v % 50 == 0) {
            reclaimed += mixer.reclaim();
            std::this_thread::yield();
        }
    }
    producing.store(false, std::memory_order_release);
    audio.join();
    reclaimed += mixer.reclaim();

    EXPECT_EQ(reclaimed, static_cast<size_t>(VOICES));
    // A relative tolerance absorbs float rounding through tanh and atanh.
    EXPECT_NEAR(mixed_total, queued_total, queued_total * 1e-3);
}

}  // namespace
