#pragma once

#include "app/piano/note_mapping.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;

namespace piano {

class PianoKey;

// The keys of the visible octaves, placed on this widget: builds and positions them, lights
// them up, maps outside notes onto them, and turns mouse clicks and computer-keyboard presses
// into the NoteNames to play. It plays nothing itself: the owner connects its signals to the
// sound.
class KeyboardView : public QWidget {
    Q_OBJECT
public:
    struct BlackKey {
        PianoKey* key;
        int octave_index;  // from 0
        int position;      // index into BLACK_OFFSETS
    };

    explicit KeyboardView(int start_octave, int num_octaves, QWidget* parent = nullptr);

    int start_octave() const { return _range.start_octave; }
    int num_octaves() const { return _range.num_octaves; }
    KeyRange range() const { return _range; }
    // Rebuilds every key; the old keys are deleted later, so their pending restores do nothing.
    void set_range(int start_octave, int num_octaves);

    void clear_keys();
    void build_keys();
    // Black keys go back over the white ones; needed again after the owner is resized.
    void reposition_black_keys();

    // Width of a white key without its gap; black keys scale with it.
    int white_key_width() const { return _white_w; }
    // Resizes and moves the keys in place; the keys themselves stay.
    void set_white_key_width(int width);
    // Fills available_width with keys (see fit_keys); with may_change_octaves the octave count
    // may change, and rangeFitted reports it.
    void fit_to_width(int available_width, bool may_change_octaves);

    const std::vector<PianoKey*>& white_keys() const { return _white_keys; }
    const std::vector<BlackKey>& black_keys() const { return _black_keys; }
    const std::map<std::string, PianoKey*>& key_map() const { return _key_map; }

    // Every lookup of a note name goes through key_for, so a name spelled with a flat or
    // another enharmonic name finds the key of the same pitch.
    bool is_key(const std::string& name) const { return _key_map.count(name) > 0; }
    PianoKey* key_for(const std::string& name) const;
    std::optional<std::string> key_name_for(const std::string& name) const;
    std::optional<std::string> midi_note_to_key_name(int midi_number) const;
    std::vector<std::string> fit_notes_to_keyboard(const std::vector<std::string>& names,
                                                   int prefer_oct) const;
    // Lights the note's key for ms; false when no visible key has that pitch.
    bool flash(const std::string& name, int ms) const;

    // Computer keyboard: the texts of the keys that play the whites and the blacks of the first
    // two visible octaves, and the texts now held down.
    const QStringList& white_key_texts() const { return _white_texts; }
    const QStringList& black_key_texts() const { return _black_texts; }
    const QSet<QString>& held_key_texts() const { return _held_texts; }
    // The keys that move the typing octaves down and up within the visible range.
    static QString octave_down_text() { return QStringLiteral("Z"); }
    static QString octave_up_text() { return QStringLiteral("X"); }
    // How many octaves above the start octave the typing keys begin.
    int typing_octave_offset() const { return _typing_offset; }
    void set_typing_octave_offset(int offset);
    // The first and last NoteName the typing keys reach now.
    QString typing_low_name() const;
    QString typing_high_name() const;
    // Whether a key with this text (any case) plays a note or moves the typing octaves.
    bool plays_key_text(const QString& text) const;
    // A held key plays once until its release; auto-repeats are ignored.
    void handle_key_press(const QKeyEvent& event);
    void handle_key_release(const QKeyEvent& event);

signals:
    void keyClicked(const QString& name);
    // A computer-keyboard press picked this visible key.
    void keyTyped(const QString& name);
    // The typing keys now reach other notes (an octave shift or a new range).
    void typingRangeChanged();
    // fit_to_width changed the number of visible octaves.
    void rangeFitted(int num_octaves);

private:
    PianoKey* _add_key(const QString& name, bool is_black);
    std::optional<QString> _name_for_key_text(const QString& text) const;

    KeyRange _range;
    std::vector<PianoKey*> _white_keys;
    std::vector<BlackKey> _black_keys;
    std::map<std::string, PianoKey*> _key_map;
    QStringList _white_texts;
    QStringList _black_texts;
    QSet<QString> _held_texts;
    int _typing_offset = 0;
    int _white_w;
};

}  // namespace piano
