#pragma once

#include "app/piano/clip_parsing.h"

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace piano {

class MidiClipItem;

// What the clip buttons do with one clip, apart from sounding it on the keys: read dropped
// files and chord text into clips, find a clip's notes, and play, copy or save it. Every
// message goes through the dialogs seam, parented on the given widget.
class ClipActions {
public:
    explicit ClipActions(QWidget* dialog_parent) : _parent(dialog_parent) {}

    static ClipInfo parse_midi_file(const QString& file_path);
    static ClipInfo parse_chord_text(const QString& text, int chord_octave);
    // The clip's stored notes, else those of its chord name, else those of its file name read
    // as a chord name (Am7.mid); chord names are placed in chord_octave. Empty for no clip.
    static std::vector<std::string> notes_of(const MidiClipItem* clip, int chord_octave);

    // Hands the clip's file to the system's MIDI player.
    void play_midi(const MidiClipItem* clip) const;
    // Puts the clip's chord name on the clipboard.
    void copy_chord_name(const MidiClipItem* clip) const;
    // Copies the clip's file to a place the user picks; a chord-only clip first gets a
    // one-chord file in the private temp folder, which the clip keeps from then on.
    void save_as(MidiClipItem* clip) const;

private:
    // False, after telling the user, when no clip is selected.
    bool _has_selection(const MidiClipItem* item) const;

    QWidget* _parent;
};

}  // namespace piano
