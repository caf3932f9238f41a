/*
 * Tests MidiInputThread against FakeMidiBackend, whose device list, incoming messages, blocked
 * opens and poll failures the tests control. Each test starts the thread on device index 0 and
 * waits on the fake until a stream is open. It then checks what arrives through the noteOn and
 * noteOff signals of note_signals. It also checks that stopping, a poll error and destruction each
 * end the thread with exactly one close call.
 */
#include "piano_widget/midi_in/fake_midi_backend.h"
#include "piano_widget/midi_in/midi_input_thread.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using midi_in::FakeMidiBackend;
using midi_in::make_message;
using midi_in::MidiInputThread;
using midi_in::MidiNoteEvent;

std::shared_ptr<FakeMidiBackend> fake_with_one_input()
{
    auto fake = std::make_shared<FakeMidiBackend>();
    // A single device entry, so index 0 given to the thread names it.
    fake->set_devices({{"ALSA", "USB Keys", true, false, false}});
    return fake;
}

TEST(MidiInputThread, NotesCrossToTheObjectsThreadInOrder)
{
    auto fake = fake_with_one_input();
    MidiInputThread thread(0, fake);
    QSignalSpy on(thread.note_signals, &MidiNoteEvent::noteOn);
    QSignalSpy off(thread.note_signals, &MidiNoteEvent::noteOff);
    thread.start();
    // Waiting for the open stream means the events pushed next are read by the running thread.
    ASSERT_TRUE(fake->wait_until([&] { return fake->open_streams() == 1; }, 5s));

    // 0x90 with velocity 100 becomes noteOn, 0x9A with velocity 0 becomes noteOff, 0xB0 (a control
    // change) produces neither signal, and 0x8F becomes noteOff keeping its velocity 12.
    fake->push_events({make_message(0x90, 60, 100), make_message(0x9A, 64, 0),
                       make_message(0xB0, 64, 127), make_message(0x8F, 67, 12)});
    // qWaitFor runs the event loop, which lets the signals emitted from the input thread reach the
    // spies.
    ASSERT_TRUE(QTest::qWaitFor([&] { return on.size() == 1 && off.size() == 2; }, 5000));
    EXPECT_EQ(on.at(0), (QList<QVariant>{60, 100}));
    EXPECT_EQ(off.at(0), (QList<QVariant>{64, 0}));
    EXPECT_EQ(off.at(1), (QList<QVariant>{67, 12}));

    thread.stop();
    EXPECT_TRUE(thread.wait(5000));
    EXPECT_FALSE(thread.ended_with_error());
    EXPECT_EQ(fake->close_calls(), 1);
}

TEST(MidiInputThread, InitialisesTheSystemWhenItFindsItDown)
{
    auto fake = fake_with_one_input();
    MidiInputThread thread(0, fake);
    thread.start();
    ASSERT_TRUE(fake->wait_until([&] { return fake->open_streams() == 1; }, 5s));
    thread.stop();
    thread.wait();
    // The fake starts with the system not initialised, so the thread must call initialise exactly
    // once before opening.
    EXPECT_EQ(fake->initialise_calls(), 1);
    EXPECT_TRUE(fake->is_initialised());
}

TEST(MidiInputThread, StopWhileOpeningEndsRightAfterTheOpening)
{
    auto fake = fake_with_one_input();
    fake->hold_open();
    MidiInputThread thread(0, fake);
    thread.start();
    ASSERT_TRUE(fake->wait_for_held_open(5s));
    thread.stop();
    // While the open is held, stop cannot end the thread, so the 50 ms wait times out.
    EXPECT_FALSE(thread.wait(50));
    fake->release_open();
    EXPECT_TRUE(thread.wait(5000));
    EXPECT_EQ(fake->open_calls(), 1);
    EXPECT_EQ(fake->close_calls(), 1);
    // A stop that came during the open means no read happens once the open returns.
    EXPECT_TRUE(fake->reads().empty());
}

TEST(MidiInputThread, AnErrorEndsTheThreadAndIsReported)
{
    auto fake = fake_with_one_input();
    MidiInputThread thread(0, fake);
    thread.start();
    ASSERT_TRUE(fake->wait_until([&] { return fake->open_streams() == 1; }, 5s));
    // A failing poll ends the thread by itself, with no stop call, and still closes the stream.
    fake->fail_poll("device unplugged");
    EXPECT_TRUE(thread.wait(5000));
    EXPECT_TRUE(thread.ended_with_error());
    EXPECT_EQ(fake->close_calls(), 1);
}

TEST(MidiInputThread, DestroyingARunningThreadStopsItFirst)
{
    auto fake = fake_with_one_input();
    {
        MidiInputThread thread(0, fake);
        thread.start();
        ASSERT_TRUE(fake->wait_until([&] { return fake->open_streams() == 1; }, 5s));
    }
    // Leaving the scope destroys the running thread, and by then its stream has been closed once.
    EXPECT_EQ(fake->open_streams(), 0);
    EXPECT_EQ(fake->close_calls(), 1);
}

}  // namespace
