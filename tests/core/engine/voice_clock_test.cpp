// Voices placed on the mixer's frame clock: each starts at its own frame inside a block, and a
// group can be silenced without touching the others.
#include "core/engine/voice_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using sound::START_NOW;
using sound::Voice;
using sound::VoiceGroup;
using sound::VoiceMixer;

namespace {

std::unique_ptr<Voice> voice_at(std::int64_t frame, size_t length = 40, float level = 0.5f,
                                VoiceGroup group = VoiceGroup::Direct)
{
    auto voice = std::make_unique<Voice>();
    voice->buf.assign(length, level);
    voice->start_frame = frame;
    voice->group = group;
    return voice;
}

// Pulls blocks of `block` frames until `total` frames are out.
std::vector<float> render(VoiceMixer& mixer, size_t block, size_t total)
{
    std::vector<float> out;
    std::vector<float> buf(block);
    while (out.size() < total) {
        mixer.mix(buf);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
}

// The first sample of each sounding stretch that follows silence.
std::vector<std::int64_t> onsets(const std::vector<float>& x)
{
    std::vector<std::int64_t> found;
    bool silent = true;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0f && silent)
            found.push_back(static_cast<std::int64_t>(i));
        silent = x[i] == 0.0f;
    }
    return found;
}

TEST(VoiceClock, EveryVoiceStartsAtItsFrameWhateverTheBlockSize)
{
    // Frames at a block start, just inside one, at a block's last frame (so the voice runs into
    // the next), one frame after another voice ends, and far ahead.
    const std::vector<std::int64_t> frames{0, 21, 63, 100, 255, 700, 1023, 1044, 1500, 5000};
    for (const size_t block : {64u, 256u, 1024u, 1u, 100u}) {
        SCOPED_TRACE(block);
        VoiceMixer mixer;
        for (const std::int64_t f : frames)
            mixer.add(voice_at(f, 20));
        const auto out = render(mixer, block, 6000);
        EXPECT_EQ(onsets(out), frames);
        for (const std::int64_t f : frames) {
            const auto at = static_cast<size_t>(f);
            EXPECT_FLOAT_EQ(out[at + 19], std::tanh(1.1f * 0.5f)) << f;
            EXPECT_EQ(out[at + 20], 0.0f) << f << ": each voice plays its 20 frames whole";
        }
        EXPECT_EQ(mixer.frames_mixed(), static_cast<std::int64_t>(out.size()));
        EXPECT_EQ(mixer.reclaim(), frames.size());
    }
}

TEST(VoiceClock, AFrameAlreadyMixedStartsAtTheNextBlock)
{
    VoiceMixer mixer;
    render(mixer, 256, 512);
    mixer.add(voice_at(100, 10));
    mixer.add(voice_at(START_NOW, 10, 0.25f));
    const auto out = render(mixer, 256, 256);
    EXPECT_EQ(onsets(out), std::vector<std::int64_t>{0});
    EXPECT_FLOAT_EQ(out[0], std::tanh(1.1f * 0.75f));
}

TEST(VoiceClock, SilenceDropsWaitingVoicesAndFadesSoundingOnesOfThatGroupOnly)
{
    VoiceMixer mixer;
    mixer.add(voice_at(0, 10000, 0.5f, VoiceGroup::Arpeggio));    // sounding when silenced
    mixer.add(voice_at(3000, 100, 0.5f, VoiceGroup::Arpeggio));   // handed over, not yet due
    mixer.add(voice_at(0, 10000, 0.25f, VoiceGroup::MidiInput));  // another source
    render(mixer, 512, 1024);
    mixer.silence(VoiceGroup::Arpeggio);
    mixer.add(voice_at(2600, 50, 0.5f, VoiceGroup::Arpeggio));  // queued after the stop

    const auto out = render(mixer, 512, 4096);
    const float midi_only = std::tanh(1.1f * 0.25f);
    // The fade starts at full level and is gone after SILENCE_FADE_FRAMES.
    EXPECT_GT(out[0], midi_only);
    EXPECT_LT(out[VoiceMixer::SILENCE_FADE_FRAMES - 1], out[0]);
    for (size_t i = VoiceMixer::SILENCE_FADE_FRAMES; i < out.size(); ++i) {
        const std::int64_t frame = 1024 + static_cast<std::int64_t>(i);
        const bool late_voice = frame >= 2600 && frame < 2650;
        ASSERT_FLOAT_EQ(out[i], late_voice ? std::tanh(1.1f * 0.75f) : midi_only) << frame;
    }
    EXPECT_EQ(mixer.reclaim(), 3u) << "both silenced voices and the later one went back";
}

}  // namespace
