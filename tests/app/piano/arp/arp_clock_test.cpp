// The arpeggiator scheduled on the audio clock: the real engine mixes into a fake device that
// pulls blocks, and the GUI side tops the schedule up between blocks, sometimes late.
#include "app/piano/arpeggiator.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"
#include "tests/support/fake_audio_backend.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using piano::Arpeggiator;
using piano::ArpFeel;

// Sample rate of the engine and the schedule; every frame count below is at this rate, e.g. a 1/16
// step at 240 BPM is 44100 × 60 / 240 / 4 = 2756.25 frames.
constexpr int FS = 44100;

class ArpClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // output_defaults() is global state, reset here and in TearDown so that no test sees
        // another's settings.
        sound::output_defaults() = sound::OutputDefaults{};
        backend->add_output_device(0);
        backend->default_device = 0;
        engine = std::make_unique<sound::AudioEngine>(FS, backend);
        // The source returns a copy of `feel` on each call, so a test can change `feel` after
        // SetUp and have it take effect.
        arp.set_feel_source([this] { return feel; });
    }
    void TearDown() override
    {
        // The arpeggiator stops before the engine goes, since the callbacks installed by connect
        // call into engine.
        arp.stop();
        engine.reset();
        sound::output_defaults() = sound::OutputDefaults{};
    }

    // Wires the arpeggiator to the engine; every note is a click of note_frames frames.
    void connect(unsigned long block)
    {
        block_ = block;
        piano::ArpOutput output;
        // A clock the engine cannot start reads as no clock.
        output.clock = [this]() -> std::optional<std::int64_t> {
            if (!engine->start_clock())
                return std::nullopt;
            return engine->clock_frames();
        };
        output.sample_rate = [] { return FS; };
        output.schedule = [this](const std::string&, double, std::int64_t frame) {
            scheduled.push_back(frame);
            // Each note is note_frames samples of a constant 0.5, which is what onsets() finds.
            engine->add_voice_at(std::vector<float>(note_frames, 0.5f), frame,
                                 sound::VoiceGroup::Arpeggio);
        };
        output.silence = [this] { engine->silence(sound::VoiceGroup::Arpeggio); };
        // Two blocks plus 60 ms: for 256-frame blocks, 512 + 2646 = 3158 frames.
        output.lead_frames = 2 * static_cast<std::int64_t>(block) + FS * 60 / 1000;
        arp.set_output(std::move(output));
        ASSERT_TRUE(engine->start_clock());
    }

    // The device pulls `blocks` blocks; before each, the GUI side tops up when `gui_wakes`.
    void run(
        int blocks, const std::function<bool()>& gui_wakes = [] { return true; })
    {
        for (int n = 0; n < blocks; ++n) {
            // `gui_wakes` decides per block whether top_up runs before the pull, modelling a GUI
            // thread that wakes late or not at all.
            if (gui_wakes())
                arp.top_up();
            const auto got = backend->pull(block_);
            out.insert(out.end(), got.begin(), got.end());
        }
    }

    // Clock frames of the notes' first samples in what was recorded since the last clear.
    std::vector<std::int64_t> onsets() const
    {
        std::vector<std::int64_t> found;
        bool silent = true;
        // An onset is a nonzero sample after a zero one, or at out[0]; a note must end before the
        // next begins, which 400 frames does at every tempo tested through onsets().
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != 0.0f && silent)
                found.push_back(out_base + static_cast<std::int64_t>(i));
            silent = out[i] == 0.0f;
        }
        return found;
    }

    std::shared_ptr<enginetest::FakeBackend> backend = std::make_shared<enginetest::FakeBackend>();
    std::unique_ptr<sound::AudioEngine> engine;
    Arpeggiator arp;
    ArpFeel feel{50, 0};
    size_t note_frames = 400;
    unsigned long block_ = 512;
    std::vector<std::int64_t> scheduled;
    std::vector<float> out;
    std::int64_t out_base = 0;  // the clock frame of out[0]
};

// Frame of step k (from 0) of a grid that starts at `start`, exact to the frame: the step is
// num / den frames.
std::int64_t grid_frame(std::int64_t start, long long k, std::int64_t num, std::int64_t den)
{
    // Rounding down once from the start, not per step, keeps errors from adding up: with 11025 /
    // 4, steps 0 to 3 land 2756, 5512, 8268 and 11025 frames after start, the first one step in.
    return start + (k + 1) * num / den;
}

TEST_F(ArpClock, EveryOnsetLandsOnItsExactFrameWhateverTheBlockSizeAndGuiLateness)
{
    for (const unsigned long block : {64ul, 256ul, 1024ul}) {
        SCOPED_TRACE(block);
        out.clear();
        scheduled.clear();
        connect(block);
        // 11025 / 4 frames a step, the num and den passed to grid_frame below.
        arp.set_tempo(240, "1/16");  // 2756.25 frames a step
        // The first three blocks are dropped from out; out_base then marks the clock frame where
        // recording begins again.
        run(3);
        out.clear();
        out_base = engine->clock_frames();
        const std::int64_t start = out_base;
        arp.start({"C4", "E4", "G4"});
        // The GUI thread wakes at random moments up to 40 ms apart.
        std::mt19937 rng(static_cast<unsigned>(block));
        // Pauses of 0 to 1764 frames (40 ms); seeding with the block size makes each run repeat
        // exactly.
        std::uniform_int_distribution<std::int64_t> pause(0, FS * 40 / 1000);
        std::int64_t next_wake = 0;
        // About two seconds of blocks, roughly 32 steps, so at least 25 onsets are required.
        run(static_cast<int>(FS * 2 / block), [&] {
            const std::int64_t now = engine->clock_frames();
            if (now < next_wake)
                return false;
            next_wake = now + pause(rng);
            return true;
        });
        arp.stop();

        const auto found = onsets();
        ASSERT_GE(found.size(), 25u);
        for (size_t k = 0; k < found.size(); ++k)
            ASSERT_EQ(found[k], grid_frame(start, static_cast<long long>(k), 11025, 4)) << k;
    }
}

TEST_F(ArpClock, AfterAStalledGuiThreadTheBeatKeepsItsPlace)
{
    connect(256);
    arp.set_tempo(240, "1/16");
    out_base = engine->clock_frames();
    arp.start({"C4", "E4", "G4"});
    run(20);
    // 60 blocks of 256 are 15360 frames, far beyond the 3158-frame lead.
    run(60, [] { return false; });  // 350 ms without a top-up, far beyond the lead
    // The clock frame at which top-ups resume.
    const std::int64_t resumed = out_base + static_cast<std::int64_t>(out.size());
    run(100);

    const auto found = onsets();
    ASSERT_GE(found.size(), 10u);
    size_t off_grid = 0;
    for (const std::int64_t onset : found) {
        // Nearest grid index of the onset, undoing the one-step offset built into grid_frame.
        const double steps = static_cast<double>(onset - out_base) / 2756.25 - 1.0;
        const auto k = static_cast<long long>(std::llround(steps));
        if (onset != grid_frame(out_base, k, 11025, 4)) {
            ++off_grid;
            EXPECT_EQ(onset, resumed) << "only a step due just before the resumption sounds late";
        }
    }
    // At most one onset may leave the grid, and only one sounding exactly at the resumption; the
    // gap check below uses 1378 frames, half of a 2756.25-frame step.
    EXPECT_LE(off_grid, 1u);
    // Nothing of the stall is played in a burst: the gaps never shrink below a step.
    for (size_t k = 1; k < found.size(); ++k)
        EXPECT_GE(found[k] - found[k - 1], 1378) << k;
}

TEST_F(ArpClock, ATripletGridDoesNotDriftOverAnHour)
{
    // Only the schedule: an hour of 1/8T steps at 97 BPM ends on the exact frame.
    piano::ArpFrameSchedule schedule;
    // 97 BPM eighth triplets are 44100 × 60 / (97 × 3) ≈ 9092.8 frames a step, not a whole number,
    // so rounding on each step would drift over the 17460 steps of an hour.
    schedule.start(1000, FS, piano::arp_step_fraction(97, "1/8T"));
    const long long steps = 97LL * 3 * 60;  // an hour
    for (long long k = 0; k < steps; ++k)
        schedule.advance(k, 0);
    // Step `steps` is due (steps + 1) × 60 / 97 / 3 seconds after the start.
    EXPECT_EQ(schedule.next_frame(), 1000 + (steps + 1) * FS * 60 / (97 * 3));
}

TEST_F(ArpClock, SwingLengthensTheGapAfterOddSteps)
{
    connect(256);
    // Reaches the arpeggiator through the feel source set in SetUp.
    feel.swing = 50;
    arp.set_tempo(120, "1/8");  // 11025 frames a step; swing 50 % adds 2756.25
    arp.start({"C4", "E4"});
    run(400);
    const auto found = onsets();
    ASSERT_GE(found.size(), 6u);
    // Gap k follows onset k − 1: gaps after even steps are a plain 11025, gaps after odd steps
    // 11025 + 2756.25 within a frame; only differences are checked, so out_base stays 0.
    for (size_t k = 1; k < 6; ++k) {
        const std::int64_t gap = found[k] - found[k - 1];
        if (k % 2 == 1)
            EXPECT_EQ(gap, 11025) << k;
        else
            EXPECT_NEAR(gap, 13781.25, 1.0) << k;
    }
}

TEST_F(ArpClock, ATempoChangeMovesOnlyTheNotesNotHandedOver)
{
    connect(256);
    arp.set_tempo(240, "1/16");
    arp.start({"C4", "E4", "G4"});
    run(60);
    // Frames already handed to the engine before the tempo changes.
    const std::vector<std::int64_t> handed = scheduled;
    ASSERT_FALSE(arp.pending_frames().empty()) << "some notes wait ahead of the clock";

    // 120 BPM 1/16 is 5512.5 frames a step.
    arp.set_tempo(120, "1/16");  // twice as long a step
    run(200);
    const auto found = onsets();
    ASSERT_GT(found.size(), handed.size() + 3);
    // out_base is 0 here, so found[k] matches the scheduled clock frames only if out[0] is clock
    // frame 0.
    for (size_t k = 0; k < handed.size(); ++k)
        EXPECT_EQ(found[k], handed[k]) << "handed-over note " << k << " kept its frame";
    for (size_t k = handed.size(); k < handed.size() + 3; ++k)
        EXPECT_NEAR(found[k] - found[k - 1], 5512.5, 0.5) << "note " << k << " on the new grid";
}

TEST_F(ArpClock, StopSilencesAtOnceAndDropsHandedOverNotes)
{
    // 2000 frames exceed the 1378-frame step of 1/32 at 240 BPM, so notes overlap and sound lasts
    // up to the stop.
    note_frames = 2000;  // still sounding when stopped
    connect(256);
    arp.set_tempo(240, "1/32");
    QSignalSpy stopped(&arp, &Arpeggiator::stopped);
    arp.start({"C4", "E4", "G4"});
    run(40);
    ASSERT_GE(arp.pending_frames().size(), 2u);
    ASSERT_NE(out.back(), 0.0f) << "a note sounds when the arpeggio is stopped";
    const size_t stop_at = out.size();
    arp.stop();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(arp.pending_frames().empty());
    run(40);
    // Only the mixer's fade after the stop may still be nonzero.
    const size_t fade = sound::VoiceMixer::SILENCE_FADE_FRAMES;
    for (size_t i = stop_at + fade; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i - stop_at << " frames after the stop";
}

TEST_F(ArpClock, RepeatsPlayThePatternThatManyTimesAndStop)
{
    connect(512);
    arp.set_tempo(240, "1/16");
    QSignalSpy steps(&arp, &Arpeggiator::stepPlayed);
    QSignalSpy stopped(&arp, &Arpeggiator::stopped);
    for (const int repeats : {1, 2, 16}) {
        SCOPED_TRACE(repeats);
        out.clear();
        steps.clear();
        stopped.clear();
        arp.set_repeats(repeats);
        arp.start({"C4", "E4", "G4"});
        // 60 × 2756 / 512 = 322 blocks plus 20 cover about 63 steps, more than the 48 of sixteen
        // repeats, so each run ends on its own.
        run(static_cast<int>(60 * 2756 / 512) + 20);
        EXPECT_EQ(onsets().size(), static_cast<size_t>(3 * repeats));
        EXPECT_EQ(steps.count(), 3 * repeats) << "every sounding step lit its key";
        EXPECT_FALSE(arp.isRunning());
        EXPECT_EQ(stopped.count(), 1);
    }
    arp.set_repeats(piano::ARP_REPEAT_FOREVER);
    out.clear();
    arp.start({"C4", "E4", "G4"});
    // 100 blocks are 51200 frames, over 18 steps, so at least 17 onsets are expected.
    run(100);
    EXPECT_TRUE(arp.isRunning()) << "∞ plays on";
    EXPECT_GE(onsets().size(), 17u);
}

TEST_F(ArpClock, ReleaseStopsOnlyWithoutLatch)
{
    connect(512);
    arp.set_tempo(240, "1/16");
    arp.start({"C4", "E4"});
    run(10);
    arp.release();
    EXPECT_TRUE(arp.isRunning()) << "latched by default";

    arp.set_latch(false);
    // Unlatching while already released stops the arpeggio at once.
    EXPECT_FALSE(arp.isRunning()) << "unlatching after the release lets go";

    arp.start({"C4", "E4"});
    run(10);
    arp.release();
    EXPECT_FALSE(arp.isRunning());
    const size_t stop_at = out.size();
    run(20);
    for (size_t i = stop_at + sound::VoiceMixer::SILENCE_FADE_FRAMES; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);
}

TEST_F(ArpClock, WithoutAnOutputTheTimerPlaysTheSteps)
{
    piano::ArpOutput none;
    // A clock that never answers leaves the arpeggiator on its own timer; schedule fails the test
    // if it is ever called.
    none.clock = [] { return std::optional<std::int64_t>(); };
    none.sample_rate = [] { return FS; };
    none.schedule = [](const std::string&, double, std::int64_t) { ADD_FAILURE(); };
    arp.set_output(std::move(none));
    arp.set_step_ms(250.0);
    arp.start({"C4"});
    // on_clock returns false without a clock, and the timer runs at the 250 ms step.
    EXPECT_FALSE(arp.on_clock());
    EXPECT_EQ(arp.timer()->interval(), 250);
}

}  // namespace
