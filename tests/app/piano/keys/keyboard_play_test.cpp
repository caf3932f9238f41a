/*
 * Tests how typed computer keys play piano notes. The helpers send key events whose key code is
 * Qt::Key_unknown, so the panel can go only by each event's text. The table test covers which
 * letters reach which notes. The smaller tests cover the set of held key texts, which lets each
 * physical press sound once until its release arrives. Each test reads the notes the panel sent
 * through the recording engine that `piano_test::recorder` exposes.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/piano_key.h"
#include "app/piano/piano_widget.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using piano::PianoWidget;
using Names = std::vector<std::string>;

// Sends one key press straight to the panel. Only `text`, `auto_repeat` and `modifiers` can carry
// meaning, because the key code is always Qt::Key_unknown.
void press(PianoWidget& panel, const QString& text, bool auto_repeat = false,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, modifiers, text, auto_repeat);
    QApplication::sendEvent(&panel, &event);
}

// The release counterpart of `press`. An auto-repeat release is sent with `auto_repeat` true, as
// the hold tests need.
void release(PianoWidget& panel, const QString& text, bool auto_repeat = false)
{
    QKeyEvent event(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text, auto_repeat);
    QApplication::sendEvent(&panel, &event);
}

// One row of the table: typed text, how many octaves are visible from octave 3, and the single
// note expected, or nullopt when nothing may sound.
struct KeyCase {
    const char* text;
    int num_octaves;
    std::optional<std::string> plays;
};

class ComputerKeyboard : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ComputerKeyboard, PlaysTheFirstTwoVisibleOctaves)
{
    const KeyCase& c = GetParam();
    // The start octave is always 3, so the home row begins at C3.
    PianoWidget panel(3, c.num_octaves);
    auto& engine = piano_test::recorder(*panel.engine);
    press(panel, QString::fromUtf8(c.text));
    if (!c.plays) {
        // The streamed message runs only when the expectation fails, so `front()` is reached only
        // when `plays` is not empty.
        EXPECT_TRUE(engine.plays.empty()) << engine.plays.front().key_name;
        return;
    }
    ASSERT_EQ(engine.played_names(), Names{*c.plays});
    EXPECT_EQ(engine.plays[0].params, panel.params);
    const piano::PianoKey* key = panel.key_map().at(*c.plays);
    // A played key must show a style other than its base one, which means the typed note also
    // flashed.
    EXPECT_NE(key->styleSheet(), key->_base_style);
}

// The home row A to ] gives the white keys C3 to G4, and W E T Y U O P give the black keys between
// them. Lowercase gives the same notes. With 4 or 7 octaves K is still C4, so only the first two
// visible octaves are reachable. With one octave everything past B3 is silent. Q, R, I, [, ":" and
// the empty text never play.
INSTANTIATE_TEST_SUITE_P(
    Tables, ComputerKeyboard,
    ::testing::Values(
        KeyCase{"A", 2, "C3"}, KeyCase{"S", 2, "D3"}, KeyCase{"D", 2, "E3"}, KeyCase{"F", 2, "F3"},
        KeyCase{"G", 2, "G3"}, KeyCase{"H", 2, "A3"}, KeyCase{"J", 2, "B3"}, KeyCase{"K", 2, "C4"},
        KeyCase{"L", 2, "D4"}, KeyCase{";", 2, "E4"}, KeyCase{"'", 2, "F4"}, KeyCase{"]", 2, "G4"},
        KeyCase{"W", 2, "C#3"}, KeyCase{"E", 2, "D#3"}, KeyCase{"T", 2, "F#3"},
        KeyCase{"Y", 2, "G#3"}, KeyCase{"U", 2, "A#3"}, KeyCase{"O", 2, "C#4"},
        KeyCase{"P", 2, "D#4"}, KeyCase{"a", 2, "C3"}, KeyCase{"p", 2, "D#4"},
        KeyCase{"K", 4, "C4"}, KeyCase{"]", 7, "G4"}, KeyCase{"J", 1, "B3"}, KeyCase{"U", 1, "A#3"},
        KeyCase{"K", 1, std::nullopt}, KeyCase{"L", 1, std::nullopt}, KeyCase{";", 1, std::nullopt},
        KeyCase{"'", 1, std::nullopt}, KeyCase{"]", 1, std::nullopt}, KeyCase{"O", 1, std::nullopt},
        KeyCase{"P", 1, std::nullopt}, KeyCase{":", 2, std::nullopt}, KeyCase{"Q", 2, std::nullopt},
        KeyCase{"R", 2, std::nullopt}, KeyCase{"I", 2, std::nullopt}, KeyCase{"[", 2, std::nullopt},
        KeyCase{"", 2, std::nullopt}));

TEST(ComputerKeyboard, FollowsTheStartOctave)
{
    // With start octave 5, A is C5 and P (the second octave's D#) is D#6.
    PianoWidget panel(5, 2);
    press(panel, "A");
    press(panel, "P");
    EXPECT_EQ(piano_test::recorder(*panel.engine).played_names(), (Names{"C5", "D#6"}));
}

TEST(ComputerKeyboard, HeldKeyPlaysOnceUntilReleased)
{
    PianoWidget panel(3, 2);
    auto& engine = piano_test::recorder(*panel.engine);
    press(panel, "A");
    // Neither an auto-repeated press nor a second plain press plays while A is held, and an
    // auto-repeat release does not end the hold either.
    press(panel, "A", true);
    press(panel, "A");
    release(panel, "A", true);
    press(panel, "A");
    EXPECT_EQ(engine.played_names(), Names{"C3"});
    release(panel, "A");
    press(panel, "A");
    EXPECT_EQ(engine.played_names(), (Names{"C3", "C3"}));
}

TEST(ComputerKeyboard, ShiftAndCapsLockPlayTheSameNote)
{
    PianoWidget panel(3, 2);
    auto& engine = piano_test::recorder(*panel.engine);
    press(panel, "s");
    release(panel, "s");
    // Shift with "S" plays D3, the same note as "s", so mapping goes by the letter and not by its
    // case or the modifier.
    press(panel, "S", false, Qt::ShiftModifier);
    release(panel, "S");
    EXPECT_EQ(engine.played_names(), (Names{"D3", "D3"}));
}

TEST(ComputerKeyboard, ColonIsHeldButPlaysNothing)
{
    PianoWidget panel(3, 2);
    auto& engine = piano_test::recorder(*panel.engine);
    // Shift+";" arrives as ":". It is held under its own text, so it does not block the later ";",
    // which still plays E4.
    press(panel, ":", false, Qt::ShiftModifier);
    EXPECT_TRUE(panel.keyboard()->held_key_texts().contains(":"));
    press(panel, ";");
    EXPECT_EQ(engine.played_names(), Names{"E4"});
}

TEST(ComputerKeyboard, UnseenReleaseSwallowsTheNextPress)
{
    PianoWidget panel(3, 2);
    auto& engine = piano_test::recorder(*panel.engine);
    press(panel, "W");
    press(panel, "W");
    EXPECT_EQ(engine.played_names(), Names{"C#3"});
    // Releasing "w" clears the hold on "W", so held texts are matched without regard to case.
    release(panel, "w");
    EXPECT_TRUE(panel.keyboard()->held_key_texts().isEmpty());
    press(panel, "W");
    EXPECT_EQ(engine.played_names(), (Names{"C#3", "C#3"}));
}

TEST(ComputerKeyboard, KeysWithoutTextPlayNothing)
{
    PianoWidget panel(3, 2);
    // Shift and arrow keys carry empty text. They must neither sound nor enter the held set.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString());
    QApplication::sendEvent(&panel, &shift);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString());
    QApplication::sendEvent(&panel, &left);
    EXPECT_TRUE(piano_test::recorder(*panel.engine).plays.empty());
    EXPECT_TRUE(panel.keyboard()->held_key_texts().isEmpty());
}

}  // namespace
