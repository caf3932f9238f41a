/*
 * Tests MidiInputThread with a shared FakeMidiBackend. The thread opens input 0, reads on its own
 * thread, and emits noteOn and noteOff from its note_signals object. Before pushing events,
 * scripting a failure or stopping, each test waits until the backend shows one open stream, which
 * proves the read loop has started.
 */
#include "app/piano/midi_input_thread.h"
#include "tests/support/fake_midi_backend.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using midi_in::FakeMidiBackend;
using midi_in::make_message;
using midi_in::MidiInputThread;
using midi_in::MidiNoteEvent;

std::shared_ptr<FakeMidiBackend> fake_with_one_input()
{
    auto fake = std::make_shared<FakeMidiBackend>();
    fake->set_devices({{"ALSA", "USB Keys", true, false, false}});
    return fake;
}

TEST(MidiInputThread, NotesCrossToTheObjectsThreadInOrder)
{
    auto fake = fake_with_one_input();
    MidiInputThread thread(0, fake);
    QObject receiver;
    std::vector<std::tuple<bool, int, int>> received;
    // Queued connections deliver the signals in the receiver's thread, the test thread here. So
    // received is only touched there, and it fills while qWaitFor spins the event loop.
    QObject::connect(
        thread.note_signals, &MidiNoteEvent::noteOn, &receiver,
        [&](int note, int velocity) { received.emplace_back(true, note, velocity); },
        Qt::QueuedConnection);
    QObject::connect(
        thread.note_signals, &MidiNoteEvent::noteOff, &receiver,
        [&](int note, int velocity) { received.emplace_back(false, note, velocity); },
        Qt::QueuedConnection);
    thread.start();
    ASSERT_TRUE(fake->wait_until([&] { return fake->open_streams() == 1; }, 5s));

    // Four messages give three notes. The controller is dropped, and the zero-velocity note-on on
    // channel 11 arrives as an off.
    fake->push_events({make_message(0x90, 60, 100), make_message(0x9A, 64, 0),
                       make_message(0xB0, 64, 127), make_message(0x8F, 67, 12)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 5000));
    EXPECT_EQ(received, (std::vector<std::tuple<bool, int, int>>{
                            {true, 60, 100}, {false, 64, 0}, {false, 67, 12}}));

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
    EXPECT_EQ(fake->initialise_calls(), 1);
    EXPECT_TRUE(fake->is_initialised());
}

TEST(MidiInputThread, StopWhileOpeningEndsRightAfterTheOpening)
{
    auto fake = fake_with_one_input();
    // Open blocks inside the backend until it is released, so stop() arrives while the thread is
    // still opening.
    fake->hold_open();
    MidiInputThread thread(0, fake);
    thread.start();
    ASSERT_TRUE(fake->wait_for_held_open(5s));
    thread.stop();
    // The thread cannot finish while open is held. After the release it must close the stream it
    // just got without reading from it.
    EXPECT_FALSE(thread.wait(50));
    fake->release_open();
    EXPECT_TRUE(thread.wait(5000));
    EXPECT_EQ(fake->open_calls(), 1);
    EXPECT_EQ(fake->close_calls(), 1);
    EXPECT_TRUE(fake->reads().empty());
}

TEST(MidiInputThread, AnErrorEndsTheThreadAndIsReported)
{
    auto fake = fake_with_one_input();
    MidiInputThread thread(0, fake);
    thread.start();
    ASSERT_TRUE(fake->wait_until([&] { return fake->open_streams() == 1; }, 5s));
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
    EXPECT_EQ(fake->open_streams(), 0);
    EXPECT_EQ(fake->close_calls(), 1);
}

}  // namespace
