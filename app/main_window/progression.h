#pragma once

#include "core/music/chord.h"
#include "core/music/note_stream.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tonvale {

// Every chord made from progression text lasts a whole note.
inline constexpr double WHOLE_NOTE = 4.0;

// The "MIDI Effects" controls of the main window at the moment of use.
struct MidiEffectSettings {
    bool enabled = true;
    int inversion = 0;  // 0 root position … 3 third inversion
    int transpose = 0;  // semitones, -12…12
};

// Chord text → chord. Blank text gives nothing, silently. Text the chord-symbol
// parser rejects falls back to the major triad on its first word, all three
// notes in octave 4; when that word is no note name either, one
// "Could not parse chord '…': …" line goes to stdout and the result is nothing.
std::optional<theory::Chord> parse_chord_text(const QString& text);

// True when a stream is given and holds a note, chord or rest.
bool stream_has_content(const std::optional<theory::NoteStream>& stream);
bool stream_has_content(const theory::NoteStream* stream);

// Inverts every chord, then transposes the whole result; only notes and chords
// are carried over, each appended after the previous one. A disabled effect
// group returns the stream unchanged.
theory::NoteStream apply_midi_effects(const theory::NoteStream& stream,
                                      const MidiEffectSettings& settings);

// The parsable chord texts as whole-note chords one after another, before any
// effect; unparsable texts are skipped.
theory::NoteStream build_progression_stream(const QStringList& chord_texts);

// A stream holding just this chord as a whole note at offset 0.
theory::NoteStream single_chord_stream(theory::Chord chord);

}  // namespace tonvale
