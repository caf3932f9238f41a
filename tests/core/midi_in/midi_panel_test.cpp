/*
 * Drives PianoWidget's MIDI panel end to end. A FakeMidiBackend installed as the default backend
 * scripts devices, opens, polls and failures, while a recording engine logs which key names play
 * and with what timestamps. Each test builds the panel with make_panel, then clicks its MIDI
 * buttons or calls its slots. Because connecting starts the reader about 50 ms later on its own
 * thread, tests wait for its effects with QTest::qWaitFor. Dialogs are recorded rather than shown,
 * and stdout log lines are compared exactly.
 */
#include "tests/support/recording_engine.h"

#include "app/piano/midi_input_thread.h"
#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"
#include "core/midi_in/midi_input_backend.h"
#include "core/midi_in/midi_reader.h"
#include "tests/support/fake_midi_backend.h"

#include "app/common/availability.h"
#include "tests/support/recording_dialogs.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using midi_in::FakeMidiBackend;
using midi_in::make_message;
using midi_in::MidiDeviceInfo;
using midi_in::MidiInputThread;
using midi_in_test::recorder;
using piano::PianoWidget;
using Kind = tonvale::RecordingDialogs::Kind;

MidiDeviceInfo input(std::string name, bool opened = false)
{
    return {"ALSA", std::move(name), true, false, opened};
}
// An output-only entry, which the panel must leave out of its list.
MidiDeviceInfo output(std::string name) { return {"ALSA", std::move(name), false, true, false}; }

const QString NOT_CONNECTED = QStringLiteral("⏺ Not connected");
const QString CONNECTED = QStringLiteral("✅ Connected");

class MidiPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Index 0 is an output and index 1 the only input, so the default selection connects to
        // device 1.
        fake->set_devices({output("Through"), input("USB Keys")});
        // install_default_backend returns the backend it replaces, which is kept in previous_ for
        // TearDown.
        previous_ = midi_in::install_default_backend(fake);
    }

    void TearDown() override
    {
        // Destroying the panel first lets it shut down against the fake before the previous
        // backend is put back.
        panel.reset();
        midi_in::install_default_backend(previous_);
    }

    PianoWidget& make_panel(int start_octave = 3, int num_octaves = 4)
    {
        // Replaces any earlier panel, which lets the table test in ConnectRefuses rebuild one per
        // case.
        panel = std::make_unique<PianoWidget>(start_octave, num_octaves);
        return *panel;
    }

    std::vector<QString> listed() const
    {
        std::vector<QString> items;
        for (int k = 0; k < panel->midi_combo->count(); ++k)
            items.push_back(panel->midi_combo->itemText(k));
        return items;
    }

    // Presses "Connect" and waits until the reader has its input open.
    void connect_and_wait()
    {
        panel->midi_connect_btn->click();
        // Opening the stream is the reader thread's work, so this wait covers both the start delay
        // and the open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake->open_streams() == 1; }, 5000));
        ASSERT_EQ(panel->midi_status->text(), CONNECTED);
    }

    // Lets a note through after `messages` and waits for it: the reader keeps order, so
    // everything before it has been handled when it is played.
    void push_and_settle(const std::vector<std::uint32_t>& messages)
    {
        auto all = messages;
        // Velocity 1 keeps it a note-on; velocity 0 would count as a note-off and never be played.
        all.push_back(make_message(0x90, SENTINEL, 1));
        auto& plays = recorder(*panel->engine).plays;
        const size_t before = plays.size();
        fake->push_events(all);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return plays.size() > before && plays.back() == "A#6"; }, 5000));
        // Drops the sentinel so callers see only the plays their own messages caused.
        plays.pop_back();
    }

    std::vector<std::string>& plays() { return recorder(*panel->engine).plays; }

    void expect_disconnected_controls()
    {
        EXPECT_EQ(panel->midi_status->text(), NOT_CONNECTED);
        EXPECT_TRUE(panel->midi_connect_btn->isEnabled());
        EXPECT_FALSE(panel->midi_disconnect_btn->isEnabled());
        EXPECT_FALSE(panel->_midi_connected());
        EXPECT_EQ(panel->_midi_thread(), nullptr);
    }

    static constexpr int SENTINEL = 94;  // A#6, a key no test expects otherwise

    std::shared_ptr<FakeMidiBackend> fake = std::make_shared<FakeMidiBackend>();
    tonvale::ScopedRecordingDialogs dialogs;
    std::unique_ptr<PianoWidget> panel;

private:
    std::shared_ptr<midi_in::MidiInputBackend> previous_;
};

TEST_F(MidiPanel, ListsInputsOnlyWithTheirIndexAndBusyMark)
{
    fake->set_devices({output("Synth Out"), input("Port A"), output("Through"), input("USB Keys"),
                       input("Drum Pad", true)});
    make_panel();
    // Only inputs are listed, labelled with their backend index rather than their position in the
    // combo.
    EXPECT_EQ(listed(), (std::vector<QString>{"1: Port A", "3: USB Keys", "4: Drum Pad (busy)"}));
    // itemData holds that backend index, which is what connecting uses.
    EXPECT_EQ(panel->midi_combo->itemData(1).toInt(), 3);
    EXPECT_EQ(panel->midi_combo->itemData(2).toInt(), 4);
    // Building the panel initialises the backend exactly once to list devices.
    EXPECT_EQ(fake->initialise_calls(), 1);
    EXPECT_TRUE(panel->midi_controls_container->isVisibleTo(panel.get()));
    expect_disconnected_controls();
}

TEST_F(MidiPanel, InitFailureLeavesTheListAsItWas)
{
    make_panel();
    // Terminating first means the refresh has to initialise again, which is where the scripted
    // failure hits.
    fake->terminate();
    fake->fail_initialise("no sequencer");
    fake->set_devices({input("Other")});
    testing::internal::CaptureStdout();
    panel->midi_refresh_btn->click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] init failed: no sequencer\n");
    // The new device list is never read, so the combo still shows what was listed at construction.
    EXPECT_EQ(listed(), (std::vector<QString>{"1: USB Keys"}));
}

TEST_F(MidiPanel, ConnectRefusesWithAMessageAndStartsNothing)
{
    const struct {
        const char* name;
        std::vector<MidiDeviceInfo> listed;
        std::vector<MidiDeviceInfo> at_connect;
        Kind kind;
        QString text;
    } cases[] = {
        {"empty list",
         {output("Through")},
         {output("Through")},
         Kind::Information,
         "No MIDI input devices found."},
        {"no longer an input",
         {input("Keys")},
         {output("Keys")},
         Kind::Warning,
         "Selected device is not an input."},
        {"opened by another app",
         {input("Keys")},
         {input("Keys", true)},
         Kind::Warning,
         "That device is busy (already opened by another app)."},
        {"listed busy",
         {input("Keys", true)},
         {input("Keys", true)},
         Kind::Warning,
         "That device is busy (already opened by another app)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->shown.clear();
        fake->set_devices(c.listed);
        make_panel();
        // The device list changes between listing and connecting, so each case shows that connect
        // checks the device again.
        fake->set_devices(c.at_connect);
        panel->midi_connect_btn->click();
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, c.kind);
        EXPECT_EQ(dialogs->shown[0].title, "MIDI");
        EXPECT_EQ(dialogs->shown[0].text, c.text);
        // This is longer than the start delay, so a reader started by mistake would have opened by
        // now.
        QTest::qWait(120);
        EXPECT_EQ(fake->open_calls(), 0);
        expect_disconnected_controls();
    }
}

TEST_F(MidiPanel, UnreadableDeviceInformationDoesNotStopTheConnection)
{
    make_panel();
    // Device 1 is the selected input. Its info cannot be read, yet connecting still succeeds
    // without a dialog.
    fake->fail_device_info_at(1, "no info");
    connect_and_wait();
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(MidiPanel, ConnectStartsTheReaderFiftyMillisecondsLater)
{
    make_panel();
    panel->midi_connect_btn->click();
    // Right after the click nothing has started; status and thread change only when the delayed
    // start fires.
    EXPECT_EQ(panel->midi_status->text(), NOT_CONNECTED);
    EXPECT_EQ(panel->_midi_thread(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->_midi_connected(); }, 5000));
    EXPECT_EQ(panel->midi_status->text(), CONNECTED);
    EXPECT_FALSE(panel->midi_connect_btn->isEnabled());
    EXPECT_TRUE(panel->midi_disconnect_btn->isEnabled());
    ASSERT_NE(panel->_midi_thread(), nullptr);
    // device_id is the backend index of the selected input, which is 1 here.
    EXPECT_EQ(panel->_midi_thread()->device_id, 1);
    // The reader thread is a child of the panel, which is what findChildren counts in later tests.
    EXPECT_EQ(panel->_midi_thread()->parent(), panel.get());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(MidiPanel, ASecondConnectBeforeTheStartStartsNoSecondReader)
{
    make_panel();
    // Two connect calls inside the delay must collapse into one pending start.
    panel->_connect_midi();
    panel->_connect_midi();
    connect_and_wait();
    QTest::qWait(120);
    EXPECT_EQ(fake->open_calls(), 1);
    // A second MidiInputThread child here would mean a duplicate start.
    EXPECT_EQ(panel->findChildren<MidiInputThread*>().size(), 1);
}

TEST_F(MidiPanel, ConnectWhileConnectedChangesNothing)
{
    make_panel();
    connect_and_wait();
    MidiInputThread* thread = panel->_midi_thread();
    // A connect while a reader is live must keep the same thread and open nothing.
    panel->_connect_midi();
    QTest::qWait(120);
    EXPECT_EQ(panel->_midi_thread(), thread);
    EXPECT_EQ(fake->open_calls(), 1);
    EXPECT_EQ(panel->midi_status->text(), CONNECTED);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(MidiPanel, DiscWhileNotConnectedChangesNothing)
{
    make_panel();
    panel->_disconnect_midi();
    expect_disconnected_controls();
    EXPECT_EQ(fake->close_calls(), 0);
    EXPECT_EQ(fake->terminate_calls(), 0);
}

TEST_F(MidiPanel, DiscStopsTheReaderWhichClosesItsInputOnce)
{
    make_panel();
    connect_and_wait();
    // QPointer becomes null once the thread object is deleted, which is how the test observes
    // cleanup.
    QPointer<MidiInputThread> thread = panel->_midi_thread();
    panel->midi_disconnect_btn->click();
    expect_disconnected_controls();
    // The close is already counted when the click returns, so disconnecting waits for a responsive
    // reader to close its input.
    EXPECT_EQ(fake->close_calls(), 1);
    EXPECT_EQ(fake->open_streams(), 0);
    // The thread object itself is deleted later, after it stops running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 5000));

    connect_and_wait();
    // A fresh connection opens the input again.
    EXPECT_EQ(fake->open_calls(), 2);
}

TEST_F(MidiPanel, ASlowReaderAtDiscIsLeftToEndByItself)
{
    make_panel();
    // Makes the fake's open block until release_open, keeping the reader stuck inside it.
    fake->hold_open();
    panel->midi_connect_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->held_opens() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->_midi_connected(); }, 5000));
    QPointer<MidiInputThread> thread = panel->_midi_thread();

    QElapsedTimer clock;
    clock.start();
    panel->midi_disconnect_btn->click();
    // The click blocks for at least 450 ms on the stuck reader before giving up on it.
    EXPECT_GE(clock.elapsed(), 450);
    // The controls already show disconnected even though the thread is still running.
    expect_disconnected_controls();
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(thread->isRunning());

    // Once the open returns, the reader ends by itself, closing the input once and never reading.
    fake->release_open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 5000));
    EXPECT_EQ(fake->open_calls(), 1);
    EXPECT_EQ(fake->close_calls(), 1);
    EXPECT_TRUE(fake->reads().empty());
    expect_disconnected_controls();
}

TEST_F(MidiPanel, ClosingWaitsForASlowReaderBeforeTerminating)
{
    make_panel();
    panel->show();
    fake->hold_open();
    panel->midi_connect_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->held_opens() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->_midi_connected(); }, 5000));

    // Closing the window while the reader is stuck in open must not terminate the backend yet.
    panel->close();
    expect_disconnected_controls();
    EXPECT_EQ(fake->terminate_calls(), 0);

    fake->release_open();
    // Termination comes only after the released reader has ended, and never with a stream still
    // open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake->terminate_calls() == 1; }, 5000));
    EXPECT_FALSE(fake->terminated_with_open_stream());
    EXPECT_EQ(fake->close_calls(), 1);
}

TEST_F(MidiPanel, ClosingDisconnectsAndTerminates)
{
    make_panel();
    panel->show();
    connect_and_wait();
    // With a responsive reader, closing disconnects and terminates before close() returns.
    panel->close();
    expect_disconnected_controls();
    EXPECT_EQ(fake->close_calls(), 1);
    EXPECT_EQ(fake->terminate_calls(), 1);
    EXPECT_FALSE(fake->is_initialised());
    EXPECT_FALSE(fake->terminated_with_open_stream());
}

TEST_F(MidiPanel, ClosingCancelsAPendingStart)
{
    make_panel();
    panel->show();
    panel->midi_connect_btn->click();
    // Closed inside the 50 ms start delay.
    panel->close();
    QTest::qWait(120);
    // The pending start is cancelled, so nothing opens, yet the backend is still terminated once.
    EXPECT_EQ(fake->open_calls(), 0);
    EXPECT_EQ(fake->terminate_calls(), 1);
    expect_disconnected_controls();
}

TEST_F(MidiPanel, NoteOnsOfEveryChannelPlayAndFlash)
{
    make_panel();
    connect_and_wait();
    std::vector<std::uint32_t> burst;
    std::vector<std::string> expected;
    const char* names[] = {"C4",  "C#4", "D4",  "D#4", "E4", "F4",  "F#4", "G4",
                           "G#4", "A4",  "A#4", "B4",  "C5", "C#5", "D5",  "D#5"};
    for (int channel = 0; channel < 16; ++channel) {
        // Status 0x90 ORed with the channel gives a note-on on each of the 16 channels, starting
        // at note 60 (C4) and rising one semitone per channel.
        burst.push_back(make_message(0x90 | channel, 60 + channel, 100));
        expected.push_back(names[channel]);
    }
    push_and_settle(burst);
    EXPECT_EQ(plays(), expected);
    for (const char* name : names) {
        const piano::PianoKey* key = panel->key_map().at(name);
        // _base_style is the key's unlit style, so any other stylesheet means the key is
        // highlighted.
        EXPECT_NE(key->styleSheet(), key->_base_style) << name;
    }
}

TEST_F(MidiPanel, NoteOffsSilentNoteOnsAndControllersPlayNothing)
{
    make_panel();
    connect_and_wait();
    // These are velocity-0 note-ons and note-offs on several channels, then control change, pitch
    // bend, channel pressure and program change. None of them may play a key.
    push_and_settle({make_message(0x90, 60, 0), make_message(0x9C, 62, 0),
                     make_message(0x80, 64, 64), make_message(0x8F, 65, 0),
                     make_message(0xB0, 64, 127), make_message(0xB5, 1, 60),
                     make_message(0xE0, 0, 127), make_message(0xEF, 127, 0),
                     make_message(0xD0, 80, 0), make_message(0xC0, 3, 0)});
    EXPECT_TRUE(plays().empty());
    // C4 received note messages here but must not have lit.
    EXPECT_EQ(panel->key_map().at("C4")->styleSheet(), panel->key_map().at("C4")->_base_style);
}

TEST_F(MidiPanel, TwentyWaitingNotesAreHandledInPassesOfSixteenAndFour)
{
    make_panel();
    connect_and_wait();
    std::vector<std::uint32_t> burst;
    for (int k = 0; k < 20; ++k)
        burst.push_back(make_message(0x90 | (k % 16), 50 + k, 90));
    fake->push_events(burst);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plays().size() == 20; }, 5000));
    const auto reads = fake->reads();
    // The reader asks for up to 16 messages per pass, so the first pass takes 16 and the second
    // the remaining 4.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].requested, 16);
    EXPECT_EQ(reads[0].returned, 16);
    EXPECT_EQ(reads[1].requested, 16);
    EXPECT_EQ(reads[1].returned, 4);
    // Note 50 is D3 and note 69 is A4, so plays keep arrival order across both passes.
    EXPECT_EQ(plays().front(), "D3");
    EXPECT_EQ(plays().back(), "A4");
}

TEST_F(MidiPanel, TwoNotesAtOnceHighlightTwoKeysFor140Milliseconds)
{
    make_panel();
    connect_and_wait();
    // Probes started with each note's play run in deadline order with the key's own restore
    // timer, so they see the highlight just before and just after 140 ms.
    std::map<std::string, bool> lit_at_start, lit_at_130, lit_at_141;
    auto lit = [&](const std::string& name) {
        const piano::PianoKey* key = panel->key_map().at(name);
        return key->styleSheet() != key->_base_style;
    };
    // on_play runs as each note plays, so the probes are timed from that moment.
    recorder(*panel->engine).on_play = [&](const std::string& name) {
        lit_at_start[name] = lit(name);
        // Qt::PreciseTimer keeps the probes to millisecond accuracy around the 140 ms edge.
        QTimer::singleShot(130, Qt::PreciseTimer, panel.get(),
                           [&, name] { lit_at_130[name] = lit(name); });
        QTimer::singleShot(141, Qt::PreciseTimer, panel.get(),
                           [&, name] { lit_at_141[name] = lit(name); });
    };
    fake->push_events({make_message(0x90, 60, 100), make_message(0x91, 64, 90)});
    // Once the 141 ms map holds both keys, every probe has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lit_at_141.size() == 2; }, 5000));
    // Cleared because the hook captures local maps by reference, which must not be written after
    // the test returns.
    recorder(*panel->engine).on_play = nullptr;

    EXPECT_EQ(plays(), (std::vector<std::string>{"C4", "E4"}));
    const std::map<std::string, bool> both_lit{{"C4", true}, {"E4", true}};
    const std::map<std::string, bool> both_dark{{"C4", false}, {"E4", false}};
    EXPECT_EQ(lit_at_start, both_lit);
    EXPECT_EQ(lit_at_130, both_lit);
    EXPECT_EQ(lit_at_141, both_dark);
}

TEST_F(MidiPanel, NotesReachTheEngineWithTheTimeTheyCame)
{
    make_panel();
    connect_and_wait();
    // A burst 10 ms apart read in one pass: each keeps its own stamp (milliseconds on the
    // steady clock); a note without one gets the time it was read.
    const auto now_ms = midi_in::reader_clock_ns() / 1'000'000;
    // Stamps are int32 milliseconds; for example, stamp(30) is 30 ms before now_ms.
    const auto stamp = [&](long long ago) { return static_cast<std::int32_t>(now_ms - ago); };
    fake->push_timed_events({{make_message(0x90, 60, 100), stamp(30)},
                             {make_message(0x90, 64, 100), stamp(20)},
                             {make_message(0x90, 67, 100), stamp(10)},
                             {make_message(0x90, 72, 100), 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return plays().size() == 4; }, 5000));
    const auto& times = recorder(*panel->engine).times;
    ASSERT_EQ(times.size(), 4u);
    // Engine times are in nanoseconds, so 10'000'000 ns is the 10 ms between stamps, preserved
    // even though all four arrive in one read.
    EXPECT_EQ(times[1] - times[0], 10'000'000);
    EXPECT_EQ(times[2] - times[1], 10'000'000);
    // The unstamped note gets its read time, which cannot be earlier than now_ms.
    EXPECT_GE(times[3], now_ms * 1'000'000) << "read after the burst was pushed";
    EXPECT_TRUE(panel->midi_controls_container->toolTip().contains(QStringLiteral("audio block")))
        << "the panel says how late a note sounds";
}

TEST_F(MidiPanel, NotesOutsideTheVisibleKeysPlayTheirMappedKey)
{
    make_panel();  // C3 to B6, MIDI 48 to 95
    connect_and_wait();
    // Notes 30, 25, 24, 100, 127 and 0, all outside C3 to B6.
    push_and_settle({make_message(0x90, 30, 100), make_message(0x90, 25, 100),
                     make_message(0x90, 24, 100), make_message(0x90, 100, 100),
                     make_message(0x90, 127, 100), make_message(0x90, 0, 100)});
    // Only three of the six notes sound, in arrival order; the others are dropped rather than
    // mapped.
    EXPECT_EQ(plays(), (std::vector<std::string>{"C3", "C3", "B6"}));
    const piano::PianoKey* c3 = panel->key_map().at("C3");
    EXPECT_NE(c3->styleSheet(), c3->_base_style);
}

TEST_F(MidiPanel, ANoteFollowsTheCurrentRange)
{
    make_panel(3, 1);  // C3 to B3
    connect_and_wait();
    // The range is widened after connecting, and a note is mapped using the range in force when it
    // arrives.
    panel->num_oct_spin->setValue(2);  // now up to B4
    // Note 71 is B4, outside the original one-octave range.
    fake->push_events({make_message(0x90, 71, 100)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return plays().size() == 1; }, 5000));
    EXPECT_EQ(plays(), (std::vector<std::string>{"B4"}));
}

TEST_F(MidiPanel, AReaderErrorShowsTheConnectionAsGone)
{
    make_panel();
    connect_and_wait();
    testing::internal::CaptureStdout();
    // From here on, the reader's polling fails with this message.
    fake->fail_poll("device unplugged");
    const bool ended = QTest::qWaitFor([&] { return !panel->_midi_connected(); }, 5000);
    // The error is logged, not shown in a dialog.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] Error: device unplugged\n");
    ASSERT_TRUE(ended);
    expect_disconnected_controls();
    // A failed poll still closes the opened input once.
    EXPECT_EQ(fake->close_calls(), 1);
    EXPECT_TRUE(dialogs->shown.empty());

    // Clearing the failure lets a new connect open the device a second time.
    fake->fail_poll(std::nullopt);
    connect_and_wait();
    EXPECT_EQ(fake->open_calls(), 2);
}

TEST_F(MidiPanel, AnInputThatCannotBeOpenedEndsTheConnection)
{
    make_panel();
    // The reader's open fails, so it ends with nothing to close.
    fake->fail_open("Device busy");
    testing::internal::CaptureStdout();
    panel->midi_connect_btn->click();
    const bool ended = QTest::qWaitFor(
        [&] { return fake->open_calls() == 1 && panel->findChildren<MidiInputThread*>().empty(); },
        5000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] Error: Device busy\n");
    ASSERT_TRUE(ended);
    expect_disconnected_controls();
    EXPECT_EQ(fake->close_calls(), 0);
}

TEST_F(MidiPanel, AReaderThatCannotBeCreatedShowsTheCriticalBox)
{
    make_panel();
    // The factory throws, so no reader is created; install_midi_input_thread_factory returns the
    // factory it replaces.
    auto previous = midi_in::install_midi_input_thread_factory(
        [](int, std::shared_ptr<midi_in::MidiInputBackend>, QObject*) -> MidiInputThread* {
            throw midi_in::MidiError("out of threads");
        });
    panel->midi_connect_btn->click();
    const bool shown = QTest::qWaitFor([&] { return !dialogs->shown.empty(); }, 5000);
    // Restored before the ASSERTs, which would return early and leave the throwing factory in
    // place for later tests.
    midi_in::install_midi_input_thread_factory(previous);
    ASSERT_TRUE(shown);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Critical);
    EXPECT_EQ(dialogs->shown[0].title, "MIDI Error");
    EXPECT_EQ(
        dialogs->shown[0].text,
        "Could not open MIDI input:\nout of threads\nClose other apps using MIDI and try again.");
    expect_disconnected_controls();

    // With the normal factory back, connecting works again.
    connect_and_wait();
}

TEST_F(MidiPanel, WithoutTheMidiLayerTheControlsAreHiddenAndInert)
{
    // Turns the MIDI flag off for this test only, before the panel is built.
    tonvale::ScopedFlag off(tonvale::HAS_MIDI_INPUT, false);
    make_panel();
    EXPECT_FALSE(panel->midi_controls_container->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->midi_combo->count(), 0);
    panel->_connect_midi();
    // A note-on delivered straight to the slot is ignored as well.
    panel->_on_midi_note_on(60, 100);
    QTest::qWait(120);
    // The backend is never initialised, so no listing took place either.
    EXPECT_EQ(fake->initialise_calls(), 0);
    EXPECT_EQ(fake->open_calls(), 0);
    EXPECT_TRUE(plays().empty());
    EXPECT_TRUE(dialogs->shown.empty());
}

}  // namespace
