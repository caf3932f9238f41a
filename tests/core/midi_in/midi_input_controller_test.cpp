/*
 * Tests MidiInputController against a scripted FakeMidiBackend. The tests cover listing devices
 * (name cleanup, busy marks, enumeration and init failures) and connecting a reader that starts
 * after a delay. They also cover relaying note messages as noteOn and noteOff signals, and
 * disconnecting or shutting down. The fixture hands the fake to the controller in SetUp and calls
 * shutdown in TearDown. Log lines written to stdout are captured and compared exactly.
 */
#include "app/piano/midi_input_controller.h"
#include "app/piano/midi_input_thread.h"
#include "tests/support/fake_midi_backend.h"

#include "app/common/availability.h"
#include "tests/support/recording_dialogs.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using midi_in::FakeMidiBackend;
using midi_in::make_message;
using midi_in::MidiDeviceInfo;
using piano::MidiInputController;
using piano::MidiInputDevice;

MidiDeviceInfo input(std::string name, bool opened = false)
{
    // The last flag marks the device as already opened elsewhere, which the listing shows as
    // "(busy)".
    return {"ALSA", std::move(name), true, false, opened};
}

std::vector<QString> texts_of(const std::vector<MidiInputDevice>& devices)
{
    std::vector<QString> texts;
    for (const MidiInputDevice& d : devices)
        texts.push_back(d.text);
    return texts;
}

// A controller on a host widget, reading a scripted MIDI system.
class MidiController : public ::testing::Test {
protected:
    void SetUp() override { controller.set_backend(fake); }
    void TearDown() override { controller.shutdown(); }

    // Keeps the MIDI input flag on for the fixture's lifetime, so the controller treats MIDI input
    // as present.
    tonvale::ScopedFlag midi{tonvale::HAS_MIDI_INPUT, true};
    // Records message boxes instead of showing them, so tests can inspect dialogs->shown.
    tonvale::ScopedRecordingDialogs dialogs;
    std::shared_ptr<FakeMidiBackend> fake = std::make_shared<FakeMidiBackend>();
    QWidget host;
    MidiInputController controller{&host};
};

TEST_F(MidiController, NamesLoseTheirInvalidBytes)
{
    fake->set_devices({input("USB\xff Keys\xc3"), input("Caf\xc3\xa9", true)});
    const auto devices = controller.list_devices();
    ASSERT_TRUE(devices);
    EXPECT_EQ(texts_of(*devices),
              (std::vector<QString>{"0: USB Keys", QStringLiteral("1: Café (busy)")}));
    // index is the backend's device index carried alongside the display text.
    EXPECT_EQ((*devices)[1].index, 1);
}

TEST_F(MidiController, EnumerationFailureKeepsTheDevicesListedBeforeIt)
{
    fake->set_devices({input("A"), input("B"), input("C"), input("D")});
    // Enumeration stops at the failing index, so the listing keeps only devices 0 and 1.
    fake->fail_device_info_at(2, "device vanished");
    testing::internal::CaptureStdout();
    const auto devices = controller.list_devices();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] enumerate failed: device vanished\n");
    ASSERT_TRUE(devices);
    EXPECT_EQ(texts_of(*devices), (std::vector<QString>{"0: A", "1: B"}));
}

TEST_F(MidiController, InitFailureGivesNoList)
{
    fake->fail_initialise("no sequencer");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(controller.list_devices());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] init failed: no sequencer\n");
}

TEST_F(MidiController, ConnectsRelaysNotesAndDisconnects)
{
    fake->set_devices({input("USB Keys")});
    QSignalSpy changed(&controller, &MidiInputController::connectionChanged);
    QSignalSpy on(&controller, &MidiInputController::noteOn);
    QSignalSpy off(&controller, &MidiInputController::noteOff);

    controller.connect_device(0);
    EXPECT_FALSE(controller.isConnected()) << "the reader starts 50 ms later";
    // Waiting for an open stream covers both the start delay and the reader's open on its own
    // thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->open_streams() == 1; }, 5000));
    // connectionChanged carries the connected flag and the status text.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed[0][0].toBool());
    EXPECT_EQ(changed[0][1].toString(), QStringLiteral("✅ Connected"));
    ASSERT_NE(controller.reader(), nullptr);
    // The reader is a child of the host widget.
    EXPECT_EQ(controller.reader()->parent(), &host);

    // These are a channel 3 note-on, a note-on with velocity 0 and a note-off. By MIDI convention
    // the velocity-0 note-on counts as a note-off, so one on and two offs arrive.
    fake->push_events(
        {make_message(0x93, 60, 100), make_message(0x90, 62, 0), make_message(0x80, 64, 30)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return off.count() == 2; }, 5000));
    ASSERT_EQ(on.count(), 1);
    EXPECT_EQ(on[0][0].toInt(), 60);
    EXPECT_EQ(on[0][1].toInt(), 100);
    EXPECT_EQ(off[0][0].toInt(), 62);
    EXPECT_EQ(off[1][1].toInt(), 30);

    controller.disconnect();
    EXPECT_FALSE(controller.isConnected());
    // Disconnecting clears the reader and emits the change at once, while closing the stream
    // completes later.
    EXPECT_EQ(controller.reader(), nullptr);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed[1][0].toBool());
    EXPECT_EQ(changed[1][1].toString(), QStringLiteral("⏺ Not connected"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake->close_calls() == 1; }, 5000));
}

TEST_F(MidiController, NoDeviceToChooseIsReported)
{
    controller.connect_device(std::nullopt);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, "No MIDI input devices found.");
    // Waits past the start delay, so a mistakenly scheduled reader would have tried to open by
    // now.
    QTest::qWait(80);
    EXPECT_EQ(fake->open_calls(), 0);
}

TEST_F(MidiController, ShutdownTerminatesOnlyAfterTheLastReaderEnded)
{
    fake->set_devices({input("USB Keys")});
    controller.list_devices();
    controller.connect_device(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isConnected(); }, 5000));
    controller.shutdown();
    EXPECT_FALSE(controller.isConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->terminate_calls() == 1; }, 5000));
    // The backend must not be terminated while a stream is still open.
    EXPECT_FALSE(fake->terminated_with_open_stream());
}

}  // namespace
