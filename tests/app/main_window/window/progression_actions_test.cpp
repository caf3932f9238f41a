/*
 * Exercises the window's progression actions: building a MIDI stream from the chord list, opening
 * it in the system player, and saving it to a file, including the messages shown on empty,
 * unparsable, cancelled or failing input. The fixture fills the list with `ChordItem`s and records
 * dialogs and opened URLs instead of showing or opening them. `chords_of` computes the expected
 * notes of each name separately from the window, through `parse_chord_text` and
 * `single_chord_stream`. Every test runs under a scoped temporary root, so written files land in a
 * folder the test can inspect.
 */
#include "app/common/availability.h"
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/tonvale_gui.h"
#include "core/midi/midi_file.h"
#include "test_support.h"
#include "tests/support/recording_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tonvale;
using Kind = RecordingDialogs::Kind;
using tonvale::test::midi_numbers;
using tonvale::test::offsets;

namespace {

class ProgressionActions : public testing::Test {
protected:
    void fill(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            window.chord_editor_list->addItem(new ChordItem(name));
    }

    std::vector<std::vector<int>> chords_of(std::initializer_list<const char*> names)
    {
        std::vector<std::vector<int>> out;
        for (const char* name : names)
            out.push_back(midi_numbers(single_chord_stream(*parse_chord_text(name)))[0]);
        return out;
    }

    test::ScopedTempRoot temp_root;
    ScopedRecordingDialogs recorded;
    test::FileUrlRecorder player;
    TonvaleGUI window;
};

}  // namespace

TEST_F(ProgressionActions, ProgressionSkipsTheUnparsableMiddleItem)
{
    fill({"C", "xyz", "G"});
    // Standard output is captured to keep the messages about the skipped item out of the test log.
    testing::internal::CaptureStdout();
    const auto stream = window.create_progression_stream();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stream);
    // The skipped item leaves no gap: C starts at 0 and G follows at 4.0.
    EXPECT_EQ(offsets(*stream), (std::vector<double>{0.0, 4.0}));
    EXPECT_EQ(midi_numbers(*stream), chords_of({"C", "G"}));
}

TEST_F(ProgressionActions, ProgressionReadsTheEffectControlsAtTheMomentOfUse)
{
    fill({"C", "F"});
    // A +12 transposition must raise every note of every chord by 12.
    window.transpose_slider->setValue(12);
    auto shifted = chords_of({"C", "F"});
    for (auto& chord : shifted)
        for (int& m : chord)
            m += 12;
    EXPECT_EQ(midi_numbers(*window.create_progression_stream()), shifted);

    // Unchecking the effects group drops the transposition. The stream reflects the controls when
    // it is built, not when the list was filled.
    window.pedal_board_group->setChecked(false);
    EXPECT_EQ(midi_numbers(*window.create_progression_stream()), chords_of({"C", "F"}));
}

TEST_F(ProgressionActions, NothingParsesMeansNoProgression)
{
    // Blank and unparsable entries alone produce no stream.
    fill({"  ", "xyz"});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(window.create_progression_stream());
    testing::internal::GetCapturedStdout();

    // With the theory feature off, even a valid chord produces no stream.
    ScopedFlag off(HAS_THEORY, false);
    window.chord_editor_list->addItem(new ChordItem("C"));
    EXPECT_FALSE(window.create_progression_stream());
}

TEST_F(ProgressionActions, OpenInPlayerOnAnEmptyListSaysNothingToPlay)
{
    window.open_in_player_button->click();
    ASSERT_EQ(recorded->shown.size(), 1u);
    EXPECT_EQ(recorded->shown[0].kind, Kind::Information);
    EXPECT_EQ(recorded->shown[0].title, "Nothing to Play");
    EXPECT_EQ(recorded->shown[0].text, "The progression is empty or invalid.");
    EXPECT_TRUE(player.opened.isEmpty());
}

TEST_F(ProgressionActions, OpenInPlayerWithoutTheorySaysNothingToPlay)
{
    fill({"C"});
    ScopedFlag off(HAS_THEORY, false);
    window.open_in_player_button->click();
    ASSERT_NE(recorded->last(), nullptr);
    EXPECT_EQ(recorded->last()->title, "Nothing to Play");
    EXPECT_TRUE(player.opened.isEmpty());
}

TEST_F(ProgressionActions, OpenInPlayerHandsTheProgressionToTheSystemPlayer)
{
    fill({"C", "Am"});
    // Inversion 1 is chosen so the round trip also covers the effect settings.
    window.inversion_combo->setCurrentIndex(1);
    window.open_in_player_button->click();
    EXPECT_TRUE(recorded->shown.empty());
    ASSERT_EQ(player.opened.size(), 1);
    ASSERT_TRUE(player.opened[0].isLocalFile());
    // The file handed to the player is read back and merged into chords, then compared with a
    // freshly built stream.
    const auto played =
        theory::read_midi_file(QFile::encodeName(player.opened[0].toLocalFile()).toStdString());
    const auto expected = *window.create_progression_stream();
    EXPECT_EQ(midi_numbers(theory::merge_into_chords(played)), midi_numbers(expected));
}

TEST_F(ProgressionActions, PlayerFailureShowsACriticalBoxAndKeepsRunning)
{
    fill({"C"});
    // A shared temp folder someone else left open: the private folder is refused.
    const QString planted = QDir(temp_root.path()).filePath(QString("tonvale-%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0777), 0);

    window.open_in_player_button->click();
    ASSERT_EQ(recorded->shown.size(), 1u);
    EXPECT_EQ(recorded->shown[0].kind, Kind::Critical);
    EXPECT_TRUE(recorded->shown[0].text.contains('\n'));
    EXPECT_TRUE(recorded->shown[0].text.contains(planted)) << recorded->shown[0].text.toStdString();
    EXPECT_TRUE(player.opened.isEmpty());
}

TEST_F(ProgressionActions, SaveOnAnEmptyListOpensNoDialog)
{
    window.save_midi_button->click();
    ASSERT_EQ(recorded->shown.size(), 1u);
    EXPECT_EQ(recorded->shown[0].kind, Kind::Information);
    EXPECT_EQ(recorded->shown[0].title, "Nothing to Save");
    EXPECT_EQ(recorded->shown[0].text, "Progression is empty.");
}

TEST_F(ProgressionActions, SaveWritesTheProgressionToTheChosenPath)
{
    fill({"C", "xyz", "G"});
    const QString target = QDir(temp_root.path()).filePath("mine.mid");
    // The queued reply answers the save dialog with this path.
    recorded->file_replies.push_back(target);
    testing::internal::CaptureStdout();
    window.save_midi_button->click();
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(recorded->shown.size(), 1u);
    EXPECT_EQ(recorded->shown[0].kind, Kind::SaveFile);
    EXPECT_EQ(recorded->shown[0].title, "Save MIDI File");
    const auto saved =
        theory::merge_into_chords(theory::read_midi_file(QFile::encodeName(target).toStdString()));
    EXPECT_EQ(midi_numbers(saved), chords_of({"C", "G"}));
    EXPECT_EQ(offsets(saved), (std::vector<double>{0.0, 4.0}));
}

TEST_F(ProgressionActions, CancelledSaveWritesNothingAndShowsNothing)
{
    fill({"C"});
    // With no queued reply the dialog acts as cancelled: the dialog is recorded, but no file
    // appears in the temp root.
    window.save_midi_button->click();
    ASSERT_EQ(recorded->shown.size(), 1u);
    EXPECT_EQ(recorded->shown[0].kind, Kind::SaveFile);
    EXPECT_TRUE(QDir(temp_root.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ProgressionActions, SaveToAnUnwritablePlaceShowsSaveError)
{
    fill({"C"});
    // The path points into folders that do not exist, so writing fails after the dialog and a
    // second, critical box follows.
    recorded->file_replies.push_back(QDir(temp_root.path()).filePath("no/such/folder/p.mid"));
    window.save_midi_button->click();
    ASSERT_EQ(recorded->shown.size(), 2u);
    EXPECT_EQ(recorded->shown[1].kind, Kind::Critical);
    EXPECT_EQ(recorded->shown[1].title, "Save Error");
    EXPECT_TRUE(recorded->shown[1].text.startsWith("Failed to write MIDI file:\n"));
    EXPECT_GT(recorded->shown[1].text.size(), QString("Failed to write MIDI file:\n").size());
}

TEST(ProgressionSaveDialog, ProposesProgressionMidWithTheMidiFilter)
{
    test::ScopedTempRoot temp_root;
    test::ScopedArgumentDialogs dialogs;
    TonvaleGUI window;
    window.chord_editor_list->addItem(new ChordItem("C"));
    window.save_midi_button->click();
    // The save dialog proposes "progression.mid" with a single MIDI filter.
    EXPECT_EQ(dialogs->proposed, QStringList{"progression.mid"});
    EXPECT_EQ(dialogs->filters, QStringList{"MIDI Files (*.mid)"});
}
