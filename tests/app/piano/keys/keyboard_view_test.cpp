/*
 * Tests KeyboardView without a panel around it. The tests cover where each key sits and how it
 * looks, how `set_range` rebuilds the keys, and the split of signals: a mouse click emits
 * keyClicked and a typed key emits keyTyped. The view does not highlight a clicked key itself.
 * Typed keys stay in the held set across a range change. Flashing by name finds the key with the
 * same pitch.
 */
#include "app/piano/keyboard_view.h"
#include "app/piano/piano_constants.h"
#include "app/piano/piano_key.h"

#include "app/common/availability.h"

#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

namespace {

using piano::KeyboardView;
using piano::PianoKey;

// Builds a key event with text only, for calling the view's handlers directly without the event
// loop.
QKeyEvent key_event(QEvent::Type type, const QString& text, bool auto_repeat = false)
{
    return QKeyEvent(type, Qt::Key_unknown, Qt::NoModifier, text, auto_repeat);
}

TEST(KeyboardView, GeometryAndLooks)
{
    KeyboardView view(3, 4);
    view.build_keys();
    for (size_t k = 0; k < view.white_keys().size(); ++k) {
        const PianoKey* key = view.white_keys()[k];
        // Each white key takes 51 pixels: 50 of key and 1 of gap.
        EXPECT_EQ(key->pos(), QPoint(static_cast<int>(k) * 51, 0)) << k;
        EXPECT_EQ(key->size(), QSize(50, 200));
        EXPECT_FALSE(key->is_black);
        EXPECT_EQ(key->text(), key->pitch_name.left(1));
        EXPECT_EQ(key->styleSheet().toStdString(), piano::WHITE_KEY_STYLE);
    }
    // The x of the five black keys in the first octave, indexed by `position`. Each later octave
    // adds 357 = 7 * 51, the width of seven white keys.
    const int first_octave_x[5] = {33, 91, 186, 242, 298};
    for (const auto& black : view.black_keys()) {
        EXPECT_EQ(black.key->x(), first_octave_x[black.position] + black.octave_index * 357)
            << black.key->pitch_name.toStdString();
        EXPECT_EQ(black.key->size(), QSize(30, 120));
        EXPECT_TRUE(black.key->is_black);
        EXPECT_TRUE(black.key->text().isEmpty());
        EXPECT_EQ(black.key->styleSheet().toStdString(), piano::BLACK_KEY_STYLE);
    }
    // C#4 in a view starting at octave 3 is octave_index 1, position 0: 33 + 357 = 390.
    EXPECT_EQ(view.key_map().at("C#4")->x(), 390);
    EXPECT_EQ(view.key_map().at("A#6")->x(), 298 + 3 * 357);
    EXPECT_EQ(view.minimumHeight(), piano::WHITE_KEY_H);
}

TEST(KeyboardView, HighestRangeReachesB14)
{
    KeyboardView view(3, 1);
    // Start 8 with 7 octaves is the top of the range, C8 to B14: 7 * 7 = 49 white keys, 7 * 5 = 35
    // black keys, and a minimum width of 49 * 51 = 2499.
    view.set_range(8, 7);
    EXPECT_EQ(view.start_octave(), 8);
    EXPECT_EQ(view.num_octaves(), 7);
    EXPECT_EQ(view.white_keys().size(), 49u);
    EXPECT_EQ(view.black_keys().size(), 35u);
    EXPECT_EQ(view.white_keys().front()->pitch_name, "C8");
    EXPECT_EQ(view.white_keys().back()->pitch_name, "B14");
    EXPECT_EQ(view.minimumWidth(), 7 * 7 * 51);
    EXPECT_EQ(view.key_map().at("A#14")->x(), 298 + 6 * 357);
}

TEST(KeyboardView, ClickReportsTheKeyAndLeavesTheRestToTheOwner)
{
    KeyboardView view(3, 2);
    view.build_keys();
    QSignalSpy clicked(&view, &KeyboardView::keyClicked);
    QSignalSpy typed(&view, &KeyboardView::keyTyped);
    PianoKey* key = view.key_map().at("D#4");
    // A click emits keyClicked with the pitch name only; keyTyped stays silent.
    key->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "D#4");
    EXPECT_EQ(typed.count(), 0);
    EXPECT_EQ(key->styleSheet(), key->_base_style) << "the owner decides the highlight";
}

TEST(KeyboardView, TypedKeysFollowTheRangeAndHoldUntilReleased)
{
    KeyboardView view(3, 1);
    view.build_keys();
    QSignalSpy typed(&view, &KeyboardView::keyTyped);

    // Lowercase "k" is held as "K", so held texts are kept in upper case.
    view.handle_key_press(key_event(QEvent::KeyPress, "k"));
    EXPECT_EQ(typed.count(), 0) << "K reaches past a one-octave keyboard";
    EXPECT_TRUE(view.held_key_texts().contains("K"));

    // The new range is octaves 4 and 5, but the held set survives the rebuild. The next "K" is
    // swallowed until a real release arrives.
    view.set_range(4, 2);
    view.handle_key_press(key_event(QEvent::KeyPress, "K"));
    EXPECT_EQ(typed.count(), 0) << "still held: its release was not seen";
    view.handle_key_release(key_event(QEvent::KeyRelease, "k", true));
    EXPECT_TRUE(view.held_key_texts().contains("K")) << "an auto-repeat release ends nothing";
    view.handle_key_release(key_event(QEvent::KeyRelease, "k"));
    view.handle_key_press(key_event(QEvent::KeyPress, "K"));
    ASSERT_EQ(typed.count(), 1);
    // With start octave 4, K is the eighth white key of the home row, the C of the second octave:
    // C5.
    EXPECT_EQ(typed[0][0].toString(), "C5");

    view.handle_key_press(key_event(QEvent::KeyPress, "W", true));
    EXPECT_EQ(typed.count(), 1) << "auto-repeated presses are ignored";
    EXPECT_FALSE(view.held_key_texts().contains("W"));
}

TEST(KeyboardView, FlashFindsTheKeyOfTheSamePitch)
{
    // Enharmonic lookup needs the theory flag; without it only exact names match.
    tonvale::ScopedFlag theory(tonvale::HAS_THEORY, true);
    KeyboardView view(3, 2);
    view.build_keys();
    // In a range of octaves 3 and 4, "Bb3" resolves to the key A#3 and returns true. C5 lies
    // outside the range, and "junk" cannot be read.
    EXPECT_TRUE(view.flash("Bb3", 60000));
    const PianoKey* key = view.key_map().at("A#3");
    EXPECT_NE(key->styleSheet(), key->_base_style);
    EXPECT_FALSE(view.flash("C5", 100));
    EXPECT_FALSE(view.flash("junk", 100));
}

}  // namespace
