#pragma once

#include "app/piano/midi_drop_list.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace piano {

// The clip area under the keys: its title with the chord-octave box, the clip list and the row
// of action buttons. It acts on nothing itself; the owner connects the buttons.
class ClipListPanel : public QWidget {
    Q_OBJECT
public:
    ClipListPanel(MidiDropList::ParseCallback parse_cb,
                  MidiDropList::ChordParseCallback chord_parse_cb, QWidget* parent = nullptr);

    MidiDropList* list() const { return _list; }
    QSpinBox* chord_octave_spin() const { return _chord_octave; }
    int chord_octave() const;
    // The list's current item when it is a clip.
    MidiClipItem* selected_clip() const;

    QPushButton* play_midi_button() const { return _play_midi; }
    QPushButton* play_chord_button() const { return _play_chord; }
    QPushButton* copy_chord_button() const { return _copy_chord; }
    QPushButton* save_selected_button() const { return _save_selected; }
    QPushButton* start_arp_button() const { return _start_arp; }
    QPushButton* stop_arp_button() const { return _stop_arp; }
    QPushButton* save_arp_button() const { return _save_arp; }

    // Typed chord names: Enter adds the name as a clip, as dropping it would.
    QLineEdit* chord_field() const { return _chord_field; }
    // Why the last typed name was not added; hidden when there is nothing to say.
    QLabel* chord_field_message() const { return _chord_message; }
    // The typed name as a clip; nullptr (and a message) when it names no chord.
    MidiClipItem* add_typed_chord();

signals:
    // A typed name became a clip; typing may go back to playing.
    void chordTyped(MidiClipItem* clip);

private:
    MidiDropList* _list = nullptr;
    QSpinBox* _chord_octave = nullptr;
    QPushButton* _play_midi = nullptr;
    QPushButton* _play_chord = nullptr;
    QPushButton* _copy_chord = nullptr;
    QPushButton* _save_selected = nullptr;
    QPushButton* _start_arp = nullptr;
    QPushButton* _stop_arp = nullptr;
    QPushButton* _save_arp = nullptr;
    QLineEdit* _chord_field = nullptr;
    QLabel* _chord_message = nullptr;
};

}  // namespace piano
