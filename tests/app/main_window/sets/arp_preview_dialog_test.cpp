/*
 * Tests ArpPreviewDialog on its own and as opened from the main window. The dialog builds an
 * arpeggio from chord names and a tempo and lists its steps. It keeps the built stream as
 * _cached_stream. Any control change sets _is_dirty, and Refresh rebuilds. Play and Save use the
 * same build that the list shows. Message and file dialogs are recorded rather than shown, through
 * ScopedRecordingDialogs. SystemPlayerRecorder records the file that Play hands to the system
 * player. while_modal reaches a dialog that the window runs modally, through a zero-delay timer.
 */
#include "app/common/availability.h"
#include "app/main_window/arp_preview_dialog.h"
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/tonvale_gui.h"
#include "core/midi/midi_file.h"
#include "sets_test_support.h"
#include "tests/support/recording_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tonvale;
using Kind = tonvale::RecordingDialogs::Kind;

namespace {

QStringList list_lines(const ArpPreviewDialog& d)
{
    QStringList lines;
    for (int i = 0; i < d.steps_list->count(); ++i)
        lines << d.steps_list->item(i)->text();
    return lines;
}

QStringList combo_items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Label texts of the row holding `widget`, in order.
QStringList row_labels(QWidget* widget)
{
    QStringList labels;
    // Searches every layout under the widget's parent. Any layout that holds the widget
    // contributes its labels in order, which includes a live value label such as "80%".
    QWidget* parent = widget->parentWidget();
    for (QLayout* layout : parent->findChildren<QLayout*>()) {
        if (layout->indexOf(widget) < 0)
            continue;
        for (int i = 0; i < layout->count(); ++i)
            if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget()))
                labels << label->text();
    }
    return labels;
}

std::vector<std::pair<double, std::string>> notes_of(const theory::NoteStream& stream)
{
    std::vector<std::pair<double, std::string>> notes;
    stream.visit_notes_and_chords(
        [&](double offset, const theory::Note& n) {
            notes.emplace_back(offset, n.pitch.name_with_octave());
        },
        [&](double offset, const theory::Chord& c) {
            // A chord read back from a file is split into one entry per pitch at the same offset,
            // so it compares like separate notes.
            for (const auto& p : c.pitches)
                notes.emplace_back(offset, p.name_with_octave());
        });
    return notes;
}

// Runs `on_dialog` on the arpeggiator dialog once it runs modally, then closes it.
void while_modal(const std::function<void(ArpPreviewDialog&)>& on_dialog, bool* seen)
{
    // The zero-delay timer fires from inside the modal event loop started by the click, so
    // activeModalWidget is then the dialog.
    QTimer::singleShot(0, [on_dialog, seen] {
        auto* dialog = qobject_cast<ArpPreviewDialog*>(QApplication::activeModalWidget());
        // If no arpeggiator dialog is modal, nothing runs and *seen stays false for the caller to
        // check.
        if (!dialog)
            return;
        *seen = true;
        on_dialog(*dialog);
        // reject ends the modal loop, so the click that opened the dialog can return.
        dialog->reject();
    });
}

}  // namespace

TEST(ArpPreviewDialog, LayoutAndInitialSettings)
{
    ScopedRecordingDialogs dialogs;
    ArpPreviewDialog d(nullptr, {"C"}, 120);
    EXPECT_EQ(d.windowTitle(), "Arpeggiator Preview & Export");
    EXPECT_EQ(d.minimumWidth(), 600);

    auto groups = d.findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]->title(), "Arpeggiator Settings");

    EXPECT_EQ(combo_items(d.pattern_combo), (QStringList{"Up", "Down", "UpDown", "Random"}));
    EXPECT_EQ(d.pattern_combo->currentText(), "Up");
    EXPECT_EQ(combo_items(d.subdivision_combo),
              (QStringList{"1/4", "1/8", "1/8T", "1/16", "1/32"}));
    EXPECT_EQ(d.subdivision_combo->currentText(), "1/8");
    EXPECT_EQ(combo_items(d.octaves_combo), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(d.octaves_combo->currentText(), "1");
    EXPECT_EQ(d.pattern_combo->objectName(), "pattern_combo");
    EXPECT_EQ(d.gate_slider_widget->objectName(), "gate_slider_widget");

    EXPECT_EQ(d.gate_slider_widget->minimum(), 10);
    EXPECT_EQ(d.gate_slider_widget->maximum(), 100);
    EXPECT_EQ(d.gate_slider_widget->value(), 80);
    EXPECT_EQ(d.swing_slider_widget->minimum(), 0);
    EXPECT_EQ(d.swing_slider_widget->maximum(), 75);
    EXPECT_EQ(d.swing_slider_widget->value(), 0);
    EXPECT_EQ(d.bpm_edit->text(), "120");
    EXPECT_EQ(d.bpm_edit->minimumWidth(), 50);
    EXPECT_EQ(d.bpm_edit->maximumWidth(), 50);

    EXPECT_EQ(row_labels(d.pattern_combo), QStringList{"Pattern:"});
    EXPECT_EQ(row_labels(d.subdivision_combo), QStringList{"Subdivision:"});
    EXPECT_EQ(row_labels(d.octaves_combo), QStringList{"Octaves:"});
    EXPECT_EQ(row_labels(d.gate_slider_widget), (QStringList{"Gate:", "80%"}));
    EXPECT_EQ(row_labels(d.swing_slider_widget), (QStringList{"Swing:", "0%"}));
    EXPECT_EQ(row_labels(d.bpm_edit), QStringList{"BPM:"});
    d.gate_slider_widget->setValue(35);
    EXPECT_EQ(row_labels(d.gate_slider_widget), (QStringList{"Gate:", "35%"}));

    EXPECT_EQ(d.steps_list->minimumHeight(), 200);
    EXPECT_EQ(d.refresh_btn->text(), "Refresh");
    EXPECT_EQ(d.play_btn->text(), "Play");
    EXPECT_EQ(d.save_btn->text(), QString::fromUtf8("Save MIDI\u2026"));
    // A valid opening build shows no dialog at all.
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST(ArpPreviewDialog, FirstListIsBuiltAtOpening)
{
    // Tempo 0 falls back to default_bpm, 120. "nonsense!" adds no steps and no gap, so the two C
    // chords at 1/8 give six lines half a quarter apart.
    ArpPreviewDialog d(nullptr, {"C", "nonsense!", "C"}, 0);
    EXPECT_EQ(d.default_bpm, 120);
    // The build made at opening leaves the dialog clean.
    EXPECT_FALSE(d._is_dirty);
    EXPECT_EQ(list_lines(d),
              (QStringList{"  1 | Off: 0.00 | Note: C4", "  2 | Off: 0.50 | Note: E4",
                           "  3 | Off: 1.00 | Note: G4", "  4 | Off: 1.50 | Note: C4",
                           "  5 | Off: 2.00 | Note: E4", "  6 | Off: 2.50 | Note: G4"}));
}

TEST(ArpPreviewDialog, EveryControlMarksDirty)
{
    ArpPreviewDialog d(nullptr, {"C"}, 100);
    const std::vector<std::function<void()>> changes = {
        [&] { d.pattern_combo->setCurrentText("Down"); },
        [&] { d.subdivision_combo->setCurrentText("1/16"); },
        [&] { d.octaves_combo->setCurrentText("3"); },
        [&] { d.gate_slider_widget->setValue(50); },
        [&] { d.swing_slider_widget->setValue(20); },
        [&] { d.bpm_edit->setText("90"); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Refresh before each change clears the dirty flag, so each change is tested on its own.
        d.refresh_btn->click();
        ASSERT_FALSE(d._is_dirty);
        changes[i]();
        EXPECT_TRUE(d._is_dirty) << "change " << i;
    }
}

TEST(ArpPreviewDialog, RandomOrderIsCachedUntilAControlChanges)
{
    // 4 pitches over 4 octaves: 16! orders, so two draws agreeing by chance is out of reach.
    ArpPreviewDialog d(nullptr, {"Cmaj7"}, 120);
    // setCurrentText on these combos only selects an existing item, here "4" and "Random".
    d.octaves_combo->setCurrentText("4");
    d.pattern_combo->setCurrentText("Random");
    d.refresh_btn->click();
    const QStringList first = list_lines(d);
    ASSERT_EQ(first.size(), 16);

    d.refresh_btn->click();
    EXPECT_EQ(list_lines(d), first);

    d.gate_slider_widget->setValue(50);
    // Moving the gate away and back still counts as a change. The cached random order is dropped
    // even though the settings end up the same.
    d.gate_slider_widget->setValue(80);
    d.refresh_btn->click();
    const QStringList second = list_lines(d);
    EXPECT_NE(second, first);

    // Play and Save use the very build the list shows.
    ScopedRecordingDialogs dialogs;
    test::SystemPlayerRecorder player;
    d.play_btn->click();
    // Play writes one MIDI file and passes it to the player.
    ASSERT_EQ(player.opened.size(), 1);
    QTemporaryDir dir;
    dialogs->file_replies = {dir.filePath("random.mid")};
    d.save_btn->click();
    // The file played and the file saved are both read back. Note i of each must match the name on
    // line i of the list.
    for (const QString& file : {player.opened[0].toLocalFile(), dir.filePath("random.mid")}) {
        const auto notes = notes_of(theory::read_midi_file(QFile::encodeName(file).toStdString()));
        ASSERT_EQ(notes.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(second[i].endsWith(" | Note: " + QString::fromStdString(notes[i].second)))
                << second[i].toStdString() << " vs " << notes[i].second;
    }
    // Neither Play nor Save rebuilds the list shown.
    EXPECT_EQ(list_lines(d), second);
}

TEST(ArpPreviewDialog, BadBpmWarnsAndKeepsTheCache)
{
    ScopedRecordingDialogs dialogs;
    ArpPreviewDialog d(nullptr, {"C"}, 120);
    // A copy of the stream built at opening, to compare with after the failed refresh.
    const auto cached = d._cached_stream;
    d.bpm_edit->setText("fast");
    d.refresh_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Warning);
    EXPECT_EQ(dialogs->shown[0].title, "Invalid Input");
    EXPECT_EQ(dialogs->shown[0].text, "Ensure all settings are valid.");
    // An invalid tempo empties the list and leaves the dialog dirty, but the earlier cached stream
    // is kept.
    EXPECT_EQ(list_lines(d), QStringList{"(No notes generated)"});
    EXPECT_TRUE(d._is_dirty);
    ASSERT_TRUE(d._cached_stream.has_value());
    EXPECT_EQ(notes_of(*d._cached_stream), notes_of(*cached));

    d.play_btn->click();
    d.save_btn->click();
    // Play and Save each add two records. The second of each is the "nothing" notice, and no
    // save-file dialog is opened.
    ASSERT_EQ(dialogs->shown.size(), 5u);
    EXPECT_EQ(dialogs->shown[2].title, "Nothing to Play");
    EXPECT_EQ(dialogs->shown[2].text, "Arpeggio is empty.");
    EXPECT_EQ(dialogs->shown[4].kind, Kind::Information);
    EXPECT_EQ(dialogs->shown[4].title, "Nothing to Save");
    EXPECT_EQ(dialogs->shown[4].text, "Arpeggio is empty.");
    EXPECT_EQ(dialogs->count(Kind::SaveFile), 0);

    // Spaces around the number are accepted. The C triad gives three steps at the new tempo.
    d.bpm_edit->setText(" 90 ");
    d.refresh_btn->click();
    EXPECT_EQ(d.steps_list->count(), 3);
    EXPECT_EQ(*d._cached_stream->tempo(), 90.0);
}

TEST(ArpPreviewDialog, WithoutTheoryEveryBuildFails)
{
    ScopedFlag no_theory(HAS_THEORY, false);
    ScopedRecordingDialogs dialogs;
    ArpPreviewDialog d(nullptr, {"C"}, 120);
    // Without the theory facility, the opening build reports a Critical error and lists the
    // placeholder.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Critical);
    EXPECT_EQ(dialogs->shown[0].title, "Error");
    EXPECT_EQ(list_lines(d), QStringList{"(No notes generated)"});
    d.play_btn->click();
    // Play tries the build again, gets another Critical, then reports that there is nothing to
    // play.
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[1].kind, Kind::Critical);
    EXPECT_EQ(dialogs->shown[2].title, "Nothing to Play");
}

TEST(ArpPreviewDialog, NothingParsesMeansNothingToPlay)
{
    ScopedRecordingDialogs dialogs;
    test::SystemPlayerRecorder player;
    ::testing::internal::CaptureStdout();
    ArpPreviewDialog d(nullptr, {"H7", "??"}, 120);
    d.play_btn->click();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(list_lines(d), QStringList{"(No notes generated)"});
    EXPECT_TRUE(player.opened.isEmpty());
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->title, "Nothing to Play");
}

TEST(ArpPreviewDialog, LongArpeggioListsOnly256ButSavesAll)
{
    ScopedRecordingDialogs dialogs;
    QStringList chords;
    // 30 Cmaj7 at 1/16 over 3 octaves gives 12 notes each, 360 in all, 0.25 apart. The list stops
    // at 256 lines.
    for (int i = 0; i < 30; ++i)
        chords << "Cmaj7";
    ArpPreviewDialog d(nullptr, chords, 120);
    d.subdivision_combo->setCurrentText("1/16");
    d.octaves_combo->setCurrentText("3");
    d.refresh_btn->click();
    ASSERT_EQ(d.steps_list->count(), 256);
    EXPECT_EQ(d.steps_list->item(255)->text(), "256 | Off: 63.75 | Note: B4");

    QTemporaryDir dir;
    const QString path = dir.filePath("long arp");
    dialogs->file_replies = {path};
    d.save_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::SaveFile);
    EXPECT_EQ(dialogs->shown[0].title, "Save Arp as MIDI");
    // Saved at the path as chosen, no extension added.
    ASSERT_TRUE(QFile::exists(path));
    const theory::NoteStream back = theory::read_midi_file(QFile::encodeName(path).toStdString());
    const auto notes = notes_of(back);
    // All 360 notes are saved. The last, index 359, has 359 mod 12 = 11, so it is B6 at 359 ×
    // 0.25.
    ASSERT_EQ(notes.size(), 360u);
    EXPECT_NEAR(notes.back().first, 359 * 0.25, 1e-9);
    EXPECT_EQ(notes.back().second, "B6");
    ASSERT_TRUE(back.tempo().has_value());
    EXPECT_NEAR(*back.tempo(), 120.0, 1e-6);
}

TEST(ArpPreviewDialog, SavedFileHasSwingAndGate)
{
    ScopedRecordingDialogs dialogs;
    // Cmaj7 at the default 1/8 gives four notes half a quarter apart. Swing 50 moves the second
    // and fourth notes from 0.5 to 0.625 and from 1.5 to 1.625. Gate 10 keeps 10% of 0.5, a length
    // of 0.05.
    ArpPreviewDialog d(nullptr, {"Cmaj7"}, 90);
    d.swing_slider_widget->setValue(50);
    d.gate_slider_widget->setValue(10);
    QTemporaryDir dir;
    dialogs->file_replies = {dir.filePath("arp.mid")};
    d.save_btn->click();
    const theory::NoteStream back =
        theory::read_midi_file(QFile::encodeName(dir.filePath("arp.mid")).toStdString());
    std::vector<double> offsets;
    std::vector<double> lengths;
    back.visit_notes_and_chords(
        [&](double offset, const theory::Note& n) {
            offsets.push_back(offset);
            lengths.push_back(n.duration);
        },
        [](double, const theory::Chord&) {});
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_NEAR(offsets[1], 0.625, 1e-9);
    EXPECT_NEAR(offsets[3], 1.625, 1e-9);
    // A tolerance of 1/480 of a quarter allows for rounding of the length to MIDI ticks.
    EXPECT_NEAR(lengths[0], 0.05, 1.0 / 480);
    EXPECT_NEAR(*back.tempo(), 90.0, 1e-3);
}

TEST(ArpPreviewDialog, CancelledSaveWritesNothing)
{
    ScopedRecordingDialogs dialogs;
    ArpPreviewDialog d(nullptr, {"C"}, 120);
    // No file reply is queued, so the recorded save dialog gives no path. Nothing follows it, not
    // even an error.
    d.save_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::SaveFile);
}

TEST(ArpPreviewDialog, UnwritablePathIsReportedNotFatal)
{
    ScopedRecordingDialogs dialogs;
    ArpPreviewDialog d(nullptr, {"C"}, 120);
    // The folder does not exist, so writing fails. The failure is shown as a Critical "Save Error"
    // and the test goes on.
    dialogs->file_replies = {"/nonexistent-folder/arp.mid"};
    d.save_btn->click();
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Critical);
    EXPECT_EQ(dialogs->last()->title, "Save Error");
}

TEST(ArpPreviewDialog, ZeroTempoReachesTheWriterAndIsReported)
{
    ScopedRecordingDialogs dialogs;
    test::SystemPlayerRecorder player;
    ArpPreviewDialog d(nullptr, {"C"}, 120);
    // "0" passes as a tempo and builds three steps. The failure only appears when Play writes the
    // file.
    d.bpm_edit->setText("0");
    d.refresh_btn->click();
    EXPECT_EQ(d.steps_list->count(), 3);
    d.play_btn->click();
    ASSERT_NE(dialogs->last(), nullptr);
    EXPECT_EQ(dialogs->last()->kind, Kind::Critical);
    EXPECT_EQ(dialogs->last()->title, "Playback Error");
}

// The chord-set file is redirected into the temporary folder, so the window never touches the
// user's own file. dir is declared first, so it exists when the path is taken.
class ArpFromWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScopedChordSetsPath redirect{dir.filePath("chord_sets.json")};
    ScopedRecordingDialogs dialogs;
    TonvaleGUI window;

    QString opened_bpm()
    {
        QString bpm;
        bool seen = false;
        // The callback is queued before the click and runs inside the modal loop that the click
        // starts.
        while_modal(
            [&bpm, this](ArpPreviewDialog& d) {
                // The dialog is opened modally, with the main window as its parent.
                EXPECT_EQ(d.parentWidget(), &window);
                EXPECT_TRUE(d.isModal());
                bpm = d.bpm_edit->text();
            },
            &seen);
        window.arp_preview_btn->click();
        EXPECT_TRUE(seen);
        return bpm;
    }
};

TEST_F(ArpFromWindowTest, EmptyProgressionOpensNoDialog)
{
    // With no chords, only an information notice is shown and no arpeggiator dialog opens.
    window.arp_preview_btn->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, Kind::Information);
    EXPECT_EQ(dialogs->shown[0].title, "No Chords");
    EXPECT_EQ(dialogs->shown[0].text, "Add chords to use the arpeggiator.");
}

TEST_F(ArpFromWindowTest, TempoComesFromTheAnalysisWhenThereIsOne)
{
    window.chord_editor_list->addItem(new ChordItem("Am"));
    EXPECT_EQ(opened_bpm(), "120");
    // The tempo of an analysis result is used when it is positive. A result with tempo 0 falls
    // back to 120.
    window.analysis_result = AnalysisResult{96, "A", "minor", {"Am"}};
    EXPECT_EQ(opened_bpm(), "96");
    window.analysis_result = AnalysisResult{0, "A", "minor", {"Am"}};
    EXPECT_EQ(opened_bpm(), "120");
}

TEST_F(ArpFromWindowTest, EffectsDoNotApplyAndSettingsDoNotCarryOver)
{
    window.chord_editor_list->addItem(new ChordItem("C"));
    // Transpose and inversion are set, yet the first step is still C4, so the dialog gets the
    // plain chord names.
    window.transpose_slider->setValue(5);
    window.inversion_combo->setCurrentIndex(1);
    QStringList lines;
    bool seen = false;
    while_modal(
        [&lines](ArpPreviewDialog& d) {
            for (int i = 0; i < d.steps_list->count(); ++i)
                lines << d.steps_list->item(i)->text();
            d.pattern_combo->setCurrentText("Down");
        },
        &seen);
    window.arp_preview_btn->click();
    ASSERT_TRUE(seen);
    EXPECT_EQ(lines.value(0), "  1 | Off: 0.00 | Note: C4");

    QString pattern;
    seen = false;
    // A second opening starts at the default "Up" pattern, so the "Down" chosen before is not
    // kept.
    while_modal([&pattern](ArpPreviewDialog& d) { pattern = d.pattern_combo->currentText(); },
                &seen);
    window.arp_preview_btn->click();
    ASSERT_TRUE(seen);
    EXPECT_EQ(pattern, "Up");
}
