#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Turning MIDI numbers, note names in any octave and chord names into the NoteNames of the
// visible keys. Qt-free so the rules can be checked without a window.
namespace piano {

// The visible keys: octaves start_octave to start_octave + num_octaves - 1, all twelve sharp
// NoteNames each.
struct KeyRange {
    int start_octave = 3;
    int num_octaves = 4;

    int lowest_midi() const { return (start_octave + 1) * 12; }
    int highest_midi() const { return (start_octave + num_octaves + 1) * 12 - 1; }
};

using IsKey = std::function<bool(const std::string&)>;

// KEYS[n mod 12] followed by (n div 12) - 1, for any whole number (MIDI 60 → C4).
std::string note_name_for_midi(int midi_number);

// The visible key for a MIDI number: itself when visible; otherwise with the music-theory
// facility the nearest key up to 23 semitones away (upward first), and without it the same
// pitch class in the first visible octave that has it.
std::optional<std::string> midi_note_to_key_name(int midi_number, const KeyRange& range,
                                                 const IsKey& is_key, bool has_theory);

// The key of the same pitch as a note name in any spelling: the name itself when it is a key,
// else (with the facility) the sharp NoteName of its sounding pitch when that is a key.
std::optional<std::string> key_name_for(const std::string& name, const IsKey& is_key,
                                        bool has_theory);

// Places every name in prefer_oct clamped into the visible octaves, keeping letter and
// accidental, and returns the keys of those pitches in input order. A name spelled with a flat
// or another enharmonic name plays the key of the same pitch; when that pitch falls just
// outside the range (Cb in the lowest octave, B# in the highest) it moves one octave inward.
std::vector<std::string> fit_notes_to_keyboard(const std::vector<std::string>& names,
                                               int prefer_oct, const KeyRange& range,
                                               const IsKey& is_key, bool has_theory);

// The chord's pitches as the facility spells them, each with octave default_oct; empty when
// the name is not a chord or the facility is missing.
std::vector<std::string> derive_pitches_from_chord_name(const std::string& chord_name,
                                                        int default_oct, bool has_theory);

}  // namespace piano
