/*
 * Drives the main window's chord-set controls (name field, save, load and delete buttons, and the
 * sets combo) and checks what reaches memory, the combo, the JSON file and the dialogs. The
 * fixture redirects the chord-set file into a temporary folder and records each dialog in
 * dialogs->shown, with question_replies supplying the answers to questions. The window is created
 * only in open_window, so a test can write a file first and have the window read it at start.
 */
#include "analyzer_app/chord_progression_list.h"
#include "analyzer_app/tonvale_gui.h"
#include "common/dialogs.h"
#include "sets_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tonvale;
using tonvale::test::data_path;
using tonvale::test::read_bytes;
using tonvale::test::write_bytes;
using Kind = tonvale::RecordingDialogs::Kind;

namespace {

class ChordSetWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("chord_sets.json");
    // Declared before window, so the redirect and the dialog recorder are in place when the window
    // is built and are destroyed only after it.
    ScopedChordSetsPath redirect{path};
    ScopedRecordingDialogs dialogs;
    std::unique_ptr<TonvaleGUI> window;

    TonvaleGUI& open_window()
    {
        window = std::make_unique<TonvaleGUI>();
        return *window;
    }

    // Replaces the editor's progression with one ChordItem for each string, in order.
    void set_progression(const QStringList& chords)
    {
        window->chord_editor_list->clear();
        for (const QString& chord : chords)
            window->chord_editor_list->addItem(new ChordItem(chord));
    }

    // Types the name and clicks save, the same path a user takes.
    void save_as(const QString& name, const QStringList& chords)
    {
        set_progression(chords);
        window->set_name_edit->setText(name);
        window->save_set_btn->click();
    }

    QStringList combo_items() const
    {
        QStringList items;
        for (int i = 0; i < window->sets_combo->count(); ++i)
            items << window->sets_combo->itemText(i);
        return items;
    }
};

}  // namespace

TEST_F(ChordSetWindowTest, NoFileMeansNoSetsAndLoadDeleteDoNothing)
{
    TonvaleGUI& w = open_window();
    EXPECT_TRUE(w.chord_sets.empty());
    EXPECT_EQ(w.sets_combo->count(), 0);
    set_progression({"C", "F"});
    w.load_set_btn->click();
    w.delete_set_btn->click();
    // With no sets, load and delete leave the progression untouched and show no dialog.
    EXPECT_EQ(w._get_current_progression(), (QStringList{"C", "F"}));
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_FALSE(QFileInfo::exists(path));

    save_as("Verse", {"C", "G"});
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(ChordSetWindowTest, VerseThenTagKeepsFileOrderAndSortsTheCombo)
{
    TonvaleGUI& w = open_window();
    save_as("Verse", {"C", "G"});
    save_as("Tag", {"Am"});
    // The file keeps save order, Verse then Tag, while the combo is sorted; the last saved set
    // becomes current and the name field is cleared.
    EXPECT_EQ(read_bytes(path), read_bytes(data_path("chordsets/verse_tag.lf.json")));
    EXPECT_EQ(combo_items(), (QStringList{"Tag", "Verse"}));
    EXPECT_EQ(w.sets_combo->currentText(), "Tag");
    EXPECT_EQ(w.set_name_edit->text(), "");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ChordSetWindowTest, OverwriteAsksAndKeepsThePosition)
{
    TonvaleGUI& w = open_window();
    save_as("Verse", {"C", "G"});
    save_as("Tag", {"Am"});
    const QByteArray before = read_bytes(path);

    // Answering no leaves the file, the current combo entry and the typed name unchanged.
    dialogs->question_replies = {false};
    save_as("Verse", {"F"});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Question);
    EXPECT_EQ(dialogs->shown[0].title, "Overwrite?");
    EXPECT_EQ(dialogs->shown[0].text, "Set 'Verse' already exists. Overwrite?");
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(w.set_name_edit->text(), "Verse");
    EXPECT_EQ(w.sets_combo->currentText(), "Tag");

    dialogs->question_replies = {true};
    save_as("Verse", {"F", "Bb"});
    // Answering yes replaces the set where it stands, so Verse stays ahead of Tag in the map.
    const ChordSetMap expected{{"Verse", {"F", "Bb"}}, {"Tag", {"Am"}}};
    EXPECT_EQ(w.chord_sets, expected);
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), expected);
    EXPECT_EQ(w.sets_combo->currentText(), "Verse");
}

TEST_F(ChordSetWindowTest, NamesAreTrimmedAndBlankNamesRefused)
{
    TonvaleGUI& w = open_window();
    // Surrounding spaces and the tab are trimmed before the name is stored.
    save_as("  Verse \t", {"C"});
    ASSERT_EQ(w.chord_sets.size(), 1u);
    EXPECT_EQ(w.chord_sets[0].first, "Verse");

    // A name that is blank after trimming brings a warning and adds nothing.
    save_as("   ", {"C"});
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Warning);
    EXPECT_EQ(dialogs->last()->title, "Missing Name");
    EXPECT_EQ(dialogs->last()->text, "Enter a name for this set.");
    EXPECT_EQ(w.chord_sets.size(), 1u);
}

TEST_F(ChordSetWindowTest, EmptyProgressionIsRefused)
{
    TonvaleGUI& w = open_window();
    save_as("Verse", {});
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Warning);
    EXPECT_EQ(dialogs->last()->title, "Empty Progression");
    EXPECT_EQ(dialogs->last()->text, "Add chords before saving.");
    EXPECT_TRUE(w.chord_sets.empty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ChordSetWindowTest, ComboSortsCaseFoldedWithoutNumbers)
{
    open_window();
    save_as("C", {"C"});
    save_as("b", {"C"});
    save_as("9", {"C"});
    save_as("10", {"C"});
    // The sort compares case-folded text character by character, so "10" comes before "9" and "b"
    // before "C".
    EXPECT_EQ(combo_items(), (QStringList{"10", "9", "b", "C"}));
}

TEST_F(ChordSetWindowTest, UmlautIsWrittenEscaped)
{
    open_window();
    save_as(QString::fromUtf8("Übung"), {"C", "Dm", "G7"});
    // Compared byte for byte with a stored file, so the escaped form must match exactly.
    EXPECT_EQ(read_bytes(path), read_bytes(data_path("chordsets/umlaut.lf.json")));
}

TEST_F(ChordSetWindowTest, DeletingTheCurrentSetLeavesTheFirstNameCurrent)
{
    TonvaleGUI& w = open_window();
    save_as("Bridge", {"Dm"});
    save_as("Verse", {"C"});
    save_as("Chorus", {"F"});
    w.sets_combo->setCurrentText("Chorus");

    dialogs->question_replies = {false};
    w.delete_set_btn->click();
    EXPECT_EQ(w.chord_sets.size(), 3u);
    EXPECT_EQ(dialogs->last()->title, "Delete Set?");
    EXPECT_EQ(dialogs->last()->text, "Delete 'Chorus'?");

    dialogs->question_replies = {true};
    w.delete_set_btn->click();
    EXPECT_EQ(combo_items(), (QStringList{"Bridge", "Verse"}));
    // After a delete, the combo shows its first name, Bridge, whichever set was removed.
    EXPECT_EQ(w.sets_combo->currentText(), "Bridge");
    const ChordSetMap expected{{"Bridge", {"Dm"}}, {"Verse", {"C"}}};
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), expected);
}

TEST_F(ChordSetWindowTest, LoadingReplacesTheProgressionWithoutParsing)
{
    // Chord texts that are not valid chords, including an empty one, are loaded as they stand.
    write_bytes(path, R"({"Odd": ["C", "not a chord", "", "G7"], "Other": ["D"]})");
    TonvaleGUI& w = open_window();
    EXPECT_EQ(combo_items(), (QStringList{"Odd", "Other"}));
    set_progression({"Am", "Em"});
    w.inversion_combo->setCurrentIndex(2);
    w.set_name_edit->setText("typed");
    w.load_set_btn->click();
    EXPECT_EQ(w._get_current_progression(), (QStringList{"C", "not a chord", "", "G7"}));
    // Loading replaces only the progression; the inversion choice and the typed name stay as they
    // were.
    EXPECT_EQ(w.inversion_combo->currentIndex(), 2);
    EXPECT_EQ(w.set_name_edit->text(), "typed");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ChordSetWindowTest, StartReadsTheFileInItsOrderWithRepeatedNames)
{
    // For a repeated key, the later value wins but the key keeps its first position: B holds E and
    // comes before A.
    write_bytes(path, R"({"B": ["C"], "A": ["D"], "B": ["E"]})");
    TonvaleGUI& w = open_window();
    const ChordSetMap expected{{"B", {"E"}}, {"A", {"D"}}};
    EXPECT_EQ(w.chord_sets, expected);
    EXPECT_EQ(combo_items(), (QStringList{"A", "B"}));
    EXPECT_EQ(w.sets_combo->currentText(), "A");
}

TEST_F(ChordSetWindowTest, FailedWriteShowsSaveErrorAndKeepsTheSetInMemory)
{
    TonvaleGUI& w = open_window();
    save_as("Verse", {"C", "G"});
    const QByteArray before = read_bytes(path);
    // A writer that fails every time, so the next save cannot reach the file.
    w._set_store.set_writer([](QSaveFile&, const QByteArray&) { return false; });

    save_as("Tag", {"Am"});
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Critical);
    EXPECT_EQ(dialogs->last()->title, "Save Error");
    EXPECT_TRUE(dialogs->last()->text.startsWith("Failed to write chord sets file: "))
        << dialogs->last()->text.toStdString();
    // After the failed write, the set is still listed and current, the name field is cleared as
    // after a successful save, and the file on disk is unchanged.
    EXPECT_EQ(combo_items(), (QStringList{"Tag", "Verse"}));
    EXPECT_EQ(w.sets_combo->currentText(), "Tag");
    EXPECT_EQ(w.set_name_edit->text(), "");
    EXPECT_EQ(read_bytes(path), before);
}

TEST_F(ChordSetWindowTest, DamagedFileAtStartIsBackedUpBeforeTheFirstWrite)
{
    const QByteArray damaged = "{\"Verse\": [\"C\", \"G\"],";
    write_bytes(path, damaged);
    ::testing::internal::CaptureStdout();
    // A damaged file at start is reported only on stdout: no dialog appears and no sets are
    // loaded.
    TonvaleGUI& w = open_window();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to load chord sets: "), std::string::npos) << out;
    EXPECT_TRUE(w.chord_sets.empty());
    EXPECT_TRUE(dialogs->shown.empty());

    save_as("Tag", {"Am"});
    EXPECT_EQ(read_bytes(path + ".bak"), damaged);
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), (ChordSetMap{{"Tag", {"Am"}}}));
    dialogs->question_replies = {true};
    w.delete_set_btn->click();
    EXPECT_EQ(read_bytes(path + ".bak"), damaged);
    // Deleting the only set writes an empty object; the backup made on the first save stays as it
    // is, and no second backup is made.
    EXPECT_EQ(read_bytes(path), "{}");
    EXPECT_FALSE(QFileInfo::exists(path + ".bak.2"));
}
