// The engine's musical clock: frames rendered, notes placed at a frame, and events stamped with
// the time they came placed one fixed latency later, keeping their spacing.
#include "test_support.h"
#include "tests/support/fake_audio_backend.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"
#include "core/sound/piano_params.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST_F(EngineClock, NotesHandedOverSlowlyStillKeepTheirSpacing)
{
    // Small blocks leave a timed note little room: each of these notes reaches the engine
    // 4 to 7 ms after it came (a busy GUI thread), longer than the smallest room of 2 ms.
    // The first phrase's room grows where a note would miss its frame; the second phrase
    // starts with room for the slowest hand-over seen, and every note lands on its own time.
    sound::output_defaults().block_size = 64;
    // A short tone: the chain takes a constant click's level away with its offset.
    engine->samples["C4"] = enginetest::sine(1000.0, FS, 300, 0.8f);
    engine->samples_fs = FS;
    const sound::PianoParams params = sound::default_piano_params();
    ASSERT_TRUE(engine->start_clock());
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::int64_t> lateness(0, MS);
    std::uniform_int_distribution<std::int64_t> hand_over(4 * MS, 7 * MS);
    const std::int64_t start_ns = now_ns;
    const std::int64_t block_ns = 64 * 1'000'000'000LL / FS;
    struct Event {
        std::int64_t came, reaches;
    };
    std::vector<Event> events;
    for (const std::int64_t phrase_ms : {200, 500}) {
        for (int k = 0; k < 10; ++k) {
            const std::int64_t came = start_ns + phrase_ms * MS + k * 10 * MS + 54'321;
            events.push_back({came, came + hand_over(rng)});
        }
    }
    size_t next_event = 0;
    for (int n = 0; n < 700 * FS / 1000 / 64; ++n) {
        now_ns = start_ns + n * block_ns + lateness(rng);
        while (next_event < events.size() && events[next_event].reaches <= now_ns) {
            engine->play_at_time("C4", params, std::nullopt, events[next_event].came);
            ++next_event;
        }
        pull(64);
    }
    // Onsets: the first loud sample after a quiet stretch (the chain's filters ring on softly).
    std::vector<std::int64_t> found;
    size_t quiet = 100;
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::abs(out[i]) > 0.05f) {
            if (quiet >= 100)
                found.push_back(static_cast<std::int64_t>(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_EQ(found.size(), events.size());
    for (size_t k = 1; k < found.size(); ++k) {
        if (k == 10)
            continue;  // between the phrases
        // Bunched at block starts they would be up to a block (64 frames) off and more.
        EXPECT_NEAR(found[k] - found[k - 1], 441, k < 10 ? 44 : 2) << k;
    }
    // The room covers the slowest hand-over seen (which came up to a block and a millisecond
    // later than it reached the engine, as the device's requests come) and little beyond it.
    EXPECT_GE(engine->latency_frames(), 64 + 5 * FS / 1000);
    EXPECT_LE(engine->latency_frames(), 64 + 11 * FS / 1000);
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
