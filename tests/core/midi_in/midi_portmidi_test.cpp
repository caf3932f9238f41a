/*
 * Runs the piano panel against the machine's own MIDI system. SetUp clears the installed default
 * backend so the panel creates its own, which the first test expects to be a PortMidiBackend, and
 * TearDown restores the earlier one. The recording dialogs catch message boxes so their kind,
 * title and text can be checked.
 */
#include "app/piano/piano_widget.h"
#include "core/midi_in/midi_input_backend.h"
#include "core/midi_in/portmidi_backend.h"

#include "tests/support/recording_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = tonvale::RecordingDialogs::Kind;

// The panel on the real MIDI system of the machine running the tests.
class RealPortMidi : public ::testing::Test {
protected:
    // Installing null returns the backend that was in place; keeping it lets TearDown restore it
    // for the tests that follow.
    void SetUp() override { previous_ = midi_in::install_default_backend(nullptr); }
    void TearDown() override { midi_in::install_default_backend(previous_); }

    tonvale::ScopedRecordingDialogs dialogs;

private:
    std::shared_ptr<midi_in::MidiInputBackend> previous_;
};

TEST_F(RealPortMidi, ListsWithoutCrashingAndClosesCleanly)
{
    piano::PianoWidget panel(3, 4);
    ASSERT_NE(dynamic_cast<midi_in::PortMidiBackend*>(panel.midi_backend().get()), nullptr);
    EXPECT_TRUE(panel.midi_backend()->is_initialised());
    panel.midi_refresh_btn->click();
    panel.show();
    panel.close();
    // Closing the panel is expected to shut the backend down, so the flag goes from true to false
    // across close().
    EXPECT_FALSE(panel.midi_backend()->is_initialised());
}

TEST_F(RealPortMidi, ConnectWithoutInputsSaysSoAndStartsNothing)
{
    piano::PianoWidget panel(3, 4);
    // The no-inputs path can only run where the device list is empty, so machines with inputs skip
    // the test rather than fail it.
    if (panel.midi_combo->count() > 0)
        GTEST_SKIP() << "this machine has MIDI inputs";
    panel.midi_connect_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Information);
    EXPECT_EQ(dialogs->shown[0].title, "MIDI");
    EXPECT_EQ(dialogs->shown[0].text, "No MIDI input devices found.");
    QTest::qWait(120);
    EXPECT_FALSE(panel._midi_connected());
    EXPECT_EQ(panel.midi_status->text(), QStringLiteral("⏺ Not connected"));
}

}  // namespace
