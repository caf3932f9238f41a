#pragma once

#include "key_spelling.h"
#include "progression.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QUndoStack;
class QVBoxLayout;

namespace tonvale {

class ChordProgressionList;
class ProgressionHost;
class ProgressionPlayer;

// The chord progression of the main window: the "MIDI Effects" controls, the list and the
// actions row, with adding, playing and saving the progression. It builds its controls into
// the window's editor box, so they sit there as if the window had built them itself.
class ProgressionPanel : public QObject {
    Q_OBJECT
public:
    // `window` is the parent of the panel and of its message boxes; `host` gives the song's
    // tempo, and the list's drag export asks it for the effects.
    ProgressionPanel(QWidget* window, ProgressionHost* host);

    // Each adds its part of the editor box and wires it; call them in this order.
    void add_effects_to(QVBoxLayout* layout);
    void add_list_to(QVBoxLayout* layout);
    // "Open Piano" comes first when asked for; the window wires it and "Arpeggiate…".
    QHBoxLayout* create_actions_row(bool with_piano_button);

    // The list's texts top to bottom, untouched.
    QStringList chords() const;
    // Replaces the whole progression, without parsing the names; undoable.
    void set_chords(const QStringList& chord_names);

    // The key the names are spelled for (nothing: as written); the list repaints.
    void set_key(const std::optional<KeyOfSong>& key);
    const std::optional<KeyOfSong>& key() const { return key_; }
    // An entry's text as it will sound: moved by the transposition when the effects are
    // on, spelled for the (transposed) key. Text that is no chord shows as it is.
    QString display_name(const QString& text) const;

    // The effect controls as they stand now.
    MidiEffectSettings effect_settings() const;
    theory::NoteStream apply_effects(const theory::NoteStream& stream) const;
    // The parsable entries as whole-note chords after the effects; nothing when none parses
    // or the music-theory facility is missing.
    std::optional<theory::NoteStream> progression_stream() const;

    QGroupBox* effects_group() const { return effects_group_; }
    QSlider* transpose_slider() const { return transpose_slider_; }
    QLabel* transpose_label() const { return transpose_label_; }
    QComboBox* inversion_combo() const { return inversion_combo_; }
    ChordProgressionList* list() const { return list_; }
    QPushButton* open_piano_button() const { return open_piano_button_; }
    QPushButton* add_chord_button() const { return add_chord_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    QUndoStack* undo_stack() const { return undo_stack_; }
    QPushButton* arpeggiate_button() const { return arpeggiate_button_; }
    QPushButton* play_button() const { return play_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* open_in_player_button() const { return open_in_player_button_; }
    ProgressionPlayer* player() const { return player_; }
    // The song's tempo when an analysis found one, 120 BPM otherwise.
    double tempo_bpm() const;

public slots:
    // Appends "Cmaj7", also when the list already ends with it; the new entry is selected.
    void add_chord();
    // Removes the selected entry.
    void remove_chord();
    // Sounds the progression through the built-in synthesiser at the song's tempo, or says
    // there is nothing to play.
    void play();
    void stop();
    // Hands the progression to the system MIDI player, or says there is nothing to play.
    void open_in_system_player();
    // Asks where to save the progression, built before the dialog opens.
    void save();

signals:
    // The names shown may have changed (transposition, effects on/off, key).
    void spelling_changed();

private:
    void _show_transposition(int semitones);
    // Records a change of an effect control on the undo stack.
    void _effect_changed(int id, const QString& text, int& last, int value, bool dragging,
                         std::function<void(int)> apply);

    QUndoStack* undo_stack_ = nullptr;
    std::optional<KeyOfSong> key_;
    // The effect values before the change being recorded; an undo or redo sets them first.
    int last_transpose_ = 0;
    int last_inversion_ = 0;
    int last_enabled_ = 1;
    bool applying_ = false;

    QWidget* window_;
    ProgressionHost* host_;
    QGroupBox* effects_group_ = nullptr;
    QSlider* transpose_slider_ = nullptr;
    QLabel* transpose_label_ = nullptr;
    QComboBox* inversion_combo_ = nullptr;
    ChordProgressionList* list_ = nullptr;
    QPushButton* open_piano_button_ = nullptr;
    QPushButton* add_chord_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QPushButton* arpeggiate_button_ = nullptr;
    QPushButton* play_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* open_in_player_button_ = nullptr;
    ProgressionPlayer* player_ = nullptr;
};

// The transposition label once the slider has moved: always signed ("+0 st").
QString transposition_text(int semitones);

}  // namespace tonvale
