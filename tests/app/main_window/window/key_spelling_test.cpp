/*
 * Checks how keys and chord names are spelled. key_from_names reads a tonic and a mode into a key,
 * or nothing when either is unknown. key_display_name writes the tonic with the accidentals of the
 * key's own signature, which key_uses_flats decides per pitch class. respell_chord_name moves a
 * chord by semitones and spells its root and bass with the chosen accidentals. transposed_key and
 * pitch_class_name wrap pitch classes around the octave.
 */
#include "app/main_window/key_spelling.h"

#include <gtest/gtest.h>

using namespace tonvale;

TEST(KeySpelling, KeyNamesFollowTheirOwnSignature)
{
    struct Case {
        const char* tonic;
        const char* mode;
        const char* shown;
    };
    // A# minor is shown as Bb Minor while C# minor stays C# Minor, since each follows its own
    // signature; the mode is accepted in lower case.
    for (const Case& c : {Case{"A#", "Minor", "Bb Minor"}, Case{"Bb", "minor", "Bb Minor"},
                          Case{"D#", "Major", "Eb Major"}, Case{"G#", "Major", "Ab Major"},
                          Case{"C#", "Major", "Db Major"}, Case{"C#", "Minor", "C# Minor"},
                          Case{"F#", "Major", "F# Major"}, Case{"D#", "Minor", "D# Minor"},
                          Case{"C", "Minor", "C Minor"}, Case{"F", "Major", "F Major"},
                          Case{"E", "Major", "E Major"}, Case{"A", "Minor", "A Minor"}}) {
        SCOPED_TRACE(std::string(c.tonic) + " " + c.mode);
        const auto key = key_from_names(c.tonic, c.mode);
        ASSERT_TRUE(key);
        EXPECT_EQ(key_display_name(*key), c.shown);
    }
}

TEST(KeySpelling, FlatKeysAreTheFlatSideOfTheCircle)
{
    // Majors by tonic, minors by tonic: true where the signature has flats.
    const bool major_flats[12] = {false, true,  false, true,  false, true,
                                  false, false, true,  false, true,  false};
    const bool minor_flats[12] = {true,  false, true,  false, false, true,
                                  false, true,  false, false, true,  false};
    for (int pc = 0; pc < 12; ++pc) {
        // The second member of the key is the minor flag.
        EXPECT_EQ(key_uses_flats({pc, false}), major_flats[pc]) << "major " << pc;
        EXPECT_EQ(key_uses_flats({pc, true}), minor_flats[pc]) << "minor " << pc;
    }
}

TEST(KeySpelling, UnknownKeyTextGivesNothing)
{
    // Refused: an unknown letter, an unknown mode, an empty tonic, extra text after the
    // accidental, and a lower-case tonic.
    for (const auto& [tonic, mode] : {std::pair{"H", "Major"},
                                      {"C", "Dorian"},
                                      {"", "Major"},
                                      {"C#x", "Minor"},
                                      {"c", "Major"}})
        EXPECT_FALSE(key_from_names(tonic, mode)) << tonic << " " << mode;
}

TEST(KeySpelling, ChordNamesMoveAndTakeTheKeysAccidentals)
{
    struct Case {
        const char* name;
        int semitones;
        bool flats;
        const char* shown;
    };
    for (const Case& c : {
             // The root and every slash part move and take the key's accidentals, so G/B up one
             // with flats gives Ab/C. Odd spellings are normalised: E#dim at 0 gives Fdim. A shift
             // of 12 leaves the name unchanged.
             Case{"G#", 0, true, "Ab"},
             Case{"D#m", 0, true, "Ebm"},
             Case{"A#maj7", 0, true, "Bbmaj7"},
             Case{"Bb", 0, false, "A#"},
             Case{"C", 2, false, "D"},
             Case{"Am", 1, true, "Bbm"},
             Case{"B", 1, false, "C"},
             Case{"C", -1, false, "B"},
             Case{"G/B", 1, true, "Ab/C"},
             Case{"C6/9", 2, false, "D6/9"},
             Case{"C6/9/E", 1, true, "Db6/9/F"},
             Case{"E#dim", 0, false, "Fdim"},
             Case{"Cmaj7", 12, false, "Cmaj7"},
             Case{"Fm7b5", 1, false, "F#m7b5"},
             // Not a chord: shown as typed, never lost.
             Case{"hello", 3, true, "hello"},
             Case{"", 2, false, ""},
             Case{"N", 0, true, "N"},
         }) {
        EXPECT_EQ(respell_chord_name(c.name, c.semitones, c.flats), c.shown)
            << c.name << " " << c.semitones << (c.flats ? " flats" : " sharps");
    }
}

TEST(KeySpelling, TransposedKeyWrapsAroundTheOctave)
{
    // 11 plus 1 wraps to 0 and 0 minus 1 wraps to 11; -2 wraps to pitch class 10, spelled Bb with
    // flats.
    EXPECT_EQ(transposed_key({11, false}, 1).tonic, 0);
    EXPECT_EQ(transposed_key({0, true}, -1).tonic, 11);
    EXPECT_TRUE(transposed_key({0, true}, -12).minor);
    EXPECT_EQ(pitch_class_name(-2, true), "Bb");
}
