/*
 * Table-driven checks of position_on_screen. It takes a window's client rectangle, frame margins
 * and the screen's available area, and returns the client top-left that brings the whole frame on
 * screen. Each axis moves only as far as needed; an axis where the frame is larger than the screen
 * keeps its position.
 */
#include "app/common/screen_fit.h"

#include <gtest/gtest.h>

namespace {

// what is printed on failure so the failing row can be identified.
struct FitCase {
    const char* what;
    QRect client;
    QMargins frame;
    QRect available;
    QPoint expected;
};

class ScreenFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ScreenFit, PutsTheWholeFrameOnTheScreen)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(tonvale::position_on_screen(c.client, c.frame, c.available), c.expected) << c.what;
}

// QMargins are left, top, right, bottom: TITLE is a title bar only, and FRAMED adds 4 px borders.
const QMargins TITLE{0, 32, 0, 0};
const QMargins FRAMED{4, 30, 4, 4};

// On the second screen, a client bottom of 900 + 600 = 1500 overshoots 1080 by 420, giving y 480.
// Under the 24 px panel, the 32 px title bar needs a client top of at least 56.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFit,
    ::testing::Values(
        FitCase{"fits where it is", {100, 100, 850, 600}, TITLE, {0, 0, 1366, 768}, {100, 100}},
        // 100 + 734 runs 66 px off a laptop screen: it moves up just enough.
        FitCase{"too low on a laptop", {100, 100, 899, 734}, TITLE, {0, 0, 1366, 768}, {100, 34}},
        FitCase{"off the right edge", {1000, 100, 500, 400}, FRAMED, {0, 0, 1366, 768}, {862, 100}},
        FitCase{"off the top-left", {-50, -10, 400, 300}, FRAMED, {0, 0, 1366, 768}, {4, 30}},
        FitCase{
            "on a second screen", {1500, 900, 800, 600}, TITLE, {1366, 0, 1920, 1080}, {1500, 480}},
        FitCase{"a screen's panel at the top",
                {100, 0, 400, 300},
                TITLE,
                {0, 24, 1366, 744},
                {100, 56}},
        FitCase{
            "larger than the screen", {200, 200, 1600, 900}, TITLE, {0, 0, 1366, 768}, {200, 200}},
        FitCase{"wider than the screen, too low",
                {50, 300, 1600, 500},
                TITLE,
                {0, 0, 1366, 768},
                {50, 268}}));

}  // namespace
