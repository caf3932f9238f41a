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
// voicing. The chord's pitch classes are matched against the stacks of thirds
// chord_symbol_for knows, triads first, then sevenths, ninths and the rest;
// the first quality some tone makes decides, the lowest-sounding such tone
// wins (so A C E G gives A, and the symmetric Cdim7 and Caug give their
// lowest tone). Next the lowest tone that makes a sixth, added-tone, suspended
// or power chord is the root (C D G gives C, G C D gives G). For clusters and other sets no quality
// describes, each tone scores the thirds (8), perfect fifth (4), sevenths (2) and altered fifths or
// sixth (1) found above it; the highest score wins and the lowest-sounding tone
// breaks a tie (C D gives D: C is its seventh). Throws TheoryError for an
// empty chord.
Pitch chord_root(const Chord& chord);

// n = 0 root position, 1 first, 2 second, 3 third inversion: the chord's n-th
// tone counted up from its root (root, third, fifth, seventh, ...) goes to the
// bass, and every pitch below it moves up by octaves until it sounds above it
// (C4 E4 G4 → E4 G4 C5 → G4 C5 E5). An inversion the chord lacks wraps around
// modulo its number of distinct pitch classes (the third inversion of a triad
// is its root position; negative n count back), so it never fails. Spelling
// and duration stay; pitches without octave are placed in octave 4.
Chord invert_chord(const Chord& chord, int n);

Chord transpose(const Chord& chord, int semitones);

// Chord symbol → pitches, root first, stacked upward in close position from
// octave 4: the root in octave 4, every further tone at its interval above the
// root (ninths and above land in the next octave, an add2 stays inside it),
// spelled by interval (Eb: Eb G Bb; C#dim7: C# E G Bb). A slash bass comes
// first, as the nearest note of its name below the root (C/E: E3 C4 E4 G4;
// Am/G: G4 A4 C5 E5). Accepted: a root A–G (a–g) with up to two sharps or
// flats (#, b, ♯, ♭) followed by nothing, M, maj, m, min, -, dim, °, o, aug, +,
// 5, 6, m6, 6/9, 69, 7, maj7, M7, Δ, m7, m7b5, ø, ø7, dim7, °7, 9, maj9, m9,
// 11, 13, add9, add2, madd9, sus, sus2, sus4, 7sus4, 7b9, 7#9, 7#11, 7b13,
// m(maj7) and a few spellings of these, optionally "/" and a bass note name (the last
// "/" names the bass, so C6/9/E is C6/9 over E).
// Throws ChordParseError naming the text.
std::vector<Pitch> parse_chord_symbol(std::string_view symbol);

// Names a chord ("C", "Cm", "Cdim", "Caug", "C7", "Cmaj7", "Cm7", "Cm7b5", "Cdim7",
// "Csus2", "Csus4", "C6", "Cm6", "C6/9", "Cadd9", "C9", …; an inversion as "C/E", so
// "C6/9/E" names back as itself).
// Octaves and doublings do not matter, only the pitch classes and which one
// sounds lowest. When the bass itself makes a known chord it is the root (C E G A
// is C6, not Am7/C); else the first quality another tone makes names an inversion
// over the bass (E G C is C/E); else a bass foreign to the chord goes under the
// chord the other tones make (Bb A C E is Am/Bb). Empty when it cannot name it.
std::string chord_symbol_for(const Chord& chord);
std::string chord_symbol_for(const std::vector<Pitch>& pitches);

}  // namespace theory
