/*
 * Tests that the panel's keyboard focus guard sends letters to the piano after a combo or spin box
 * change, while text fields and other windows keep their keys. It also tests how X and Z shift the
 * typing keys by octave within the visible range. The KeyboardFocus fixture makes two instrument
 * folders, Alpha and Beta, each holding one C4 sample, in a temporary working directory.
 * Parameterised tables give each spin box with its value and notes, and each key sequence with the
 * notes and hint text expected.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/keyboard_focus_guard.h"
#include "app/piano/keyboard_view.h"
#include "app/piano/piano_widget.h"
#include "app/piano/piano_window.h"

#include "core/sound/wav_io.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using piano::PianoWidget;
using piano::PianoWindow;
using Names = std::vector<std::string>;

// Types each character as a press and release sent to the widget, as the window system does
// to the focus widget.
void type_into(QWidget* widget, const QString& keys)
{
    // Spaces are skipped so the tables can separate keys, and each character is sent as its
    // Latin-1 code.
    for (const QChar c : keys) {
        if (c == QLatin1Char(' '))
            continue;
        QTest::keyClick(widget, c.toLatin1());
    }
}

class KeyboardFocus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = QDir::currentPath();
        QDir::setCurrent(dir.path());
        for (const char* name : {"Alpha", "Beta"}) {
            QDir(dir.path()).mkpath(QStringLiteral("samples/") + name);
            sound::write_wav_float((dir.path() + "/samples/" + name + "/C4.wav").toStdString(),
                                   std::vector<float>(16, 0.25f), 44100);
        }
    }
    void TearDown() override { QDir::setCurrent(saved); }

    QTemporaryDir dir;
    QString saved;
};

TEST_F(KeyboardFocus, AfterAComboChoiceTypingPlaysAndLeavesTheChoice)
{
    PianoWindow window(3, 2);
    window.show();
    PianoWidget& panel = *window.panel();
    ASSERT_TRUE(panel.wait_for_instrument(20000));
    auto& engine = piano_test::recorder(*panel.engine);
    QComboBox* combo = panel.instrument_combo;
    ASSERT_EQ(combo->count(), 2);

    combo->setFocus();
    // Choosing by arrow key starts loading the second instrument; after it loads, focus must be
    // back on the panel.
    QTest::keyClick(combo, Qt::Key_Down);  // a choice by arrow key
    ASSERT_EQ(combo->currentIndex(), 1);
    ASSERT_TRUE(panel.wait_for_instrument(20000));
    EXPECT_EQ(window.focusWidget(), &panel) << "focus went back to the keyboard";

    // Even if the combo box still had focus, the letters play instead of picking items.
    type_into(combo, "a s d f");
    // With octave 3 first on screen, the keys a, s, d and f play C3, D3, E3 and F3, and the
    // combo's choice stays at 1.
    EXPECT_EQ(engine.played_names(), (Names{"C3", "D3", "E3", "F3"}));
    EXPECT_EQ(combo->currentIndex(), 1);
}

// spin is a pointer to member, so one test body reaches each spin box through panel.*c.spin.
struct SpinCase {
    const char* name;
    QSpinBox* PianoWidget::*spin;
    int value_after_up;
    Names played;
};

class SpinBoxFocus : public ::testing::TestWithParam<SpinCase> {};

TEST_P(SpinBoxFocus, AfterAChangeTypingPlaysAndTypedTextChangesNothing)
{
    const SpinCase& c = GetParam();
    PianoWindow window(3, 2);
    window.show();
    PianoWidget& panel = *window.panel();
    auto& engine = piano_test::recorder(*panel.engine);
    QSpinBox* spin = panel.*c.spin;
    spin->setFocus();

    QTest::keyClick(spin, Qt::Key_Up);
    ASSERT_EQ(spin->value(), c.value_after_up);
    type_into(spin, "a s d f");
    EXPECT_EQ(engine.played_names(), c.played);
    // Digits and other letters do not type into the box.
    type_into(spin, "7q");
    QTest::keyClick(spin, Qt::Key_Enter);
    EXPECT_EQ(spin->value(), c.value_after_up);
}

INSTANTIATE_TEST_SUITE_P(Tables, SpinBoxFocus,
                         ::testing::Values(SpinCase{"StartOctave", &PianoWidget::start_oct_spin, 4,
                                                    Names{"C4", "D4", "E4", "F4"}},
                                           SpinCase{"Bpm", &PianoWidget::bpm_spin, 121,
                                                    Names{"C3", "D3", "E3", "F3"}},
                                           SpinCase{"ChordOctave", &PianoWidget::chord_oct_spin, 5,
                                                    Names{"C3", "D3", "E3", "F3"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyboardFocusGuard, TextFieldsKeepTheirLetters)
{
    PianoWindow window(3, 2);
    auto* field = new QLineEdit();
    // A text field added to the panel keeps its letters and plays nothing.
    window.panel()->layout()->addWidget(field);
    window.show();
    auto& engine = piano_test::recorder(*window.panel()->engine);
    field->setFocus();
    type_into(field, "asdf");
    EXPECT_EQ(field->text(), "asdf");
    EXPECT_TRUE(engine.plays.empty());
}

TEST(KeyboardFocusGuard, AnotherWindowKeepsItsKeys)
{
    PianoWindow window(3, 2);
    window.show();
    QWidget other;
    auto* combo = new QComboBox(&other);
    combo->addItems({"apple", "banana", "sugar"});
    other.show();
    // In a separate window the combo's own search picks "sugar" for s, and the piano hears
    // nothing.
    type_into(combo, "s");
    EXPECT_EQ(combo->currentText(), "sugar");
    EXPECT_TRUE(piano_test::recorder(*window.panel()->engine).plays.empty());
}

struct ShiftCase {
    const char* keys;
    int num_octaves;
    Names played;
    const char* hint_range;
};

class OctaveShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(OctaveShift, MovesTheTypingKeysWithinTheVisibleRange)
{
    const ShiftCase& c = GetParam();
    PianoWidget panel(3, c.num_octaves);
    auto& engine = piano_test::recorder(*panel.engine);
    // Keys go straight to the panel. x shifts the typing keys up an octave and z shifts them down,
    // but never below the start octave or past the last octave on screen.
    type_into(&panel, QString::fromLatin1(c.keys));
    EXPECT_EQ(engine.played_names(), c.played);
    EXPECT_TRUE(panel.keyboard_hint->text().contains(QString::fromUtf8(c.hint_range)))
        << panel.keyboard_hint->text().toStdString();
    EXPECT_TRUE(panel.keyboard_hint->text().contains("Z / X"));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, OctaveShift,
    ::testing::Values(ShiftCase{"a", 2, {"C3"}, "C3 to G4"},
                      ShiftCase{"x a k", 2, {"C4"}, "C4 to B4"},  // k is past the top
                      ShiftCase{"x x x a", 3, {"C5"}, "C5 to B5"},
                      ShiftCase{"x z a", 2, {"C3"}, "C3 to G4"},
                      ShiftCase{"z z a", 2, {"C3"}, "C3 to G4"},
                      ShiftCase{"x a", 1, {"C3"}, "C3 to B3"}));

TEST(OctaveShift, ANarrowerRangeBringsTheShiftBackInside)
{
    PianoWidget panel(3, 3);
    auto& engine = piano_test::recorder(*panel.engine);
    // Two shifts reach octave 5; narrowing to two octaves pulls the shift back to 4, the highest
    // octave still on screen.
    type_into(&panel, "x x");
    panel.num_oct_spin->setValue(2);
    type_into(&panel, "a");
    EXPECT_EQ(engine.played_names(), Names{"C4"});
}

}  // namespace
