/*
 * Checks the chord-set box alone through ChordSetPanelTest and inside the main window through
 * ChordSetWindowTest. Covered are saving, overwrite and delete questions, loading into the
 * progression, the exact file bytes, combo order and selection, and the warnings for unreadable
 * files or failed writes. Each fixture points the sets file into a temporary directory with
 * ScopedChordSetsPath and records dialogs instead of showing them; question_replies supplies the
 * answers in order. Saves and deletes finish after the click returns, so settle waits for the
 * panel before the file or its sets are checked.
 */
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/chord_set_panel.h"
#include "app/main_window/tonvale_gui.h"
#include "chord_set_panel_fixture.h"
#include "sets_test_support.h"
#include "tests/support/recording_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace tonvale;
using tonvale::test::data_path;
using tonvale::test::read_bytes;
using tonvale::test::settle;
using tonvale::test::write_bytes;
using Kind = tonvale::RecordingDialogs::Kind;

namespace {

using tonvale::test::ChordSetPanelTest;

// The box in the main window: built from the file at start, fed by the progression list.
class ChordSetWindowTest : public ::testing::Test {
protected:
    // Members are built in declaration order: path needs dir, and the redirect and recorded
    // dialogs must exist before the window, which reads the file when constructed. They are
    // destroyed in reverse, so the window goes first.
    QTemporaryDir dir;
    QString path = dir.filePath("chord_sets.json");
    ScopedChordSetsPath redirect{path};
    ScopedRecordingDialogs dialogs;
    std::unique_ptr<TonvaleGUI> window;

    TonvaleGUI& open_window()
    {
        // The window reads the sets file here, so a test that writes the file must do it before
        // this call.
        window = std::make_unique<TonvaleGUI>();
        return *window;
    }

    void set_progression(const QStringList& chords)
    {
        // Replaces the editor list's contents; _get_current_progression reads the progression back
        // from this list.
        window->chord_editor_list->clear();
        for (const QString& chord : chords)
            window->chord_editor_list->addItem(new ChordItem(chord));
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
    EXPECT_TRUE(w.chord_sets().empty());
    EXPECT_EQ(w.sets_combo->count(), 0);
    set_progression({"C", "F"});
    w.load_set_btn->click();
    w.delete_set_btn->click();
    // saving() being false shows that the load and delete clicks with no sets started no write.
    EXPECT_FALSE(w.chord_set_panel->saving());
    EXPECT_EQ(w._get_current_progression(), (QStringList{"C", "F"}));
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_FALSE(QFileInfo::exists(path));

    w.set_name_edit->setText("Verse");
    w.save_set_btn->click();
    // Waiting for the write matters because the click returns before the file exists.
    ASSERT_TRUE(settle(*w.chord_set_panel));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(w.chord_sets(), (ChordSetMap{{"Verse", {"C", "F"}}}));
}

TEST_F(ChordSetPanelTest, VerseThenTagKeepsFileOrderAndSortsTheCombo)
{
    ChordSetPanel& w = open_panel();
    save_as("Verse", {"C", "G"});
    save_as("Tag", {"Am"});
    // The file keeps save order, Verse then Tag, while the combo is sorted.
    EXPECT_EQ(read_bytes(path), read_bytes(data_path("chordsets/verse_tag.lf.json")));
    EXPECT_EQ(combo_items(), (QStringList{"Tag", "Verse"}));
    // The set just saved becomes current and the name field is cleared on success.
    EXPECT_EQ(w.combo()->currentText(), "Tag");
    EXPECT_EQ(w.name_edit()->text(), "");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ChordSetPanelTest, OverwriteAsksAndKeepsThePosition)
{
    ChordSetPanel& w = open_panel();
    save_as("Verse", {"C", "G"});
    save_as("Tag", {"Am"});
    const QByteArray before = read_bytes(path);

    // Declining leaves the file unchanged, keeps the typed name for another try and leaves the
    // combo selection alone.
    dialogs->question_replies = {false};
    save_as("Verse", {"F"});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Question);
    EXPECT_EQ(dialogs->shown[0].title, "Overwrite?");
    EXPECT_EQ(dialogs->shown[0].text, "Set 'Verse' already exists. Overwrite?");
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(w.name_edit()->text(), "Verse");
    EXPECT_EQ(w.combo()->currentText(), "Tag");

    dialogs->question_replies = {true};
    save_as("Verse", {"F", "Bb"});
    // An accepted overwrite keeps Verse in its first position in both memory and the file.
    const ChordSetMap expected{{"Verse", {"F", "Bb"}}, {"Tag", {"Am"}}};
    EXPECT_EQ(w.sets(), expected);
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), expected);
    EXPECT_EQ(w.combo()->currentText(), "Verse");
}

// Another window saved "Verse" after this one read the file: this window asks before
// replacing it, as for a set it knew, and keeps the other window's set when told no.
TEST_F(ChordSetPanelTest, OverwriteIsAskedAgainstTheFileOnDisk)
{
    ChordSetPanel& w = open_panel();
    // A separate store writes the file behind the panel, which read it when it was still absent.
    ChordSetStore(path).save({{"Verse", {"C", "G"}}});
    const QByteArray before = read_bytes(path);

    dialogs->question_replies = {false};
    save_as("Verse", {"F"});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Overwrite?");
    EXPECT_EQ(dialogs->shown[0].text, "Set 'Verse' already exists. Overwrite?");
    EXPECT_EQ(read_bytes(path), before);
    // After a declined overwrite the panel still holds the other window's Verse, not an empty map.
    EXPECT_EQ(w.sets(), (ChordSetMap{{"Verse", {"C", "G"}}}));

    // The disk value changes again before the accepted save, and F replaces that newer value.
    ChordSetStore(path).save({{"Verse", {"D"}}});
    dialogs->question_replies = {true};
    save_as("Verse", {"F"});
    EXPECT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), (ChordSetMap{{"Verse", {"F"}}}));
    EXPECT_EQ(w.sets(), (ChordSetMap{{"Verse", {"F"}}}));
}

TEST_F(ChordSetPanelTest, NamesAreTrimmedAndBlankNamesRefused)
{
    ChordSetPanel& w = open_panel();
    // Trimming removes tabs as well as spaces.
    save_as("  Verse \t", {"C"});
    ASSERT_EQ(w.sets().size(), 1u);
    EXPECT_EQ(w.sets()[0].first, "Verse");

    // A name blank after trimming gets a warning and nothing is added.
    save_as("   ", {"C"});
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Warning);
    EXPECT_EQ(dialogs->last()->title, "Missing Name");
    EXPECT_EQ(dialogs->last()->text, "Enter a name for this set.");
    EXPECT_EQ(w.sets().size(), 1u);
}

TEST_F(ChordSetPanelTest, EmptyProgressionIsRefused)
{
    ChordSetPanel& w = open_panel();
    save_as("Verse", {});
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Warning);
    EXPECT_EQ(dialogs->last()->title, "Empty Progression");
    EXPECT_EQ(dialogs->last()->text, "Add chords before saving.");
    EXPECT_TRUE(w.sets().empty());
    // A refused save never creates the file.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ChordSetPanelTest, ComboSortsCaseFoldedWithoutNumbers)
{
    open_panel();
    save_as("C", {"C"});
    save_as("b", {"C"});
    save_as("9", {"C"});
    save_as("10", {"C"});
    // "10" sorts before "9" because comparison is by characters, not numbers, and "b" before "C"
    // because case is folded.
    EXPECT_EQ(combo_items(), (QStringList{"10", "9", "b", "C"}));
}

TEST_F(ChordSetPanelTest, UmlautIsWrittenEscaped)
{
    open_panel();
    save_as(QString::fromUtf8("Übung"), {"C", "Dm", "G7"});
    EXPECT_EQ(read_bytes(path), read_bytes(data_path("chordsets/umlaut.lf.json")));
}

TEST_F(ChordSetPanelTest, DeletingTheCurrentSetLeavesTheFirstNameCurrent)
{
    ChordSetPanel& w = open_panel();
    save_as("Bridge", {"Dm"});
    save_as("Verse", {"C"});
    save_as("Chorus", {"F"});
    // Deletion acts on the combo's current item, so the question names Chorus.
    w.combo()->setCurrentText("Chorus");

    dialogs->question_replies = {false};
    click_delete(w);
    EXPECT_EQ(w.sets().size(), 3u);
    EXPECT_EQ(dialogs->last()->title, "Delete Set?");
    EXPECT_EQ(dialogs->last()->text, "Delete 'Chorus'?");

    dialogs->question_replies = {true};
    click_delete(w);
    EXPECT_EQ(combo_items(), (QStringList{"Bridge", "Verse"}));
    // After the current set goes, the first name in sorted order becomes current.
    EXPECT_EQ(w.combo()->currentText(), "Bridge");
    const ChordSetMap expected{{"Bridge", {"Dm"}}, {"Verse", {"C"}}};
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), expected);
}

TEST_F(ChordSetWindowTest, LoadingReplacesTheProgressionWithoutParsing)
{
    // Written before the window opens, since only start-up reads it; chord strings are never
    // checked as chords.
    write_bytes(path, R"({"Odd": ["C", "not a chord", "", "G7"], "Other": ["D"]})");
    TonvaleGUI& w = open_window();
    EXPECT_EQ(combo_items(), (QStringList{"Odd", "Other"}));
    set_progression({"Am", "Em"});
    w.inversion_combo->setCurrentIndex(2);
    w.set_name_edit->setText("typed");
    w.load_set_btn->click();
    EXPECT_EQ(w._get_current_progression(), (QStringList{"C", "not a chord", "", "G7"}));
    // Loading replaces only the progression; inversion choice and typed name stay as they were.
    EXPECT_EQ(w.inversion_combo->currentIndex(), 2);
    EXPECT_EQ(w.set_name_edit->text(), "typed");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ChordSetPanelTest, StartReadsTheFileInItsOrderWithRepeatedNames)
{
    write_bytes(path, R"({"B": ["C"], "A": ["D"], "B": ["E"]})");
    ChordSetPanel& w = open_panel();
    // The repeated "B" keeps its later value at its first position, as parse_chord_sets does.
    const ChordSetMap expected{{"B", {"E"}}, {"A", {"D"}}};
    EXPECT_EQ(w.sets(), expected);
    EXPECT_EQ(combo_items(), (QStringList{"A", "B"}));
    // The first sorted name is current after start-up.
    EXPECT_EQ(w.combo()->currentText(), "A");
}

TEST_F(ChordSetPanelTest, FailedWriteShowsSaveErrorAndKeepsTheSetInMemory)
{
    ChordSetPanel& w = open_panel();
    save_as("Verse", {"C", "G"});
    const QByteArray before = read_bytes(path);
    // The writer hook replaces the write step; returning false makes every write fail.
    w.set_writer([](QSaveFile&, const QByteArray&) { return false; });

    save_as("Tag", {"Am"});
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Critical);
    EXPECT_EQ(dialogs->last()->title, "Save Error");
    EXPECT_TRUE(dialogs->last()->text.startsWith("Failed to write chord sets file: "))
        << dialogs->last()->text.toStdString();
    // A failed write still keeps the set in memory and the combo, and clears the name, while the
    // file keeps its old bytes.
    EXPECT_EQ(combo_items(), (QStringList{"Tag", "Verse"}));
    EXPECT_EQ(w.combo()->currentText(), "Tag");
    EXPECT_EQ(w.name_edit()->text(), "");
    EXPECT_EQ(read_bytes(path), before);
}

TEST_F(ChordSetPanelTest, DamagedFileAtStartIsBackedUpBeforeTheFirstWrite)
{
    const QByteArray damaged = "{\"Verse\": [\"C\", \"G\"],";
    write_bytes(path, damaged);
    ::testing::internal::CaptureStdout();
    ChordSetPanel& w = open_panel();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // A load failure is printed to stdout; the dialog is not shown yet.
    EXPECT_NE(out.find("Failed to load chord sets: "), std::string::npos) << out;
    EXPECT_TRUE(w.sets().empty());
    EXPECT_TRUE(dialogs->shown.empty());

    save_as("Tag", {"Am"});
    // The first write copies the damaged file aside before replacing it.
    EXPECT_EQ(read_bytes(path + ".bak"), damaged);
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), (ChordSetMap{{"Tag", {"Am"}}}));
    dialogs->question_replies = {true};
    click_delete(w);
    EXPECT_EQ(read_bytes(path + ".bak"), damaged);
    // Deleting the only set writes an empty object rather than removing the file.
    EXPECT_EQ(read_bytes(path), "{}");
    // A later write neither overwrites the backup nor makes a second one.
    EXPECT_FALSE(QFileInfo::exists(path + ".bak.2"));
}

TEST_F(ChordSetPanelTest, UnloadableFileIsShownNamingTheFileTheReasonAndTheBackup)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* reason;
        const char* consequence;
    };
    const Case cases[] = {
        {"damaged", [](const QString& p) { write_bytes(p, "{\"Verse\": [\"C\""); }, "parse error",
         "kept as a backup (chord_sets.json.bak) the next time a set is saved or deleted"},
        {"named pipe",
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "it is a FIFO, not a regular file", "sets cannot be saved until it is moved away"},
        {"too large",
         [](const QString& p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The file is grown past MAX_CHORD_SETS_FILE_BYTES without writing real content.
             ASSERT_TRUE(file.resize(MAX_CHORD_SETS_FILE_BYTES + 10));
         },
         "it is larger than the limit of 2097152 bytes", "kept as a backup (chord_sets.json.bak)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no file, so one case's leftover cannot affect the next.
        QFile::remove(path);
        c.make(path);
        dialogs->shown.clear();
        ::testing::internal::CaptureStdout();
        ChordSetPanel& w = open_panel();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // rfind with position 0 checks that stdout starts with the prefix.
        EXPECT_EQ(out.rfind("Failed to load chord sets: ", 0), 0u) << out;
        EXPECT_TRUE(w.sets().empty());
        // The window around the box is built before it says anything.
        EXPECT_TRUE(dialogs->shown.empty());
        // The warning is queued on the event loop, so it appears only once events run.
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, Kind::Warning);
        EXPECT_EQ(dialogs->shown[0].title, "Chord Sets Not Loaded");
        const QString& text = dialogs->shown[0].text;
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.consequence)) << text.toStdString();
        // The panel is destroyed before the next case makes its file, so each case's panel reads
        // fresh.
        panel.reset();
    }
}

TEST_F(ChordSetPanelTest, ReadableFileShowsNoWarning)
{
    write_bytes(path, R"({"Verse": ["C"]})");
    open_panel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ChordSetPanelTest, TwoWindowsKeepEachOthersSetsAndDeletions)
{
    ChordSetPanel& first = open_panel();
    QStringList second_progression;
    // The second panel uses the same path and reads the file before Verse exists.
    ChordSetPanel second([&] { return second_progression; });
    second.load_from_disk();
    save_as("Verse", {"C", "G"});

    // The second window saves without having seen Verse; the save brings it in.
    second_progression = {"Am"};
    second.name_edit()->setText("Tag");
    second.save_button()->click();
    ASSERT_TRUE(settle(second));
    const ChordSetMap both{{"Verse", {"C", "G"}}, {"Tag", {"Am"}}};
    // The second save merges with the file, so Verse survives although the second panel never
    // loaded it.
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), both);
    EXPECT_EQ(second.sets(), both);
    EXPECT_EQ(second.combo()->count(), 2);

    // Deleting in the first window, then saving in the second, does not bring Verse back.
    first.combo()->setCurrentText("Verse");
    dialogs->question_replies = {true};
    click_delete(first);
    second_progression = {"Dm"};
    second.name_edit()->setText("Bridge");
    second.save_button()->click();
    ASSERT_TRUE(settle(second));
    const ChordSetMap after{{"Tag", {"Am"}}, {"Bridge", {"Dm"}}};
    // The second panel's save does not write back its stale Verse after the first panel deleted
    // it.
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), after);
    EXPECT_EQ(second.sets(), after);
    // The only dialog was the delete question; neither save asked to overwrite.
    EXPECT_TRUE(dialogs->shown.size() == 1u && dialogs->shown[0].title == "Delete Set?");
}

TEST_F(ChordSetPanelTest, FailedSaveIsRetriedWithTheNextOne)
{
    ChordSetPanel& w = open_panel();
    w.set_writer([](QSaveFile&, const QByteArray&) { return false; });
    save_as("Verse", {"C", "G"});
    // The failed save leaves no file, since nothing was written before.
    EXPECT_EQ(dialogs->count(Kind::Critical), 1);
    EXPECT_FALSE(QFileInfo::exists(path));

    w.set_writer(
        [](QSaveFile& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size(); });
    save_as("Tag", {"Am"});
    // The next successful save writes Verse too, so the set that failed to save is not lost.
    EXPECT_EQ(read_bytes(path), read_bytes(data_path("chordsets/verse_tag.lf.json")));
}
