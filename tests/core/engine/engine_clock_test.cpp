// The engine's musical clock: frames rendered, notes placed at a frame, and events stamped with
// the time they came placed one fixed latency later, keeping their spacing.
#include "test_support.h"
#include "tests/support/fake_audio_backend.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using enginetest::FakeBackend;

constexpr int FS = 44100;
constexpr std::int64_t MS = 1'000'000;

class EngineClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound::output_defaults() = sound::OutputDefaults{};
        backend->add_output_device(0);
        backend->default_device = 0;
        engine = std::make_unique<sound::AudioEngine>(FS, backend);
        engine->time_source = [this] { return now_ns; };
    }
    void TearDown() override
    {
        engine.reset();
        sound::output_defaults() = sound::OutputDefaults{};
    }

    std::vector<float> pull(unsigned long frames)
    {
        auto block = backend->pull(frames);
        out.insert(out.end(), block.begin(), block.end());
        return block;
    }

    std::vector<std::int64_t> onsets() const
    {
        std::vector<std::int64_t> found;
        bool silent = true;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != 0.0f && silent)
                found.push_back(static_cast<std::int64_t>(i));
            silent = out[i] == 0.0f;
        }
        return found;
    }

    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::unique_ptr<sound::AudioEngine> engine;
    std::int64_t now_ns = 1000 * MS;
    std::vector<float> out;
    const std::vector<float> click = std::vector<float>(50, 0.5f);
};

TEST_F(EngineClock, CountsTheFramesItRendersAndPlacesNotesOnThem)
{
    EXPECT_EQ(engine->clock_frames(), 0);
    ASSERT_TRUE(engine->start_clock());
    EXPECT_FALSE(engine->frame_for_time(now_ns)) << "no block rendered yet: no time mapping";
    pull(300);
    pull(1000);
    EXPECT_EQ(engine->clock_frames(), 1300);

    engine->add_voice_at(click, 1700);
    engine->add_voice_at(click, 1302);
    engine->add_voice_at(click, 10);  // already rendered: starts with the next block
    pull(512);
    pull(512);
    EXPECT_EQ(onsets(), (std::vector<std::int64_t>{1300, 1700}));
    EXPECT_FLOAT_EQ(out[1349], std::tanh(1.1f * 1.0f)) << "the late click and 1302's overlap";
    EXPECT_FLOAT_EQ(out[1351], std::tanh(1.1f * 0.5f));
    EXPECT_EQ(out[1352], 0.0f);
}

TEST_F(EngineClock, TimedEventsKeepTheirSpacingAtTheOutput)
{
    // The device pulls 256-frame blocks from a clock of its own, each request up to 3 ms late;
    // a burst of notes 10 ms apart arrives in between and reaches the engine 1 ms after it came.
    ASSERT_TRUE(engine->start_clock());
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int64_t> lateness(0, 3 * MS);
    const std::int64_t start_ns = now_ns;
    const std::int64_t block_ns = 256 * 1'000'000'000LL / FS;
    std::vector<std::int64_t> events;
    for (int k = 0; k < 20; ++k)
        events.push_back(start_ns + 300 * MS + k * 10 * MS + 123'456);
    size_t next_event = 0;
    for (int n = 0; n < 400; ++n) {
        now_ns = start_ns + n * block_ns + lateness(rng);
        while (next_event < events.size() && events[next_event] + MS <= now_ns) {
            const auto frame = engine->frame_for_time(events[next_event]);
            ASSERT_TRUE(frame);
            engine->add_voice_at(click, *frame, sound::VoiceGroup::MidiInput);
            ++next_event;
        }
        pull(256);
    }
    const auto found = onsets();
    ASSERT_EQ(found.size(), events.size());
    // The time mapping keeps learning the device's least late request, so it may shift by a few
    // frames; notes bunched at block starts would be off by up to a block (256 frames).
    for (size_t k = 1; k < found.size(); ++k)
        EXPECT_NEAR(found[k] - found[k - 1], 441, 11) << k;
    // One fixed latency after the event (a block and a little), not bunched at block starts.
    const double first_ms = static_cast<double>(found[0]) * 1000.0 / FS;
    const double event_ms = static_cast<double>(events[0] - start_ns) / MS;
    EXPECT_GT(first_ms - event_ms, 0.0);
    EXPECT_LT(first_ms - event_ms, 1000.0 * engine->latency_frames() / FS + 3.5);
}

TEST_F(EngineClock, AnotherStreamStartsItsTimeMappingAfresh)
{
    ASSERT_TRUE(engine->start_clock());
    pull(512);
    ASSERT_TRUE(engine->frame_for_time(now_ns));
    backend->stop_stream();
    ASSERT_TRUE(engine->start_clock());
    EXPECT_FALSE(engine->frame_for_time(now_ns));
    pull(512);
    EXPECT_TRUE(engine->frame_for_time(now_ns));
    EXPECT_EQ(engine->clock_frames(), 1024) << "the clock runs on across streams";
}

}  // namespace
