/*
 * Tests the MIDI reader's helper functions and its read loop against a FakeMidiBackend.
 * decode_note_message turns a packed message into a note on or off, or into nothing, and
 * drop_invalid_utf8 cleans device names. The ReaderLoop fixture runs run_reader on the test
 * thread, where the pause callback counts passes and clears the running flag to end the loop. The
 * backend records each initialise, open, read and close, and can be scripted to fail any of them,
 * so tests check call counts and what reached the sink.
 */
#include "core/midi_in/midi_input_backend.h"
#include "core/midi_in/midi_reader.h"
#include "tests/support/fake_midi_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using midi_in::FakeMidiBackend;
using midi_in::make_message;

// One note as a sink received it; the defaulted equality lets whole vectors of notes be compared
// in one expectation.
struct Received {
    bool on;
    int note;
    int velocity;
    bool operator==(const Received&) const = default;
};

// Records every untimed note call in arrival order.
class RecordingSink final : public midi_in::NoteSink {
public:
    void note_on(int note, int velocity) override { notes.push_back({true, note, velocity}); }
    void note_off(int note, int velocity) override { notes.push_back({false, note, velocity}); }
    std::vector<Received> notes;
};

std::vector<midi_in::MidiDeviceInfo> one_input()
{
    // A one-entry device list; the reader is always given index 0, which refers to this entry.
    return {{"ALSA", "USB Keys", true, false, false}};
}

TEST(NoteDecoding, NoteOnAndOffOnEveryChannel)
{
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        // OR-ing the channel into 0x90 builds a note-on status for channels 0 to 15, for example
        // 0x95 for channel 5.
        const auto on = midi_in::decode_note_message(make_message(0x90 | channel, 60, 100));
        ASSERT_TRUE(on);
        EXPECT_TRUE(on->on);
        EXPECT_EQ(on->note, 60);
        EXPECT_EQ(on->velocity, 100);

        // A note-on with velocity 0 is expected to decode as a note-off that keeps the zero
        // velocity.
        const auto silent = midi_in::decode_note_message(make_message(0x90 | channel, 61, 0));
        ASSERT_TRUE(silent);
        EXPECT_FALSE(silent->on);
        EXPECT_EQ(silent->note, 61);
        EXPECT_EQ(silent->velocity, 0);

        const auto off = midi_in::decode_note_message(make_message(0x80 | channel, 62, 64));
        ASSERT_TRUE(off);
        EXPECT_FALSE(off->on);
        EXPECT_EQ(off->note, 62);
        EXPECT_EQ(off->velocity, 64);
    }
}

TEST(NoteDecoding, EveryOtherMessageIsIgnored)
{
    // Controllers, pitch bend, aftertouch, program change, pressure and system messages must all
    // decode to nothing, whatever their channel.
    const std::vector<std::uint32_t> others = {
        make_message(0xB0, 64, 127),   // sustain pedal
        make_message(0xBF, 1, 20),     // modulation, channel 16
        make_message(0xE0, 0, 64),     // pitch bend centre
        make_message(0xE5, 127, 127),  // pitch bend up
        make_message(0xA0, 60, 50),    // poly aftertouch
        make_message(0xC3, 5, 0),      // program change
        make_message(0xD0, 70, 0),     // channel pressure
        make_message(0xF0, 0x7E, 0),   // sysex start
        make_message(0xF8, 0, 0),      // clock
        make_message(0xFE, 0, 0),      // active sensing
    };
    for (std::uint32_t message : others) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(midi_in::decode_note_message(message));
    }
}

// Valid multi-byte sequences pass through unchanged. Stray bytes, cut-off sequences, overlong
// forms, surrogates and code points above the Unicode range are removed, and the text around them
// is kept.
TEST(DeviceNames, InvalidUtf8BytesAreDropped)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"USB Keys", "USB Keys"},
        {"Caf\xc3\xa9 Keys", "Caf\xc3\xa9 Keys"},
        {"\xf0\x9f\x8e\xb9 Piano", "\xf0\x9f\x8e\xb9 Piano"},
        {"Bad\xff\xfe Name", "Bad Name"},
        {"Lone\x80\xbf", "Lone"},
        {"Cut\xe2\x82", "Cut"},
        {"Cut\xe2\x82 off", "Cut off"},
        {"Overlong\xc0\xaf", "Overlong"},
        {"Surrogate\xed\xa0\x80", "Surrogate"},
        {"TooHigh\xf4\x90\x80\x80", "TooHigh"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(midi_in::drop_invalid_utf8(c.bytes), c.text);
    }
}

class ReaderLoop : public ::testing::Test {
protected:
    void SetUp() override { backend.set_devices(one_input()); }

    // Runs the reader on this thread; the pause after pass n calls between_passes(n) and
    // ends the loop after `passes` passes.
    bool run(int passes, const std::function<void(int)>& between_passes = {})
    {
        int done = 0;
        running = true;
        // inp is passed by reference, so after a run a test can check that no stream was left in
        // it.
        return midi_in::run_reader(
            backend, 0, running, sink,
            [&] {
                ++done;
                if (between_passes)
                    between_passes(done);
                if (done >= passes)
                    running = false;
            },
            inp);
    }

    FakeMidiBackend backend;
    RecordingSink sink;
    // This is the loop's stop flag. run sets it before each run, and the pause callback clears it
    // once the pass count is reached.
    std::atomic<bool> running{true};
    std::unique_ptr<midi_in::MidiInputStream> inp;
};

TEST_F(ReaderLoop, TwentyWaitingEventsAreReadSixteenThenFour)
{
    std::vector<std::uint32_t> burst;
    for (int k = 0; k < 20; ++k)
        burst.push_back(make_message(0x90, 40 + k, 90));
    backend.push_events(burst);

    // Three passes over 20 waiting events. Pass 1 asks for 16 and gets 16, and pass 2 asks for 16
    // and gets the last 4. Pass 3 finds nothing waiting, so no third read is recorded.
    EXPECT_TRUE(run(3));

    const auto reads = backend.reads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].requested, 16);
    EXPECT_EQ(reads[0].returned, 16);
    EXPECT_EQ(reads[1].requested, 16);
    EXPECT_EQ(reads[1].returned, 4);
    ASSERT_EQ(sink.notes.size(), 20u);
    EXPECT_EQ(sink.notes.front(), (Received{true, 40, 90}));
    EXPECT_EQ(sink.notes.back(), (Received{true, 59, 90}));
}

TEST_F(ReaderLoop, PassesOnlyNotesInArrivalOrder)
{
    // These are notes on channels 3, 15 and 5, mixed with a controller and a pitch bend. Only the
    // three notes reach the sink, in order, and the zero-velocity note-on arrives as an off.
    backend.push_events({make_message(0x93, 60, 100), make_message(0xB0, 7, 100),
                         make_message(0x9F, 62, 0), make_message(0xE0, 0, 64),
                         make_message(0x85, 64, 30)});
    EXPECT_TRUE(run(1));
    EXPECT_EQ(sink.notes,
              (std::vector<Received>{{true, 60, 100}, {false, 62, 0}, {false, 64, 30}}));
}

TEST_F(ReaderLoop, InitialisesOnlyWhenNeededAndClosesOnceOnStop)
{
    // The first run initialises the backend once. The second run finds it already initialised, so
    // only the close count grows.
    EXPECT_TRUE(run(2));
    EXPECT_EQ(backend.initialise_calls(), 1);
    EXPECT_EQ(backend.close_calls(), 1);
    EXPECT_EQ(backend.open_streams(), 0);
    EXPECT_FALSE(inp);

    EXPECT_TRUE(run(1));
    EXPECT_EQ(backend.initialise_calls(), 1);
    EXPECT_EQ(backend.close_calls(), 2);
}

TEST_F(ReaderLoop, StopBeforeTheLoopStillClosesTheOpenedInput)
{
    // With the flag cleared in advance no pass runs. The input is still opened once and closed
    // once, and nothing is read.
    running = false;
    EXPECT_TRUE(midi_in::run_reader(
        backend, 0, running, sink, [] {}, inp));
    EXPECT_EQ(backend.open_calls(), 1);
    EXPECT_EQ(backend.close_calls(), 1);
    EXPECT_TRUE(backend.reads().empty());
}

TEST_F(ReaderLoop, ErrorsPrintTheirLineAndCloseWhatWasOpened)
{
    // Each case fails one step with the same message. closes is the expected number of close
    // calls: none when initialise or open fails, one once a stream is open.
    const struct {
        const char* name;
        std::function<void(FakeMidiBackend&)> script;
        int closes;
    } cases[] = {
        {"initialise", [](FakeMidiBackend& b) { b.fail_initialise("no sequencer"); }, 0},
        {"open", [](FakeMidiBackend& b) { b.fail_open("no sequencer"); }, 0},
        {"poll", [](FakeMidiBackend& b) { b.fail_poll("no sequencer"); }, 1},
        {"read",
         [](FakeMidiBackend& b) {
             b.fail_read("no sequencer");
             // A waiting event makes the loop actually call read, so the scripted read failure is
             // reached.
             b.push_events({make_message(0x90, 60, 1)});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMidiBackend fresh;
        fresh.set_devices(one_input());
        c.script(fresh);
        std::atomic<bool> keep_running{true};
        int passes = 0;
        testing::internal::CaptureStdout();
        const bool ok = midi_in::run_reader(
            fresh, 0, keep_running, sink,
            [&] {
                // This caps a case that never stops. Every case expects zero passes, because the
                // error ends the loop before the first pause.
                if (++passes > 100)
                    keep_running = false;
            },
            inp);
        // The error is printed to stdout as one line with a fixed prefix.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] Error: no sequencer\n");
        EXPECT_FALSE(ok);
        EXPECT_EQ(passes, 0);
        EXPECT_EQ(fresh.close_calls(), c.closes);
        EXPECT_EQ(fresh.open_streams(), 0);
    }
}

TEST_F(ReaderLoop, AFailingCloseIsIgnored)
{
    // A failing close is neither printed nor turned into a failed run.
    backend.fail_close("already gone");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(backend.close_calls(), 1);
}

TEST_F(ReaderLoop, EventsArrivingBetweenPassesAreReadInTheNextPass)
{
    // The event pushed during the pause after pass 1 is read in pass 2. Passes 1 and 3 find
    // nothing, so exactly one read is recorded.
    EXPECT_TRUE(run(3, [&](int pass) {
        if (pass == 1)
            backend.push_events({make_message(0x90, 72, 80)});
    }));
    EXPECT_EQ(sink.notes, (std::vector<Received>{{true, 72, 80}}));
    const auto reads = backend.reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].returned, 1);
}

struct TimedNote {
    bool on;
    int note;
    std::int64_t time_ns;
    bool operator==(const TimedNote&) const = default;
};

// Only the timed callbacks are accepted, and any untimed call fails the test. This shows the
// reader passes a time with each note.
class TimedSink final : public midi_in::NoteSink {
public:
    void note_on(int, int) override { ADD_FAILURE() << "untimed note-on"; }
    void note_off(int, int) override { ADD_FAILURE() << "untimed note-off"; }
    void note_on_at(int note, int, std::int64_t time_ns) override
    {
        notes.push_back({true, note, time_ns});
    }
    void note_off_at(int note, int, std::int64_t time_ns) override
    {
        notes.push_back({false, note, time_ns});
    }
    std::vector<TimedNote> notes;
};

// Nanoseconds per millisecond.
constexpr std::int64_t MS = 1'000'000;

TEST(EventTime, TheDeviceStampWinsWhenItCanBeTrusted)
{
    // Read at 10 000 000.5 ms on the steady clock.
    const std::int64_t read_ns = 10'000'000 * MS + MS / 2;
    struct Case {
        const char* what;
        std::int32_t stamp_ms;
        std::int64_t expected_ns;
    };
    // A stamp of 0 means there is none, so the read time is used. A stamp 30 ms before the read,
    // or inside the read's millisecond, is converted to nanoseconds. A stamp after the read or a
    // minute before it is taken as another clock's, so the read time is used.
    const Case cases[] = {
        {"no stamp", 0, read_ns},
        {"stamped 30 ms before the read", 9'999'970, 9'999'970 * MS},
        {"stamped in the read's millisecond", 10'000'000, 10'000'000 * MS},
        {"stamped after the read: another clock", 10'000'005, read_ns},
        {"stamped a minute before: another clock", 9'940'000, read_ns},
    };
    for (const Case& c : cases)
        EXPECT_EQ(midi_in::event_time_ns(c.stamp_ms, read_ns), c.expected_ns) << c.what;

    // 32-bit stamps wrap: read just past the wrap, stamped 3 ms before it.
    const std::int64_t wrapped_read_ms = (std::int64_t{1} << 32) + 2;
    // The read is at 2^32 + 2 ms; minus 5 gives 2^32 - 3, which truncates to a 32-bit stamp of -3.
    // The expected time is (2^32 - 3) ms, so the stamp must be unwrapped against the read time.
    const auto stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapped_read_ms - 5));
    EXPECT_EQ(midi_in::event_time_ns(stamp, wrapped_read_ms * MS), (wrapped_read_ms - 5) * MS);
}

TEST(EventTime, NotesReadTogetherKeepTheirOwnTimes)
{
    FakeMidiBackend backend;
    backend.set_devices(one_input());
    auto stream = backend.open_input(0, 64);
    // A burst 10 ms apart, read in one pass 50 ms after the first; then one without a stamp.
    backend.push_timed_events({{make_message(0x90, 60, 100), 1000},
                               {make_message(0x91, 64, 90), 1010},
                               {make_message(0xB0, 1, 2), 1015},
                               {make_message(0x80, 60, 0), 1020}});
    TimedSink sink;
    // The clock callback supplies a read time of 1050 ms. The return value counts all four events
    // read, including the controller that gives no note.
    EXPECT_EQ(midi_in::read_waiting_events(*stream, sink, [] { return 1050 * MS; }), 4);
    backend.push_events({make_message(0x90, 67, 80)});
    // This event has no stamp, so it takes this read's 1100 ms time.
    midi_in::read_waiting_events(*stream, sink, [] { return 1100 * MS; });
    EXPECT_EQ(sink.notes, (std::vector<TimedNote>{{true, 60, 1000 * MS},
                                                  {true, 64, 1010 * MS},
                                                  {false, 60, 1020 * MS},
                                                  {true, 67, 1100 * MS}}));
}

}  // namespace
