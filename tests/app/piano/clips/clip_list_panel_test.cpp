/*
 * Tests ClipActions::notes_of and ClipListPanel on their own, without a full piano widget.
 * notes_of is checked for the order in which it tries its sources: stored notes, then the chord
 * name, then the file's base name, with names placed in the given octave. The panel takes two
 * parser callbacks, one for dropped files and one for dropped text. no_clip returns an empty
 * ClipInfo for any input. The tests check what counts as a selection, that dropped text reaches
 * its parser trimmed, and the fixed button order, texts and defaults.
 */
#include "clips_test_support.h"

#include "app/piano/clip_actions.h"
#include "app/piano/clip_list_panel.h"

#include "app/common/availability.h"

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using piano::ClipActions;
using piano::ClipInfo;
using piano::ClipListPanel;
using piano::MidiClipItem;
using Notes = std::vector<std::string>;

// Returns a default ClipInfo for any input, for panels whose drops are not under test.
ClipInfo no_clip(const QString&) { return {}; }

TEST(ClipNotes, StoredNotesThenChordNameThenFileName)
{
    struct Row {
        const char* what;
        QString file_path;
        QString chord_name;
        Notes stored;
        Notes expected;
    };
    clips_test::ScopedTempFolder temp;
    // The file is never written: only its base name, Am7, is read as a chord.
    const QString am7 = temp.file(QStringLiteral("Am7.mid"));
    const std::vector<Row> rows = {
        {"stored notes as they are", {}, "Dm", {"D2", "F2", "A2"}, {"D2", "F2", "A2"}},
        {"chord name in the chord octave", {}, "Em", {}, {"E5", "G5", "B5"}},
        {"file name as chord name", am7, {}, {}, {"A5", "C5", "E5", "G5"}},
        {"file name naming no chord", temp.file(QStringLiteral("take 1.mid")), {}, {}, {}},
        {"empty chord name", {}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        const MidiClipItem clip(row.file_path, "clip", row.chord_name, row.stored);
        // Octave 5 is used throughout: stored notes keep their own D2 octave, while names are
        // placed at 5.
        EXPECT_EQ(ClipActions::notes_of(&clip, 5), row.expected) << row.what;
    }
    // A null clip yields an empty list instead of failing.
    EXPECT_TRUE(ClipActions::notes_of(nullptr, 5).empty());
}

TEST(ClipListPanel, OnlyClipsCountAsASelection)
{
    ClipListPanel panel(no_clip, no_clip);
    EXPECT_EQ(panel.selected_clip(), nullptr);
    auto* clip = new MidiClipItem({}, "clip", "C", {"C4"});
    panel.list()->addItem(clip);
    panel.list()->setCurrentRow(0);
    EXPECT_EQ(panel.selected_clip(), clip);
    // A plain text item at the current row makes selected_clip null instead of leaving the earlier
    // clip.
    panel.list()->addItem(QStringLiteral("not a clip"));
    panel.list()->setCurrentRow(1);
    EXPECT_EQ(panel.selected_clip(), nullptr);
}

TEST(ClipListPanel, DropsGoThroughTheGivenParsers)
{
    QStringList texts;
    ClipListPanel panel(no_clip, [&](const QString& text) {
        texts << text;
        return ClipInfo{text.toStdString(), "Dm", {"D4", "F4", "A4"}};
    });
    panel.chord_octave_spin()->setValue(6);
    EXPECT_EQ(panel.chord_octave(), 6);
    ASSERT_TRUE(clips_test::drop(*panel.list(), *clips_test::text_drag("  Dm ")));
    // The parser sees the text already trimmed to Dm, and the label it returns becomes the item's
    // text.
    EXPECT_EQ(texts, QStringList{"Dm"});
    ASSERT_EQ(panel.list()->count(), 1);
    panel.list()->setCurrentRow(0);
    const MidiClipItem* clip = panel.selected_clip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->text(), "Dm");
    EXPECT_EQ(clip->chord_name, "Dm");
    EXPECT_TRUE(clip->file_path.isEmpty());
}

TEST(ClipListPanel, ButtonsInTheirRowOrder)
{
    ClipListPanel panel(no_clip, no_clip);
    const std::vector<QPushButton*> buttons = {
        panel.play_midi_button(),     panel.play_chord_button(), panel.copy_chord_button(),
        panel.save_selected_button(), panel.start_arp_button(),  panel.stop_arp_button(),
        panel.save_arp_button()};
    QStringList texts;
    for (const QPushButton* btn : buttons)
        texts << btn->text();
    EXPECT_EQ(texts,
              (QStringList{"Play MIDI (system)", "Play Chord (Piano)", "Copy Chord Name",
                           "Save Selected As…", "Start Arp", "Stop Arp", "Save Arp as MIDI…"}));
    // Checks the panel's fixed defaults: list height 160, chord octave 4 and the section title
    // text.
    EXPECT_EQ(panel.list()->minimumHeight(), 160);
    EXPECT_EQ(panel.chord_octave(), 4);
    auto* title = panel.findChild<QLabel*>("sectionTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "MIDI CLIPS (drop .mid or chord name here)");
}

}  // namespace
