/*
 * Drives the piano widget's chord entry field with simulated keystrokes and checks the clip list
 * it feeds. Each test builds a PianoWidget, types text and then Return through type_chord, and
 * inspects the list's MidiClipItem rows, the field's text and its message label. The parameterised
 * table checks that a recognised name becomes the only clip, is selected, has its notes in the
 * chord octave and has no file. Other tests cover unknown names, blank input, playing a typed
 * chord and removing clips with Delete or Backspace.
 */
#include "tests/support/fake_engine.h"

#include "app/piano/clip_list_panel.h"
#include "app/piano/midi_drop_list.h"
#include "app/piano/piano_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using piano::MidiClipItem;
using piano::PianoWidget;
using Notes = std::vector<std::string>;

// Returns null when the row holds an item that is not a MidiClipItem, or when the row is out of
// range, so callers assert non-null before using the result.
MidiClipItem* clip_at(const PianoWidget& panel, int row)
{
    return dynamic_cast<MidiClipItem*>(panel.midi_list->item(row));
}

void type_chord(PianoWidget& panel, const QString& text)
{
    QLineEdit* field = panel.clip_panel()->chord_field();
    // Gives the field focus before typing, as a user who clicked into it would, and commits the
    // text only with the final Return.
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// One table row holds the raw keystrokes, the trimmed name expected on the clip and its notes in
// octave 4. The Am7 row shows that notes keep chord order rather than pitch order: A4 comes before
// C4.
struct TypedCase {
    const char* typed;
    const char* chord_name;
    Notes notes;
};

class ChordField : public ::testing::TestWithParam<TypedCase> {};

TEST_P(ChordField, EnterAddsTheNameAsTheCurrentClip)
{
    const TypedCase& c = GetParam();
    PianoWidget panel(3, 2);
    // Octave 4 matches the octave of every expected note name in the table.
    panel.chord_oct_spin->setValue(4);
    // Taken before typing, so a note played by any keystroke would show up in plays.
    auto& engine = piano_test::recorder(*panel.engine);
    type_chord(panel, QString::fromUtf8(c.typed));

    ASSERT_EQ(panel.midi_list->count(), 1);
    const MidiClipItem* clip = clip_at(panel, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->chord_name, c.chord_name);
    EXPECT_EQ(clip->pitch_names, c.notes);
    EXPECT_TRUE(clip->file_path.isEmpty());
    EXPECT_EQ(panel._get_selected_midi_item(), clip);
    EXPECT_TRUE(panel.clip_panel()->chord_field()->text().isEmpty());
    EXPECT_FALSE(panel.clip_panel()->chord_field_message()->isVisibleTo(&panel));
    // The letters of the name were typed, not played.
    EXPECT_TRUE(engine.plays.empty());
}

INSTANTIATE_TEST_SUITE_P(Tables, ChordField,
                         ::testing::Values(TypedCase{"Am7", "Am7", {"A4", "C4", "E4", "G4"}},
                                           TypedCase{"  Dm ", "Dm", {"D4", "F4", "A4"}},
                                           TypedCase{"C", "C", {"C4", "E4", "G4"}}));

// Unknown text is neither turned into a clip nor cleared, and the message quotes it so the user
// can see what was rejected.
TEST(ChordField, ANameThatIsNoChordStaysInTheFieldWithAMessage)
{
    PianoWidget panel(3, 2);
    type_chord(panel, "hello");
    EXPECT_EQ(panel.midi_list->count(), 0);
    EXPECT_EQ(panel.clip_panel()->chord_field()->text(), "hello");
    const QLabel* message = panel.clip_panel()->chord_field_message();
    EXPECT_TRUE(message->isVisibleTo(&panel));
    EXPECT_TRUE(message->text().contains("hello"));

    // Mending the typo takes the message away.
    QLineEdit* field = panel.clip_panel()->chord_field();
    // selectAll makes G7 replace hello instead of being appended to it. The message must disappear
    // on the edit itself, before Return is pressed.
    field->selectAll();
    QTest::keyClicks(field, "G7");
    EXPECT_FALSE(message->isVisibleTo(&panel));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(panel.midi_list->count(), 1);
}

TEST(ChordField, BlankEnterAddsNothing)
{
    PianoWidget panel(3, 2);
    // Whitespace alone counts as no input, so neither a clip nor the error message appears.
    type_chord(panel, "   ");
    EXPECT_EQ(panel.midi_list->count(), 0);
    EXPECT_FALSE(panel.clip_panel()->chord_field_message()->isVisibleTo(&panel));
}

TEST(ChordField, ATypedChordPlaysOnTheKeys)
{
    PianoWidget panel(3, 2);
    type_chord(panel, "Em");
    auto& engine = piano_test::recorder(*panel.engine);
    panel.play_chord_btn->click();
    // E4 G4 B4 follow from the default chord octave of 4, because this test never sets the spin
    // box.
    EXPECT_EQ(engine.played_names(), (Notes{"E4", "G4", "B4"}));
}

TEST(ClipList, DeleteAndBackspaceRemoveTheCurrentClip)
{
    PianoWidget panel(3, 2);
    for (const char* chord : {"C", "F", "G"})
        type_chord(panel, chord);
    ASSERT_EQ(panel.midi_list->count(), 3);
    panel.midi_list->setFocus();
    // Removing row 1 (F) from C F G must leave C and G in their original order.
    panel.midi_list->setCurrentRow(1);
    QTest::keyClick(panel.midi_list, Qt::Key_Delete);
    ASSERT_EQ(panel.midi_list->count(), 2);
    EXPECT_EQ(clip_at(panel, 0)->chord_name, "C");
    EXPECT_EQ(clip_at(panel, 1)->chord_name, "G");

    panel.midi_list->setCurrentRow(0);
    QTest::keyClick(panel.midi_list, Qt::Key_Backspace);
    ASSERT_EQ(panel.midi_list->count(), 1);
    EXPECT_EQ(clip_at(panel, 0)->chord_name, "G");

    panel.midi_list->setCurrentRow(0);
    QTest::keyClick(panel.midi_list, Qt::Key_Delete);
    EXPECT_EQ(panel.midi_list->count(), 0);
    // Nothing left: the key does nothing.
    QTest::keyClick(panel.midi_list, Qt::Key_Delete);
    EXPECT_EQ(panel.midi_list->count(), 0);
}

}  // namespace
