/*
 * Tests the Arpeggiator object on its own: its start and stop signals, each step's values through
 * stepPlayed, how a new step length retimes a running step, real timer playback, and
 * build_sequence's octave expansion and pattern ordering. Signals are counted with QSignalSpy; the
 * stepPlayed arguments checked are the name, the length in ms and the highlight in ms.
 */
#include "app/piano/arpeggiator.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using piano::Arpeggiator;
using piano::ArpFeel;
using Names = std::vector<std::string>;

bool any_key(const std::string&) { return true; }

TEST(Arpeggiator, StartsStopsAndSaysSo)
{
    Arpeggiator arp;
    QSignalSpy started(&arp, &Arpeggiator::started);
    QSignalSpy stopped(&arp, &Arpeggiator::stopped);
    arp.set_step_ms(250.0);
    arp.start({"C4", "E4"});
    EXPECT_TRUE(arp.isRunning());
    EXPECT_EQ(arp.sequence(), (Names{"C4", "E4"}));
    EXPECT_EQ(arp.index(), 0);
    EXPECT_TRUE(arp.timer()->isActive());
    EXPECT_EQ(arp.timer()->interval(), 250);
    EXPECT_EQ(started.count(), 1);

    // Stopping twice must emit stopped only once.
    arp.stop();
    arp.stop();
    EXPECT_FALSE(arp.isRunning());
    EXPECT_FALSE(arp.timer()->isActive());
    EXPECT_EQ(stopped.count(), 1) << "only a running arpeggio reports its stop";
}

TEST(Arpeggiator, StepsCarryGateAndSwingReadAtEachStep)
{
    Arpeggiator arp;
    ArpFeel feel{70, 50};
    // The feel source lambda captures feel by reference, so raising the gate between ticks reaches
    // the next step: 175 ms, then 250 ms, with the highlight capped at 240.
    arp.set_feel_source([&] { return feel; });
    QSignalSpy steps(&arp, &Arpeggiator::stepPlayed);
    arp.set_step_ms(250.0);
    arp.start({"C4", "E4", "G4"});

    const double d0 = arp.next_deadline_ms();
    arp.tick();
    const double d1 = arp.next_deadline_ms();
    feel.gate = 100;
    arp.tick();
    const double d2 = arp.next_deadline_ms();
    arp.stop();

    EXPECT_DOUBLE_EQ(d1 - d0, 250.0);
    EXPECT_DOUBLE_EQ(d2 - d1, 312.5) << "the swing lengthens the gap after odd steps";
    ASSERT_EQ(steps.count(), 2);
    EXPECT_EQ(steps[0][0].toString(), "C4");
    EXPECT_DOUBLE_EQ(steps[0][1].toDouble(), 175.0);
    EXPECT_EQ(steps[0][2].toInt(), 175);
    EXPECT_EQ(steps[1][0].toString(), "E4");
    EXPECT_DOUBLE_EQ(steps[1][1].toDouble(), 250.0);
    EXPECT_EQ(steps[1][2].toInt(), 240);
    EXPECT_EQ(arp.index(), 2);
}

TEST(Arpeggiator, TickStopsWhenNotRunningOrEmpty)
{
    Arpeggiator arp;
    QSignalSpy steps(&arp, &Arpeggiator::stepPlayed);
    // The timer is started by hand without start(), so tick must switch it off; an empty start()
    // then stops on its first tick and emits stopped.
    arp.timer()->start(1000);
    arp.tick();
    EXPECT_FALSE(arp.timer()->isActive());

    QSignalSpy stopped(&arp, &Arpeggiator::stopped);
    arp.start({});
    arp.tick();
    EXPECT_FALSE(arp.isRunning());
    EXPECT_FALSE(arp.timer()->isActive());
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(steps.count(), 0);
}

TEST(Arpeggiator, NewStepLengthRestartsOnlyARunningStep)
{
    Arpeggiator arp;
    arp.set_step_ms(250.0);
    arp.set_step_ms(500.0);
    EXPECT_FALSE(arp.timer()->isActive()) << "stopped: the length is kept, nothing starts";

    arp.start({"C4"});
    const double before = arp.next_deadline_ms();
    // The same length leaves the deadline alone; 62.5 pulls it earlier, and the timer interval
    // truncates to 62.
    arp.set_step_ms(500.0);
    EXPECT_DOUBLE_EQ(arp.next_deadline_ms(), before) << "the same length leaves the step alone";
    arp.set_step_ms(62.5);
    EXPECT_LT(arp.next_deadline_ms(), before);
    EXPECT_EQ(arp.timer()->interval(), 62);
    arp.stop();
}

TEST(Arpeggiator, TimerPlaysTheStepsUntilStopped)
{
    Arpeggiator arp;
    QSignalSpy steps(&arp, &Arpeggiator::stepPlayed);
    arp.set_step_ms(20.0);
    arp.start({"C4", "E4"});
    // Allows up to 5 s for three 20 ms steps; the names play in the given order and wrap. After
    // stop, 60 ms, three steps' worth, passes with no new step.
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps.count() >= 3; }, 5000));
    arp.stop();
    const auto played = steps.count();
    EXPECT_EQ(steps[0][0].toString(), "C4");
    EXPECT_EQ(steps[1][0].toString(), "E4");
    EXPECT_EQ(steps[2][0].toString(), "C4");
    QTest::qWait(60);
    EXPECT_EQ(steps.count(), played);
}

TEST(Arpeggiator, BuildsOctavesThenOrdersByPattern)
{
    Arpeggiator arp;
    EXPECT_EQ(arp.build_sequence({"C4", "E4", "G4"}, 2, "Down", any_key),
              (Names{"G5", "E5", "C5", "G4", "E4", "C4"}));
    // The key filter runs on the expanded names, so C5 is dropped while E5 stays.
    EXPECT_EQ(
        arp.build_sequence({"C4", "E4"}, 2, "Up", [](const std::string& n) { return n != "C5"; }),
        (Names{"C4", "E4", "E5"}));
    EXPECT_TRUE(arp.build_sequence({}, 2, "Up", any_key).empty());

    // Random draws a fresh order each time: over many builds more than one order shows up.
    const Names notes{"C4", "D4", "E4", "F4", "G4", "A4", "B4"};
    // More than one distinct order across up to twenty more builds shows that each build draws a
    // new permutation.
    const Names first = arp.build_sequence(notes, 1, "Random", any_key);
    bool differs = false;
    for (int i = 0; i < 20 && !differs; ++i)
        differs = arp.build_sequence(notes, 1, "Random", any_key) != first;
    EXPECT_TRUE(differs);
}

}  // namespace
