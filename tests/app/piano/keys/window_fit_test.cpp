/*
 * Checks how the piano window sizes its keys and places itself on screen. It first feeds the pure
 * functions fit_keys, fitted_minimum and place_window with tables of widths and rectangles. It
 * then reads a real PianoWindow's panel, octave spin box and key widgets after a resize. The fit
 * rows pin both the octave count and the white key width, and the place rows pin the client
 * rectangle and check that the framed window stays on the usable area. The widget tests rely on
 * the QApplication and recording engine that the test main sets up for the whole run.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/keyboard_view.h"
#include "app/piano/piano_constants.h"
#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"
#include "app/piano/piano_window.h"
#include "app/piano/window_fit.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using piano::KeyFit;

// One row for fit_keys: the window width, the first octave, the current octave count, whether
// fit_keys may change that count, and the expected KeyFit, written as {octaves, white key width}.
struct FitCase {
    int width;
    int start_octave;
    int octaves;
    bool may_change;
    KeyFit expected;
};

class FitKeys : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitKeys, KeepsWhiteKeysBetweenTheirLimits)
{
    const FitCase& c = GetParam();
    // The whole KeyFit is compared, so a row fails if either the count or the width differs.
    EXPECT_EQ(piano::fit_keys(c.width, c.start_octave, c.octaves, c.may_change), c.expected);
}

// The rows keep white keys between 20 and 72 px. At 2400 px, four octaves would need keys wider
// than 72, so when the count may change a fifth octave is added, which from octave 3 reaches B7,
// and the keys come out 67 wide; with the count fixed they stop at 72. At 500 px, four octaves
// would need keys under 20, so one octave is dropped and the keys are 22 wide, or the count is
// kept at 20 px keys when it is fixed.
INSTANTIATE_TEST_SUITE_P(
    Tables, FitKeys,
    ::testing::Values(
        FitCase{1428, 3, 4, true, {4, 50}},   // the natural keys, as drawn by a bare panel
        FitCase{1300, 3, 4, true, {4, 45}},   // narrower keys, same octaves
        FitCase{2400, 3, 4, true, {5, 67}},   // a wide window gains an octave, up to B7
        FitCase{2400, 3, 4, false, {4, 72}},  // a chosen count stays; the keys stop growing
        FitCase{2400, 6, 2, true, {2, 72}},   // nothing is added above B7
        FitCase{4000, 1, 7, true, {7, 72}},   // the most octaves there are
        FitCase{500, 3, 4, true, {3, 22}},    // too narrow: an octave goes
        FitCase{500, 3, 4, false, {4, 20}},   // unless chosen: keys at their narrowest
        FitCase{100, 3, 2, true, {1, 20}}));  // never below one octave

// The frame here is a 30 px title bar. A 1920x1040 screen leaves 1010 px of client height, enough
// for 800, so the wanted size stays. A 1366x728 screen leaves 698, so only the height shrinks. An
// 800x600 screen with no frame caps both sides.
TEST(FittedMinimum, IsTheWantedSizeUnlessTheScreenIsSmaller)
{
    const QSize wanted(900, 800);
    EXPECT_EQ(piano::fitted_minimum(wanted, QRect(0, 0, 1920, 1040), QMargins(0, 30, 0, 0)),
              wanted);
    EXPECT_EQ(piano::fitted_minimum(wanted, QRect(0, 0, 1366, 728), QMargins(0, 30, 0, 0)),
              QSize(900, 698));
    EXPECT_EQ(piano::fitted_minimum(wanted, QRect(0, 0, 800, 600), QMargins()), QSize(800, 600));
}

// One placement row: the name becomes the test's name, anchor is the main window's frame (an empty
// QRect means there is none), available is the screen's usable area, and expected is the client
// rectangle without the frame.
struct PlaceCase {
    const char* name;
    QRect anchor;
    QRect available;
    QRect expected;  // client area
};

class PlaceWindow : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceWindow, GoesBesideTheAnchorOrInTheMiddle)
{
    const PlaceCase& c = GetParam();
    const QMargins frame(0, 30, 0, 0);
    // The minimum is derived from each row's screen, so on the 1366x728 screen it is 900x698 and
    // the placed height can drop to 698.
    const QSize minimum = piano::fitted_minimum(QSize(900, 800), c.available, frame);
    // The window prefers 1280x800, which is more than fits beside the anchor in several rows.
    const QRect placed =
        piano::place_window(c.anchor, c.available, QSize(1280, 800), minimum, frame);
    EXPECT_EQ(placed, c.expected);
    const QRect whole = placed.marginsAdded(frame);
    EXPECT_TRUE(c.available.contains(whole));
    // Overlap is only ruled out on screens at least 1920 wide; on the laptop row the window may
    // cover part of the anchor.
    if (c.anchor.isValid() && c.available.width() >= 1920) {
        EXPECT_FALSE(whole.intersects(c.anchor));
    }
}

// Traced rows: beside an 800 px anchor, the window starts at x 800 and takes the 1120 px left to
// the edge. Alone, the framed window is centred at (1920 − 1280) / 2 = 320 across and (1040 − 830)
// / 2 = 105 down, so the client top is 135. Below a 200 px tall anchor, the client starts at 200 +
// 30. On the laptop, the window is pushed to the right edge at 1366 − 1280 = 86.
INSTANTIATE_TEST_SUITE_P(
    Tables, PlaceWindow,
    ::testing::Values(
        PlaceCase{"RightOfTheMainWindow", QRect(0, 0, 800, 600), QRect(0, 0, 1920, 1040),
                  QRect(800, 30, 1120, 800)},
        PlaceCase{"LeftWhenTheMainWindowIsOnTheRight", QRect(1000, 100, 920, 700),
                  QRect(0, 0, 1920, 1040), QRect(0, 130, 1000, 800)},
        PlaceCase{"BelowAWideMainWindow", QRect(0, 0, 1920, 200), QRect(0, 0, 1920, 1040),
                  QRect(0, 230, 1280, 800)},
        PlaceCase{"CentredWhenAlone", QRect(), QRect(0, 0, 1920, 1040), QRect(320, 135, 1280, 800)},
        // A laptop screen has no free room beside a main window: the far side covers least.
        PlaceCase{"FarSideOnALaptop", QRect(0, 0, 1000, 700), QRect(0, 0, 1366, 728),
                  QRect(86, 30, 1280, 698)}),
    [](const auto& info) { return std::string(info.param.name); });

// A real window is placed against a shown 700x500 widget on a 2560x1400 screen; processEvents lets
// the show and geometry settle before the frame geometries are compared.
TEST(PianoWindowPlacement, OpensBesideTheMainWindow)
{
    QWidget main_window;
    main_window.setGeometry(100, 50, 700, 500);
    main_window.show();
    piano::PianoWindow window;
    // fit_into takes the usable screen area and the main window's frame geometry.
    window.fit_into(QRect(0, 0, 2560, 1400), main_window.frameGeometry());
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(window.frameGeometry().intersects(main_window.frameGeometry()));
    // Beside means to the right here, the side with far more room on this screen.
    EXPECT_GE(window.x(), main_window.frameGeometry().right());
    // The minimum is what the controls need, well under the old fixed 900 px, so that the
    // window finds room beside another on a smaller screen.
    EXPECT_LE(window.minimumWidth(), 600);
    // The height minimum must leave 30 px for a title bar on the 1400 px screen.
    EXPECT_LE(window.minimumHeight(), 1400 - 30);
}

// Where the room beside the main window is narrower than the preferred size but holds the
// minimum, the window takes that room, down to its minimum, and never covers the main window.
TEST(PlaceWindow, TakesTheNarrowRoomBesideWhenItsMinimumFits)
{
    const QMargins frame(0, 30, 0, 0);
    struct Case {
        const char* name;
        QRect anchor;
        QRect available;
        QSize minimum;
        QRect expected;
    };
    // The room beside the anchor is the screen width minus the anchor's, e.g. 1366 − 730 = 636.
    // That holds the 560 minimum, so the window takes all 636 px instead of the preferred 1280,
    // and its height is 768 − 30 = 738. With room of exactly 560, it takes 560. On the 1600 px
    // screen, the 540x900 minimum makes the height 900 although 800 is preferred.
    const Case cases[] = {
        {"LaptopRightOfAMainWindow", QRect(0, 0, 730, 768), QRect(0, 0, 1366, 768), QSize(560, 700),
         QRect(730, 30, 636, 738)},
        {"LaptopLeftOfAMainWindow", QRect(636, 0, 730, 768), QRect(0, 0, 1366, 768),
         QSize(560, 700), QRect(0, 30, 636, 738)},
        {"ExactlyTheMinimum", QRect(0, 0, 806, 768), QRect(0, 0, 1366, 768), QSize(560, 700),
         QRect(806, 30, 560, 738)},
        {"LargeScreenBesideA1280MainWindow", QRect(0, 0, 1040, 800), QRect(0, 0, 1600, 1000),
         QSize(540, 900), QRect(1040, 30, 560, 900)},
    };
    for (const Case& c : cases) {
        // Names the failing row, since all rows share one test.
        SCOPED_TRACE(c.name);
        const QRect placed =
            piano::place_window(c.anchor, c.available, QSize(1280, 800), c.minimum, frame);
        EXPECT_EQ(placed, c.expected);
        EXPECT_FALSE(placed.marginsAdded(frame).intersects(c.anchor));
        EXPECT_TRUE(c.available.contains(placed.marginsAdded(frame)));
    }
}

// One window width, with the octave count the panel should settle on and the range allowed for the
// white key width.
struct WidthCase {
    int width;
    int octaves;
    int white_min;
    int white_max;
};

class KeysFollowTheWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(KeysFollowTheWidth, FillTheKeyAreaFromTheStartOctave)
{
    const WidthCase& c = GetParam();
    // Starts at octave 3 with four octaves, matching the C3 first key checked below.
    piano::PianoWindow window(3, 4);
    // No anchor and a 3000x1200 area, so fit_into does not hold the window small.
    window.fit_into(QRect(0, 0, 3000, 1200), QRect());
    window.show();
    // Lowers any minimum the window set for itself, so the 600 px row is not held wider.
    window.setMinimumSize(300, 300);
    window.resize(c.width, 800);
    // Pending events are run so the panel has reacted to the new size before it is read.
    QApplication::processEvents();
    piano::PianoWidget& panel = *window.panel();
    EXPECT_EQ(panel.start_octave(), 3);
    EXPECT_EQ(panel.num_octaves(), c.octaves);
    // The spin box must show the fitted count, not only the panel's own value.
    EXPECT_EQ(panel.num_oct_spin->value(), c.octaves);
    EXPECT_EQ(panel.white_buttons().front()->pitch_name, "C3");
    const int w = panel.keyboard()->white_key_width();
    EXPECT_GE(w, c.white_min);
    EXPECT_LE(w, c.white_max);
    // The last white key has the width the keyboard reports, so no key is stretched to take up a
    // remainder.
    EXPECT_EQ(panel.white_buttons().back()->width(), w);
    const int viewport = panel.scroll->viewport()->width();
    // The keys never overflow the viewport and fall short of it by less than 7 px per octave,
    // under one pixel per white key, e.g. under 21 px for three octaves.
    EXPECT_LE(panel.keys_container->width(), viewport);
    EXPECT_GT(panel.keys_container->width(), viewport - 7 * c.octaves);
    // Black keys keep their place between the white ones.
    const piano::PianoKey* c_sharp = panel.key_map().at("C#3");
    // C#3 starts past the middle of C3 and ends before the right edge of D3.
    EXPECT_GT(c_sharp->x(), panel.key_map().at("C3")->x() + w / 2);
    EXPECT_LT(c_sharp->x() + c_sharp->width(), panel.key_map().at("D3")->x() + w);
}

// At 600 px, three octaves fit with keys 20 to 40 wide; at 1366, four with 40 to 50; at 2200, five
// with 50 to 72.
INSTANTIATE_TEST_SUITE_P(Tables, KeysFollowTheWidth,
                         ::testing::Values(WidthCase{600, 3, 20, 40}, WidthCase{1366, 4, 40, 50},
                                           WidthCase{2200, 5, 50, 72}));

// A count set in the spin box is kept even when it does not suit the width: two octaves on a 1366
// px window leave the keys at the maximum width, and seven keep them at least the minimum.
TEST(KeysFollowTheWidth, AChosenCountStaysUntilTheNextResize)
{
    piano::PianoWindow window(3, 4);
    window.fit_into(QRect(0, 0, 3000, 1200), QRect());
    window.resize(1366, 800);
    window.show();
    QApplication::processEvents();
    piano::PianoWidget& panel = *window.panel();
    // No events are run after setValue, so the panel must react to the spin box's change at once.
    panel.num_oct_spin->setValue(2);
    EXPECT_EQ(panel.num_octaves(), 2);
    EXPECT_EQ(panel.keyboard()->white_key_width(), piano::WHITE_KEY_MAX_W);
    panel.num_oct_spin->setValue(7);
    EXPECT_EQ(panel.num_octaves(), 7);
    EXPECT_GE(panel.keyboard()->white_key_width(), piano::WHITE_KEY_MIN_W);
}

}  // namespace
