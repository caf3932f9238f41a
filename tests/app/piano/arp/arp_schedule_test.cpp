#include "app/piano/arp_sequence.h"

#include <gtest/gtest.h>

#include <vector>

using piano::ArpSchedule;

namespace {

// Drives the schedule as the panel does, on a simulated clock: each step fires when its
// timer runs out, then spends render_ms rendering before it asks for the next deadline.
// Returns the times the steps fired.
std::vector<double> simulate(int steps, double step_ms, long long swing, double render_ms)
{
    const std::vector<std::string> seq{"C4", "E4", "G4"};
    ArpSchedule schedule;
    double now = 1000.0;
    schedule.start(now, step_ms);
    std::vector<double> fired;
    for (int i = 0; i < steps; ++i) {
        now += ArpSchedule::wait_ms(now, schedule.deadline());
        now = std::max(now, schedule.deadline());  // the timer's sub-millisecond remainder
        fired.push_back(now);
        const piano::ArpStep step = piano::arp_step(seq, i, {step_ms, 70, swing});
        now += render_ms;
        schedule.advance(now, step.gap_ms);
    }
    return fired;
}

}  // namespace

TEST(ArpSchedule, RenderTimeDoesNotSlowTheTempo)
{
    // 240 BPM sixteenths with 5 ms of rendering per note: every step stays on the grid.
    const double step = piano::arp_step_ms(240, "1/16");
    const std::vector<double> fired = simulate(200, step, 0, 5.0);
    for (std::size_t i = 0; i < fired.size(); ++i)
        EXPECT_NEAR(fired[i], 1000.0 + step * static_cast<double>(i + 1), 1e-6) << i;
}

TEST(ArpSchedule, TripletStepsKeepTheirFraction)
{
    // A whole-millisecond interval would make 1/8T at 120 BPM 166 ms, 0.4 % fast.
    const double step = piano::arp_step_ms(120, "1/8T");
    const std::vector<double> fired = simulate(300, step, 0, 0.0);
    EXPECT_NEAR(fired.back() - fired.front(), 299 * 500.0 / 3.0, 1e-6);
}

TEST(ArpSchedule, SwingLengthensTheGapAfterOddSteps)
{
    const std::vector<double> fired = simulate(7, 250.0, 50, 3.0);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < fired.size(); ++i)
        gaps.push_back(fired[i] - fired[i - 1]);
    EXPECT_EQ(gaps, (std::vector<double>{250.0, 312.5, 250.0, 312.5, 250.0, 312.5}));
}

TEST(ArpSchedule, FirstStepComesOneStepAfterStart)
{
    ArpSchedule s;
    s.start(100.0, 250.0);
    EXPECT_DOUBLE_EQ(s.deadline(), 350.0);
    EXPECT_EQ(ArpSchedule::wait_ms(100.0, s.deadline()), 250);
}

TEST(ArpSchedule, RetimeEndsTheStepInProgressOneNewStepFromNow)
{
    ArpSchedule s;
    s.start(0.0, 250.0);
    s.advance(250.0, 250.0);  // next due at 500
    s.retime(300.0, 62.5);
    EXPECT_DOUBLE_EQ(s.deadline(), 362.5);
    EXPECT_EQ(ArpSchedule::wait_ms(300.0, s.deadline()), 62);
}

TEST(ArpSchedule, LateStepsCatchUpButAStallRestartsTheGrid)
{
    ArpSchedule s;
    s.start(0.0, 100.0);
    // 40 ms late: the next step keeps the grid and comes sooner.
    EXPECT_DOUBLE_EQ(s.advance(140.0, 100.0), 200.0);
    EXPECT_EQ(ArpSchedule::wait_ms(140.0, s.deadline()), 60);
    // Stalled past the next deadline as well: no burst, one gap from now.
    EXPECT_DOUBLE_EQ(s.advance(450.0, 100.0), 550.0);
}

TEST(ArpSchedule, WaitIsNeverNegative)
{
    EXPECT_EQ(ArpSchedule::wait_ms(500.0, 499.2), 0);
    EXPECT_EQ(ArpSchedule::wait_ms(500.0, 500.9), 0);
    EXPECT_EQ(ArpSchedule::wait_ms(500.0, 501.0), 1);
}
