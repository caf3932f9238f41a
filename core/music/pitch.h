#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace theory {

// The twelve sharp pitch-class names, index = pitch class (C = 0).
inline constexpr std::array<std::string_view, 12> KEYS = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};

enum class Letter { C = 0, D, E, F, G, A, B };

// A spelled pitch: letter, accidental (-2 double flat … +2 double sharp) and an
// optional octave (scientific: C4 = MIDI 60). A pitch without octave sounds in
// octave 4.
struct Pitch {
    Letter letter = Letter::C;
    int accidental = 0;
    std::optional<int> octave;

    int midi() const;
    int pitch_class() const;               // 0–11
    std::string name() const;              // "C#", "Bb", "F##" (ASCII '#', 'b')
    std::string name_with_octave() const;  // "C#4"; octave 4 when unset
    Pitch with_octave(int octave) const;   // same letter and accidental
    void set_octave(int new_octave) { octave = new_octave; }

    bool operator==(const Pitch&) const = default;
};

// "C", "c4", "C#4", "Db3", "Bb", "E#5", "Cb4", "F##2", "Ebb3", "C♯4", "B♭3".
// Leading/trailing white space is ignored. Throws PitchParseError naming the text, also
// for a pitch with an octave outside MIDI notes 0-127 (G#9, Cb-1).
Pitch parse_pitch(std::string_view text);

// Sharp spelling with octave: 61 → C#4, 0 → C-1. Throws PitchParseError outside 0–127.
Pitch pitch_from_midi(int midi);

// The frequency of a (fractional) MIDI note in equal temperament, A4 = 440 Hz.
double equal_tempered_hz(double midi);

// By semitones. A multiple of 12 keeps the spelling; any other amount gives
// the sharp spelling of the new MIDI number, because sharp names are the ones
// the piano's keys carry. A pitch without octave (heard in octave 4) gives a
// result without octave while that still sounds right, else one with the
// octave it needs (B + 1 is C5). The same holds for the interval and
// respelling functions below.
Pitch transpose(const Pitch& pitch, int semitones);

// By a named interval: m2 M2 m3 M3 P4 A4 d5 P5 m6 M6 m7 M7 P8 (also P1, A1, d7, A5, M9 …),
// a leading '-' goes down. Spelled correctly: M3 above A is C#, P5 above Bb is F.
// Where the correct spelling would need a triple accidental (A4 above B##) the
// sharp spelling of the sounding pitch is given instead.
// Throws TheoryError on an unknown interval name.
Pitch transpose(const Pitch& pitch, std::string_view interval);

// The same sounding pitch with as few accidentals as possible: E# → F, B# → C,
// C## → D, Cb → B, Fb → E; naturals, single sharps and single flats stay.
Pitch respell_simplest(const Pitch& pitch);

}  // namespace theory
