#pragma once

#include "progression.h"

#include <QObject>
#include <QStringList>

#include <optional>

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace tonvale {

class ChordProgressionList;
class TonvaleGUI;

// The chord progression of the main window: the "MIDI Effects" controls, the list and the
// actions row, with adding, playing and saving the progression. It builds its controls into
// the window's editor box, so they sit there as if the window had built them itself.
class ProgressionPanel : public QObject {
    Q_OBJECT
public:
    // `window` is the list's main window (its drag export asks it for the effects) and the
    // parent of the panel's message boxes.
    explicit ProgressionPanel(TonvaleGUI* window);

    // Each adds its part of the editor box and wires it; call them in this order.
    void add_effects_to(QVBoxLayout* layout);
    void add_list_to(QVBoxLayout* layout);
    // "Open Piano" comes first when asked for; the window wires it and "Arpeggiate…".
    QHBoxLayout* create_actions_row(bool with_piano_button);

    // The list's texts top to bottom, untouched.
    QStringList chords() const;
    // Replaces the whole progression, without parsing the names.
    void set_chords(const QStringList& chord_names);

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
    QPushButton* arpeggiate_button() const { return arpeggiate_button_; }
    QPushButton* play_button() const { return play_button_; }
    QPushButton* save_button() const { return save_button_; }

public slots:
    // Appends "Cmaj7", also when the list already ends with it.
    void add_chord();
    // Hands the progression to the system MIDI player, or says there is nothing to play.
    void play();
    // Asks where to save the progression, built before the dialog opens.
    void save();

private:
    void _show_transposition(int semitones);

    TonvaleGUI* window_;
    QGroupBox* effects_group_ = nullptr;
    QSlider* transpose_slider_ = nullptr;
    QLabel* transpose_label_ = nullptr;
    QComboBox* inversion_combo_ = nullptr;
    ChordProgressionList* list_ = nullptr;
    QPushButton* open_piano_button_ = nullptr;
    QPushButton* add_chord_button_ = nullptr;
    QPushButton* arpeggiate_button_ = nullptr;
    QPushButton* play_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

// The transposition label once the slider has moved: always signed ("+0 st").
QString transposition_text(int semitones);

}  // namespace tonvale
