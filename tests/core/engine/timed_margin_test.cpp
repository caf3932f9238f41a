// The room timed notes get between coming and sounding: it covers the slowest recent hand-over,
// and changes only where it does not break the spacing of a phrase.
#include "core/engine/timed_margin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using sound::TimedMargin;

constexpr std::int64_t MS = 1'000'000;

struct Note {
    std::int64_t event_ms;  // when it came
    double delay_ms;        // how long it took to reach the engine
    double margin_ms;       // the room it is placed with
};

struct Case {
    const char* what;
    std::vector<Note> notes;
};

class MarginCases : public ::testing::TestWithParam<Case> {};

TEST_P(MarginCases, PlacesEachNoteWithTheExpectedRoom)
{
    TimedMargin margin;
    const std::int64_t base = 5'000 * MS;
    for (const Note& note : GetParam().notes) {
        const std::int64_t event = base + note.event_ms * MS;
        const auto now = event + static_cast<std::int64_t>(note.delay_ms * MS);
        EXPECT_NEAR(static_cast<double>(margin.place(event, now)) / MS, note.margin_ms, 0.01)
            << GetParam().what << ", the note at " << note.event_ms << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    TimedMargin, MarginCases,
    ::testing::Values(
        Case{"a quiet machine keeps the smallest room",
             {{0, 0.3, 2.0}, {10, 0.8, 2.0}, {20, 0.5, 2.0}}},
        Case{"a slow first note sets the phrase's room before it is placed",
             {{0, 6.0, 7.0}, {10, 1.0, 7.0}, {20, 2.0, 7.0}}},
        Case{
            "a slower note inside a phrase changes nothing there; the next phrase gets room for it",
            {{0, 1.0, 2.0}, {10, 9.0, 2.0}, {20, 1.0, 2.0}, {150, 1.0, 9.91}}},
        Case{"the next phrase soon after keeps nearly all of it",
             {{0, 9.0, 10.0}, {10, 1.0, 10.0}, {150, 1.0, 9.90}}},
        Case{"after a minute of quiet the room is back at its smallest",
             {{0, 9.0, 10.0}, {60'000, 0.5, 2.0}}},
        Case{"a stalled hand-over is capped", {{0, 1'000.0, 40.0}, {10, 0.5, 40.0}}},
        Case{"a note stamped after it was read counts as no delay", {{0, -3.0, 2.0}}}));

TEST(TimedMargin, ANoteThatWouldMissItsFrameMovesTheRestOfItsPhraseOnce)
{
    TimedMargin margin;
    const std::int64_t t = 5'000 * MS;
    EXPECT_EQ(margin.place(t, t + MS), 2 * MS);
    // 3 ms short: the room grows by that and a quarter of a millisecond.
    EXPECT_EQ(margin.missed(3 * MS), 5 * MS + 250'000);
    EXPECT_EQ(margin.place(t + 10 * MS, t + 11 * MS), 5 * MS + 250'000) << "the same phrase";
    // The next phrase still counts the miss (a little less, 200 ms on).
    EXPECT_NEAR(static_cast<double>(margin.place(t + 200 * MS, t + 201 * MS)) / MS, 5.18, 0.01);
    EXPECT_EQ(margin.missed(1'000 * MS), TimedMargin::MAX_NS) << "a stall is not waited for";
}

}  // namespace
