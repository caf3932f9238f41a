#pragma once

#include "pitch.h"

#include <string>
#include <string_view>
#include <vector>

namespace theory {

// Ordered pitches sounding together, with a duration in quarter notes.
// A plain value: copies are independent.
struct Chord {
    std::vector<Pitch> pitches;
    double duration = 1.0;

    bool operator==(const Chord&) const = default;
};

// The pitch from which the others stack in thirds (one of the chord's own
// pitches, first occurrence), for triads and sevenths in any inversion or
// voicing. Throws TheoryError for an empty chord.
Pitch chord_root(const Chord& chord);

// n = 0 root position, 1 first, 2 second, 3 third inversion. Never fails; see
// the implementation for what happens with an inversion the chord lacks.
Chord invert_chord(const Chord& chord, int n);

Chord transpose(const Chord& chord, int semitones);

// Chord symbol → pitches, root first, stacked upward in close position from
// octave 4; a slash bass sits below the root. Throws ChordParseError naming the text.
std::vector<Pitch> parse_chord_symbol(std::string_view symbol);

// Names a chord ("C", "Cm", "Cdim", "Caug", "C7", "Cmaj7", "Cm7", "Cm7b5", "Cdim7",
// "Csus2", "Csus4", "C6", "Cm6", "Cadd9", "C9", …; an inversion as "C/E").
// Empty when it cannot name it.
std::string chord_symbol_for(const Chord& chord);
std::string chord_symbol_for(const std::vector<Pitch>& pitches);

}  // namespace theory
