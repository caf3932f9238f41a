/*
 * Builds the main window and checks which controls sit in each layout row and in what order, then
 * checks starting values, enabled states and how a few controls react to clicks and signals.
 * `layout_holding` finds the box layout that directly holds a widget by walking nested layouts and
 * the layouts of child widgets. `describe_row` turns that layout into readable strings, so a whole
 * row can be compared with one expected list. The flag tests set `HAS_PIANO_WIDGET` and
 * `HAS_THEMES` through `ScopedFlag` before constructing the window, and then expect the optional
 * controls to be present or absent from the start.
 */
#include "app/common/availability.h"
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/timeline_widget.h"
#include "app/main_window/tonvale_gui.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

using namespace tonvale;

namespace {

// The box layout that directly holds `widget`, searched from `layout` down.
QBoxLayout* layout_holding(QLayout* layout, QWidget* widget)
{
    // A null layout is the normal end of the recursion: items that hold a widget or spacer have no
    // sub-layout, and many child widgets have no layout of their own.
    if (!layout)
        return nullptr;
    // The search is depth-first in item order. A Qt widget belongs to at most one layout, so the
    // first holder found is the only one.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // The match returns this layout cast to a box layout. If the holder is a grid or form
        // layout, the cast yields nullptr and the search stops with no result.
        if (item->widget() == widget)
            return qobject_cast<QBoxLayout*>(layout);
        // Descends into nested layouts, such as a row placed inside the main column.
        if (auto* found = layout_holding(item->layout(), widget))
            return found;
        // Also descends into a child widget's own layout. This is how controls inside group boxes
        // are reached.
        if (item->widget())
            if (auto* found = layout_holding(item->widget()->layout(), widget))
                return found;
    }
    return nullptr;
}

// Each entry of a row: a widget's text (button/label/group title), "<stretch>",
// or the widget's class name; with the stretch factor after '@' when nonzero.
QStringList describe_row(QBoxLayout* row)
{
    QStringList out;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        QString entry;
        // Spacers are tested first because they have no widget. Any spacer item, including fixed
        // spacing, is shown as "<stretch>".
        if (item->spacerItem()) {
            entry = "<stretch>";
        } else if (auto* button = qobject_cast<QPushButton*>(item->widget())) {
            entry = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(item->widget())) {
            entry = label->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(item->widget())) {
            // A literal ampersand in a group title is written "&&", because a single "&" marks a
            // mnemonic. Collapsing it lets a title like "Audio Playback && Analysis" compare as
            // "Audio Playback & Analysis".
            entry = group->title().replace("&&", "&");  // as displayed
        } else if (item->widget()) {
            // Widgets without readable text fall back to their class name, qualified by namespace,
            // e.g. "tonvale::TimelineWidget".
            entry = item->widget()->metaObject()->className();
        } else if (item->layout()) {
            entry = "<layout>";
        }
        // `stretch(i)` uses the same index as `itemAt(i)`. A slider added with stretch 1 therefore
        // reads "QSlider@1", while stretch 0 adds nothing.
        if (row->stretch(i) != 0)
            entry += QString("@%1").arg(row->stretch(i));
        out << entry;
    }
    return out;
}

// Returns a one-entry "<not found>" list instead of crashing, so a failed comparison still prints
// something readable. The search always starts at the central widget's layout.
QStringList row_of(TonvaleGUI& w, QWidget* member)
{
    QBoxLayout* row = layout_holding(w.central_widget->layout(), member);
    return row ? describe_row(row) : QStringList{"<not found>"};
}

}  // namespace

TEST(MainWindow, TitleAndGeometry)
{
    TonvaleGUI w;
    EXPECT_EQ(w.windowTitle(), "Tonvale & MIDI Toolkit v1.2.5");
    EXPECT_EQ(w.geometry(), QRect(100, 100, 850, 700));
    EXPECT_EQ(w.centralWidget(), w.central_widget);
    EXPECT_EQ(w.player->audioOutput(), w.audio_output);
    // The loaded file and the analysis result both start empty, and no piano window exists yet.
    EXPECT_FALSE(w.current_audio_file);
    EXPECT_FALSE(w.analysis_result);
    EXPECT_EQ(w._piano_win, nullptr);
}

TEST(MainWindow, ControlTreeInOrder)
{
    // Both optional features are switched off so the rows contain exactly the listed entries, with
    // no piano button and no theme controls.
    ScopedFlag no_piano(HAS_PIANO_WIDGET, false);
    ScopedFlag no_themes(HAS_THEMES, false);
    TonvaleGUI w;

    auto* main_layout = qobject_cast<QBoxLayout*>(w.central_widget->layout());
    ASSERT_NE(main_layout, nullptr);
    EXPECT_EQ(main_layout->direction(), QBoxLayout::TopToBottom);
    // The main column holds the top-bar layout first, then the two group boxes. The group titles
    // are reported through `describe_row`'s title branch.
    EXPECT_EQ(describe_row(main_layout),
              (QStringList{"<layout>", "Audio Playback & Analysis", "MIDI Chord Editor"}));

    // The practice controls close the playback row.
    EXPECT_EQ(row_of(w, w.load_button),
              (QStringList{"Load Audio", "▶ Play", "⏹ Stop", "QSlider@1", "<stretch>", "Speed",
                           "QSpinBox", "Pitch", "QSpinBox", "Reset"}));
    EXPECT_EQ(w.audio_progress_slider->orientation(), Qt::Horizontal);
    // The analyze button's row mixes nested layouts with the button, the progress bar and the
    // song-chords strip. Nested layouts show only as "<layout>".
    EXPECT_EQ(row_of(w, w.analyze_button),
              (QStringList{"<layout>", "<layout>", "Analyze Audio File", "QProgressBar", "<layout>",
                           "tonvale::SongChordsStrip"}));
    // Under the playback row: the timeline and its time read-out.
    EXPECT_EQ(row_of(w, w.timeline), (QStringList{"tonvale::TimelineWidget@1", "0:00 / 0:00"}));
    EXPECT_EQ(w.analyze_button->objectName(), "analyzeButton");
    // The progress bar starts hidden even though it is part of the row.
    EXPECT_TRUE(w.analysis_progress->isHidden());
    EXPECT_EQ(row_of(w, w.key_label),
              (QStringList{"Key: N/A", "", "<stretch>", "Tempo: N/A", "<stretch>"}));
    EXPECT_EQ(w.key_detail_label->objectName(), "keyDetailLabel");

    // The effects group sits in the chord-editor column, between the column's label and list on
    // one side and the chord-sets group on the other.
    EXPECT_EQ(row_of(w, w.pedal_board_group),
              (QStringList{"MIDI Effects", "Current Progression (Drag to export MIDI)",
                           "tonvale::ChordProgressionList", "<layout>", "Chord Sets"}));
    // The effects group is checkable and starts checked. Later tests uncheck it to bypass
    // transposition and inversion.
    EXPECT_TRUE(w.pedal_board_group->isCheckable());
    EXPECT_TRUE(w.pedal_board_group->isChecked());
    EXPECT_EQ(row_of(w, w.transpose_slider), (QStringList{"Transpose:", "QSlider", "0 st",
                                                          "<stretch>", "Inversion:", "QComboBox"}));
    EXPECT_EQ(w.transpose_slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(w.transpose_slider->minimum(), -12);
    EXPECT_EQ(w.transpose_slider->maximum(), 12);
    EXPECT_EQ(w.transpose_slider->value(), 0);
    QStringList inversions;
    for (int i = 0; i < w.inversion_combo->count(); ++i)
        inversions << w.inversion_combo->itemText(i);
    EXPECT_EQ(inversions, (QStringList{"Root", "1st Inv", "2nd Inv", "3rd Inv"}));
    EXPECT_EQ(w.inversion_combo->currentIndex(), 0);

    EXPECT_EQ(w.chord_editor_list->count(), 0);
    EXPECT_EQ(w.chord_editor_list->main_window, &w);
    EXPECT_EQ(row_of(w, w.add_chord_button),
              (QStringList{"Add Chord", "Remove", "<stretch>", "Arpeggiate…", "Play", "Stop",
                           "Open in MIDI Player", "Save"}));
    EXPECT_EQ(row_of(w, w.set_name_edit),
              (QStringList{"QLineEdit@1", "Save", "<stretch>", "QComboBox@1", "Load", "Delete"}));
    EXPECT_EQ(w.set_name_edit->placeholderText(), "Enter set name...");
    EXPECT_EQ(w.sets_combo->count(), 0);
}

// At start only Load is usable in the playback group, while every chord-editor control is enabled
// without any audio loaded.
TEST(MainWindow, OnlyLoadIsEnabledInThePlaybackGroupAtStart)
{
    TonvaleGUI w;
    EXPECT_TRUE(w.load_button->isEnabled());
    EXPECT_FALSE(w.play_button->isEnabled());
    EXPECT_FALSE(w.stop_button->isEnabled());
    EXPECT_FALSE(w.analyze_button->isEnabled());
    EXPECT_EQ(w.play_button->text(), "▶ Play");
    for (QWidget* editor_control : std::initializer_list<QWidget*>{
             w.add_chord_button, w.arp_preview_btn, w.play_progression_button, w.save_midi_button,
             w.save_set_btn, w.load_set_btn, w.delete_set_btn, w.chord_editor_list,
             w.pedal_board_group})
        EXPECT_TRUE(editor_control->isEnabled());
}

TEST(MainWindow, RecordingEnablesPlayStopAndAnalyze)
{
    TonvaleGUI w;
    // Setting the file alone changes no button. `_update_ui_state` must run to read it.
    w.current_audio_file = QString("/music/song.flac");
    w._update_ui_state();
    EXPECT_TRUE(w.play_button->isEnabled());
    EXPECT_TRUE(w.stop_button->isEnabled());
    EXPECT_TRUE(w.analyze_button->isEnabled());
}

TEST(MainWindow, PlayButtonTextFollowsThePlayerState)
{
    // Stopped and Paused both map to the Play text; only Playing shows Pause.
    EXPECT_EQ(play_button_text(QMediaPlayer::StoppedState), "▶ Play");
    EXPECT_EQ(play_button_text(QMediaPlayer::PausedState), "▶ Play");
    EXPECT_EQ(play_button_text(QMediaPlayer::PlayingState), "⏸ Pause");

    // Any report of a state change refreshes the text and the enabled states.
    TonvaleGUI w;
    w.current_audio_file = QString("/music/song.flac");
    w.play_button->setText("stale");
    // Emitting the player's signal directly stands in for a real state change with no media
    // loaded. Both the stale text and the enabled states are refreshed.
    emit w.player->playbackStateChanged(QMediaPlayer::StoppedState);
    EXPECT_EQ(w.play_button->text(), "▶ Play");
    EXPECT_TRUE(w.analyze_button->isEnabled());
}

TEST(MainWindow, TranspositionLabelIsSignedOnceTheSliderMoved)
{
    TonvaleGUI w;
    // The initial text is unsigned. Only texts produced by a slider move carry a sign, which is
    // why moving back to 0 gives "+0 st", not "0 st".
    EXPECT_EQ(w.transpose_label->text(), "0 st");
    const std::pair<int, const char*> steps[] = {{3, "+3 st"},    {-2, "-2 st"}, {12, "+12 st"},
                                                 {-12, "-12 st"}, {5, "+5 st"},  {0, "+0 st"}};
    for (const auto& [value, text] : steps) {
        w.transpose_slider->setValue(value);
        EXPECT_EQ(w.transpose_label->text(), text) << value;
    }
}

TEST(MainWindow, AddChordAlwaysAppendsCmaj7)
{
    TonvaleGUI w;
    w.chord_editor_list->addItem(new ChordItem("Dm"));
    // Add Chord ignores what the list already holds and the current selection. Each click appends
    // "Cmaj7" at the end.
    w.add_chord_button->click();
    w.add_chord_button->click();
    EXPECT_EQ(w._get_current_progression(), (QStringList{"Dm", "Cmaj7", "Cmaj7"}));
    auto* item = dynamic_cast<ChordItem*>(w.chord_editor_list->item(2));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->toolTip(), "Double-click to edit. Drag to export 'Cmaj7.mid'.");
    EXPECT_TRUE(item->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(item->flags() & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(item->flags() & Qt::ItemIsEnabled);
}

TEST(MainWindow, CurrentProgressionIsTheTextsUntouched)
{
    TonvaleGUI w;
    // An empty list gives an empty progression.
    EXPECT_TRUE(w._get_current_progression().isEmpty());
    for (const char* text : {" C ", "xyz", "", "G7"})
        w.chord_editor_list->addItem(new ChordItem(text));
    // Texts come back exactly as stored: spaces, unparsable names and empty strings are all kept.
    EXPECT_EQ(w._get_current_progression(), (QStringList{" C ", "xyz", "", "G7"}));
}

TEST(MainWindowFlags, WithoutPianoTheActionsRowBeginsWithAddChord)
{
    ScopedFlag no_piano(HAS_PIANO_WIDGET, false);
    TonvaleGUI w;
    EXPECT_EQ(w.open_piano_btn, nullptr);
    EXPECT_EQ(row_of(w, w.add_chord_button).value(0), "Add Chord");
    for (auto* button : w.findChildren<QPushButton*>())
        EXPECT_NE(button->text(), "Open Piano");
    // Without the piano feature, asking to open the piano window leaves `_piano_win` null.
    w.open_piano_window();
    EXPECT_EQ(w._piano_win, nullptr);
}

TEST(MainWindowFlags, WithPianoOpenPianoComesFirst)
{
    ScopedFlag piano(HAS_PIANO_WIDGET, true);
    TonvaleGUI w;
    ASSERT_NE(w.open_piano_btn, nullptr);
    // With the piano feature, "Open Piano" is inserted before "Add Chord" in the actions row.
    EXPECT_EQ(row_of(w, w.add_chord_button).mid(0, 2), (QStringList{"Open Piano", "Add Chord"}));
    w.open_piano_btn->click();
}

TEST(MainWindowFlags, WithoutThemesTheTopBarHoldsOnlyItsStretch)
{
    ScopedFlag no_themes(HAS_THEMES, false);
    TonvaleGUI w;
    EXPECT_EQ(w.theme_combo, nullptr);
    auto* main_layout = qobject_cast<QBoxLayout*>(w.central_widget->layout());
    // Item 0 of the main column is the top-bar layout, as the tree test above shows.
    auto* top_bar = qobject_cast<QBoxLayout*>(main_layout->itemAt(0)->layout());
    ASSERT_NE(top_bar, nullptr);
    EXPECT_EQ(describe_row(top_bar), QStringList{"<stretch>"});
    for (auto* label : w.findChildren<QLabel*>())
        EXPECT_NE(label->text(), "Theme:");

    // With themes off, `set_theme` leaves the application style sheet untouched, even for a theme
    // name.
    const QString before = qApp->styleSheet();
    w.set_theme("Dark Knight");
    EXPECT_EQ(qApp->styleSheet(), before);
}

TEST(MainWindowFlags, WithThemesTheTopBarEndsWithTheThemeCombo)
{
    ScopedFlag themes(HAS_THEMES, true);
    TonvaleGUI w;
    ASSERT_NE(w.theme_combo, nullptr);
    auto* main_layout = qobject_cast<QBoxLayout*>(w.central_widget->layout());
    auto* top_bar = qobject_cast<QBoxLayout*>(main_layout->itemAt(0)->layout());
    EXPECT_EQ(describe_row(top_bar), (QStringList{"<stretch>", "Theme:", "QComboBox"}));

    const QString combo_text = w.theme_combo->currentText();
    const QString sheet = qApp->styleSheet();
    // An unknown theme name changes neither the combo's selection nor the style sheet.
    w.set_theme("No Such Theme");
    EXPECT_EQ(w.theme_combo->currentText(), combo_text);
    EXPECT_EQ(qApp->styleSheet(), sheet);
}
