/*
 * Tests the chord theory functions: parsing chord symbols into close-voiced pitches, finding a
 * chord's root, inverting and transposing chords, and naming pitches back as a symbol. Small
 * helpers turn space-separated note names into pitches and back, so expectations read as note
 * lists. Round-trip tests parse a symbol, name the result and parse the name again. An exhaustive
 * test voices every set of two to six pitch classes over each bass. A test built only with JSON
 * support reads pitch sets from a data file.
 */
#include "core/music/chord.h"
#include "core/music/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#ifdef TONVALE_HAVE_JSON
#include <fstream>
#include <nlohmann/json.hpp>
#endif

using theory::Chord;
using theory::Pitch;

namespace {

// Splits on whitespace and parses each word as a pitch; an empty string gives an empty vector.
std::vector<Pitch> pitches_of(const std::string& names)
{
    std::vector<Pitch> out;
    std::istringstream in(names);
    std::string word;
    while (in >> word)
        out.push_back(theory::parse_pitch(word));
    return out;
}

// Joins the names with octave using single spaces, the reverse of pitches_of; an empty vector
// gives an empty string.
std::string spelled(const std::vector<Pitch>& pitches)
{
    std::string s;
    for (const auto& p : pitches)
        s += (s.empty() ? "" : " ") + p.name_with_octave();
    return s;
}

// Every test chord gets duration 4.0, which the inversion test checks is kept.
Chord chord_of(const std::string& names) { return Chord{pitches_of(names), 4.0}; }

struct SymbolCase {
    std::string symbol;
    std::string pitches;
};

class ParseChordSymbol : public testing::TestWithParam<SymbolCase> {};

TEST_P(ParseChordSymbol, StacksRootFirstInCloseVoicingFromOctave4)
{
    EXPECT_EQ(spelled(theory::parse_chord_symbol(GetParam().symbol)), GetParam().pitches)
        << GetParam().symbol;
}

// Spellings follow the interval letters, so Eaug ends on B#4 rather than C5 and Dbdim ends on
// Abb4. For slash chords, Am/G puts G4 under A4 because G4 is the nearest G below A4, while C/C
// drops a whole octave to C3. Surrounding spaces, as in " G7 ", are ignored.
INSTANTIATE_TEST_SUITE_P(
    Symbols, ParseChordSymbol,
    testing::Values(
        // Names the program itself produces.
        SymbolCase{"C", "C4 E4 G4"}, SymbolCase{"Dm", "D4 F4 A4"}, SymbolCase{"Bdim", "B4 D5 F5"},
        SymbolCase{"Eaug", "E4 G#4 B#4"}, SymbolCase{"Cmaj", "C4 E4 G4"},
        SymbolCase{"Cmaj7", "C4 E4 G4 B4"}, SymbolCase{"Bb", "Bb4 D5 F5"},
        SymbolCase{"Ebm", "Eb4 Gb4 Bb4"}, SymbolCase{"Ab", "Ab4 C5 Eb5"},
        SymbolCase{"Dbdim", "Db4 Fb4 Abb4"}, SymbolCase{"Gbaug", "Gb4 Bb4 D5"},
        SymbolCase{"A#m", "A#4 C#5 E#5"}, SymbolCase{"F#", "F#4 A#4 C#5"},
        SymbolCase{"G#dim", "G#4 B4 D5"},
        // Symbols musicians type.
        SymbolCase{"CM", "C4 E4 G4"}, SymbolCase{"Cmin", "C4 Eb4 G4"},
        SymbolCase{"C-", "C4 Eb4 G4"}, SymbolCase{"C\u00B0", "C4 Eb4 Gb4"},
        SymbolCase{"C+", "C4 E4 G#4"}, SymbolCase{"C5", "C4 G4"}, SymbolCase{"C6", "C4 E4 G4 A4"},
        SymbolCase{"Cm6", "C4 Eb4 G4 A4"}, SymbolCase{"C69", "C4 E4 G4 A4 D5"},
        SymbolCase{"C7", "C4 E4 G4 Bb4"}, SymbolCase{"CM7", "C4 E4 G4 B4"},
        SymbolCase{"C\u0394", "C4 E4 G4 B4"}, SymbolCase{"Am7", "A4 C5 E5 G5"},
        SymbolCase{"Bm7b5", "B4 D5 F5 A5"}, SymbolCase{"B\u00F8", "B4 D5 F5 A5"},
        SymbolCase{"B\u00F87", "B4 D5 F5 A5"}, SymbolCase{"Cdim7", "C4 Eb4 Gb4 Bbb4"},
        SymbolCase{"C#\u00B07", "C#4 E4 G4 Bb4"}, SymbolCase{"G9", "G4 B4 D5 F5 A5"},
        SymbolCase{"Cmaj9", "C4 E4 G4 B4 D5"}, SymbolCase{"Dm9", "D4 F4 A4 C5 E5"},
        SymbolCase{"C11", "C4 E4 G4 Bb4 D5 F5"}, SymbolCase{"C13", "C4 E4 G4 Bb4 D5 A5"},
        SymbolCase{"Cadd9", "C4 E4 G4 D5"}, SymbolCase{"Cadd2", "C4 D4 E4 G4"},
        SymbolCase{"Csus2", "C4 D4 G4"}, SymbolCase{"Csus4", "C4 F4 G4"},
        SymbolCase{"G7sus4", "G4 C5 D5 F5"}, SymbolCase{"C7b9", "C4 E4 G4 Bb4 Db5"},
        SymbolCase{"C7#9", "C4 E4 G4 Bb4 D#5"}, SymbolCase{"C7#11", "C4 E4 G4 Bb4 F#5"},
        SymbolCase{"C7b13", "C4 E4 G4 Bb4 Ab5"}, SymbolCase{"Cm(maj7)", "C4 Eb4 G4 B4"},
        SymbolCase{"E\u266D7\u266D9", "Eb4 G4 Bb4 Db5 Fb5"}, SymbolCase{"C\u266F", "C#4 E#4 G#4"},
        // Slash chords: the bass is the nearest note of its name below the root.
        SymbolCase{"C/E", "E3 C4 E4 G4"}, SymbolCase{"Am/G", "G4 A4 C5 E5"},
        SymbolCase{"C/G", "G3 C4 E4 G4"}, SymbolCase{"C/B", "B3 C4 E4 G4"},
        SymbolCase{"C/C", "C3 C4 E4 G4"}, SymbolCase{"Cb/Bb", "Bb3 Cb4 Eb4 Gb4"},
        SymbolCase{"C6/9", "C4 E4 G4 A4 D5"}, SymbolCase{"Fmaj7/A", "A3 F4 A4 C5 E5"},
        SymbolCase{"C6/9/E", "E3 C4 E4 G4 A4 D5"}, SymbolCase{" G7 ", "G4 B4 D5 F5"}));

// 21 roots times 42 suffixes gives 882 symbols. Each must parse without throwing and give at least
// two pitches.
TEST(ParseChordSymbol, AcceptsEverySymbolOnEveryRoot)
{
    const char* roots[] = {"C", "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A", "A#",
                           "B", "Bb", "Eb", "Ab", "Db", "Gb", "E#", "B#", "Cb", "Fb"};
    const char* suffixes[] = {"",        "m",    "dim",     "aug",     "maj",  "maj7",  "M",
                              "min",     "-",    "\u00B0",  "+",       "5",    "6",     "m6",
                              "69",      "7",    "M7",      "\u0394",  "m7",   "m7b5",  "\u00F8",
                              "\u00F87", "dim7", "\u00B07", "9",       "maj9", "m9",    "11",
                              "13",      "add9", "add2",    "sus2",    "sus4", "7sus4", "7b9",
                              "7#9",     "7#11", "7b13",    "m(maj7)", "/E",   "m/G",   "7/Bb"};
    for (const char* r : roots)
        for (const char* s : suffixes) {
            const std::string symbol = std::string(r) + s;
            EXPECT_NO_THROW({
                const auto pitches = theory::parse_chord_symbol(symbol);
                EXPECT_GE(pitches.size(), 2u) << symbol;
            }) << symbol;
        }
}

class RejectChordSymbol : public testing::TestWithParam<std::string> {};

// Parsing must throw ChordParseError with the text in double quotes in its message. Accepting the
// text fails the test and shows what it became.
TEST_P(RejectChordSymbol, FailsNamingTheText)
{
    const std::string text = GetParam();
    try {
        const auto pitches = theory::parse_chord_symbol(text);
        FAIL() << "accepted \"" << text << "\" as " << spelled(pitches);
    } catch (const theory::ChordParseError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + text + "\""), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Garbage, RejectChordSymbol,
                         testing::Values("", "H", "Hm", "X7", "Cx", "Cmajj7", "C7b", "C/", "C/H",
                                         "C/E4", "/E", "C//E", "Cm7 b5", "C###", "4C", "C sus4",
                                         "C7add", "Cmaj7/Q", "m7", "Cmaj7#", "\xCE"));

struct RootCase {
    std::string pitches;
    std::string root;
};

TEST(ChordRoot, FindsTheToneFromWhichTheOthersStackInThirds)
{
    // E4 G4 C5 gives C5: the root is the tone the others stack above in thirds, so a first
    // inversion's root is its top note. By the cluster rule, C4 D4 gives D4: counted from D, C is
    // a seventh above, while from C, D is only a second.
    const RootCase cases[] = {
        // Triads and sevenths in root position, inversions and open voicings.
        {"C4 E4 G4", "C4"},
        {"E4 G4 C5", "C5"},
        {"G3 C4 E4", "C4"},
        {"C3 G3 E4 C5", "C3"},
        {"A3 C4 E4", "A3"},
        {"C4 E4 A4", "A4"},
        {"B3 D4 F4", "B3"},
        {"D4 F4 B4", "B4"},
        {"C4 E4 G#4", "C4"},
        {"G3 B3 D4 F4", "G3"},
        {"B3 D4 F4 G4", "G4"},
        {"F3 G3 B3 D4", "G3"},
        {"E4 G4 B4 C5", "C5"},
        {"C4 Eb4 Gb4 Bb4", "C4"},
        {"Eb4 Gb4 Bb4 C5", "C5"},
        {"D4 F#4 A4 C5", "D4"},
        {"F#3 C4 D4 A4", "D4"},
        {"A3 C4 E4 G4", "A3"},
        {"E2 B3 G#4 D5", "E2"},
        // Sharp spellings from MIDI still find flat-key roots.
        {"D#4 G4 A#4", "D#4"},
        {"G3 A#3 D#4", "D#4"},
        {"F4 G#4 C5", "F4"},
        // Symmetric chords: the lowest tone.
        {"C4 Eb4 Gb4 Bbb4", "C4"},
        {"Eb4 Gb4 A4 C5", "Eb4"},
        {"E4 G#4 C5", "E4"},
        // Extended and added-tone chords.
        {"C4 E4 G4 Bb4 D5", "C4"},
        {"C4 E4 G4 D5", "C4"},
        {"C4 G4", "C4"},
        // Suspensions and sixths without a stack of thirds: the lowest tone that makes one.
        {"C4 D4 G4", "C4"},
        {"G3 C4 D4", "G3"},
        {"C4 F4 G4", "C4"},
        {"F3 C4 G4", "F3"},
        {"C4 G4 D5 E5", "C4"},
        // Clusters: most weight of thirds, fifths and sevenths above; lowest wins ties.
        {"C4 D4", "D4"},
        {"C4 C#4 D4", "C#4"},
        {"C4 D4 E4", "C4"},
        {"B3 C4", "C4"},
        {"C4 F#4", "C4"},
        {"C4", "C4"},
        {"E4 E5", "E4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(theory::chord_root(chord_of(c.pitches)), theory::parse_pitch(c.root))
            << c.pitches;
}

TEST(ChordRoot, IsOneOfTheChordsOwnPitchesInItsOwnSpelling)
{
    // The root keeps its double-flat spelling and its octave, not an enharmonic name.
    const Chord chord = chord_of("Bbb3 Db4 Fb4");
    EXPECT_EQ(theory::chord_root(chord).name_with_octave(), "Bbb3");
}

TEST(ChordRoot, FailsOnAnEmptyChord)
{
    // An empty chord has no root, so a TheoryError is expected.
    EXPECT_THROW(theory::chord_root(Chord{}), theory::TheoryError);
}

struct InversionCase {
    std::string pitches;
    int n;
    std::string expected;
};

TEST(InvertChord, PutsTheNthChordToneInTheBass)
{
    // n is taken modulo the tone count, so for a triad 3 acts like 0 and -1 like 2. Counting
    // starts from root position: E4 G4 C5 with n=0 becomes C5 E5 G5. Doubled tones are kept, as in
    // C4 E4 G4 C5.
    const InversionCase cases[] = {
        {"C4 E4 G4", 0, "C4 E4 G4"},
        {"C4 E4 G4", 1, "E4 G4 C5"},
        {"C4 E4 G4", 2, "G4 C5 E5"},
        // A chord lacks an inversion beyond its tones: the count wraps around.
        {"C4 E4 G4", 3, "C4 E4 G4"},
        {"C4 E4 G4", 4, "E4 G4 C5"},
        {"C4 E4 G4", -1, "G4 C5 E5"},
        // Root position of an inversion: the tones below the root move up.
        {"E4 G4 C5", 0, "C5 E5 G5"},
        {"G4 C5 E5", 1, "E5 G5 C6"},
        {"C4 E4 G4 Bb4", 3, "Bb4 C5 E5 G5"},
        {"A4 C5 E5 G5", 3, "G5 A5 C6 E6"},
        {"G4 B4 D5 F5", 2, "D5 F5 G5 B5"},
        {"C3 G3 E4", 1, "E4 G4 C5"},
        {"C4 E4 G4 C5", 1, "E4 G4 C5 C5"},
        {"C4 G4", 1, "G4 C5"},
        {"C4 G4", 2, "C4 G4"},
        {"C4", 2, "C4"},
        {"Bb4 D5 F5", 1, "D5 F5 Bb5"},
    };
    for (const auto& c : cases) {
        const Chord out = theory::invert_chord(chord_of(c.pitches), c.n);
        EXPECT_EQ(spelled(out.pitches), c.expected) << c.pitches << " n=" << c.n;
        EXPECT_EQ(out.duration, 4.0);
    }
}

TEST(InvertChord, LeavesTheGivenChordAlone)
{
    const Chord chord = chord_of("C4 E4 G4");
    const Chord copy = chord;
    // The result is discarded; only the argument's value is checked afterwards. An empty chord
    // with n=3 gives an empty chord instead of throwing.
    theory::invert_chord(chord, 2);
    EXPECT_EQ(chord, copy);
    EXPECT_TRUE(theory::invert_chord(Chord{}, 3).pitches.empty());
}

TEST(TransposeChord, MovesEveryPitchAndZeroGivesAnEqualIndependentCopy)
{
    Chord chord = chord_of("C4 E4 G4");
    chord.duration = 2.0;
    EXPECT_EQ(spelled(theory::transpose(chord, 2).pitches), "D4 F#4 A4");
    EXPECT_EQ(theory::transpose(chord, 2).duration, 2.0);
    // Transposing by zero must give an equal chord that shares no storage with the original.
    // Editing the copy must leave the original's first pitch at C4.
    Chord copy = theory::transpose(chord, 0);
    EXPECT_EQ(copy, chord);
    copy.pitches[0] = theory::parse_pitch("D4");
    EXPECT_EQ(chord.pitches[0].name_with_octave(), "C4");
}

struct NameCase {
    std::string pitches;
    std::string name;
};

TEST(ChordSymbolFor, NamesCommonChordsAndInversions)
{
    // The name is empty when no quality fits: C4 E4 C5 E5, a bare second, one note, no notes or a
    // chromatic cluster. Doubled tones do not change the name, so C3 C4 E4 G4 G5 is plain C. D4 F4
    // A4 B4 reads as Dm6, with the bass winning.
    const NameCase cases[] = {
        {"C4 E4 G4", "C"},
        {"C4 Eb4 G4", "Cm"},
        {"C4 Eb4 Gb4", "Cdim"},
        {"C4 E4 G#4", "Caug"},
        {"C4 E4 G4 Bb4", "C7"},
        {"C4 E4 G4 B4", "Cmaj7"},
        {"C4 Eb4 G4 Bb4", "Cm7"},
        {"C4 Eb4 Gb4 Bb4", "Cm7b5"},
        {"C4 Eb4 Gb4 A4", "Cdim7"},
        {"C4 D4 G4", "Csus2"},
        {"C4 F4 G4", "Csus4"},
        {"C4 E4 G4 A4", "C6"},
        {"C4 Eb4 G4 A4", "Cm6"},
        {"C4 E4 G4 D5", "Cadd9"},
        {"C4 E4 G4 Bb4 D5", "C9"},
        {"C4 Eb4 G4 B4", "Cm(maj7)"},
        {"C4 E4 G4 A4 D5", "C6/9"},
        {"C4 F4 G4 Bb4", "C7sus4"},
        {"C4 G4", "C5"},
        {"E4 G4 C5", "C/E"},
        {"G3 C4 E4", "C/G"},
        {"E3 C4 E4 G4", "C/E"},
        {"Bb3 C4 E4 G4", "C7/Bb"},
        {"B3 C4 E4 G4", "Cmaj7/B"},
        {"G4 A4 C5 E5", "Am7/G"},
        {"Bb3 A4 C5 E5", "Am/Bb"},
        {"D#4 G4 A#4", "D#"},
        {"G3 A#3 D#4", "D#/G"},
        {"Bb3 D4 F4", "Bb"},
        {"F#4 A#4 C#5", "F#"},
        {"C3 C4 E4 G4 G5", "C"},
        {"C4 E4 C5 E5", ""},
        {"C4 D4", ""},
        {"C4", ""},
        {"", ""},
        {"C4 C#4 D4", ""},
        {"D4 F4 A4 B4", "Dm6"},
        {"C5 E5 G5 A5", "C6"},
        {"Eb4 Gb4 A4 C5", "Ebdim7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(theory::chord_symbol_for(chord_of(c.pitches)), c.name) << c.pitches;
}

// Compares pitches without octaves; duplicates and octave doublings merge into one class each.
std::set<int> pitch_classes(const std::vector<Pitch>& pitches)
{
    std::set<int> s;
    for (const auto& p : pitches)
        s.insert(p.pitch_class());
    return s;
}

// 15 roots times 40 suffixes gives 600 symbols. Each name must be the root plus the canonical
// suffix and parse back to the same pitch classes. Naming it again must give the same text, so
// naming is stable after one step.
TEST(ChordSymbolFor, ParseNameParseRoundTrips)
{
    const char* roots[] = {"C",  "C#", "D",  "Eb", "E",  "F",  "F#", "G",
                           "Ab", "A",  "Bb", "B",  "Db", "Gb", "A#"};
    // Canonical spellings read back as themselves; aliases as their canonical name.
    const std::pair<const char*, const char*> suffixes[] = {
        {"", ""},
        {"m", "m"},
        {"dim", "dim"},
        {"aug", "aug"},
        {"7", "7"},
        {"maj7", "maj7"},
        {"m7", "m7"},
        {"m7b5", "m7b5"},
        {"dim7", "dim7"},
        {"m(maj7)", "m(maj7)"},
        {"6", "6"},
        {"m6", "m6"},
        {"6/9", "6/9"},
        {"69", "6/9"},
        {"6add9", "6/9"},
        {"9", "9"},
        {"maj9", "maj9"},
        {"m9", "m9"},
        {"11", "11"},
        {"13", "13"},
        {"add9", "add9"},
        {"sus2", "sus2"},
        {"sus4", "sus4"},
        {"7sus4", "7sus4"},
        {"7b9", "7b9"},
        {"7#9", "7#9"},
        {"7#11", "7#11"},
        {"7b13", "7b13"},
        {"5", "5"},
        {"maj", ""},
        {"M", ""},
        {"min", "m"},
        {"-", "m"},
        {"M7", "maj7"},
        {"\u0394", "maj7"},
        {"\u00F8", "m7b5"},
        {"\u00B07", "dim7"},
        {"add2", "add9"},
        {"+", "aug"},
        {"\u00B0", "dim"},
    };
    for (const char* r : roots)
        for (const auto& [suffix, canonical] : suffixes) {
            const std::string symbol = std::string(r) + suffix;
            const auto first = theory::parse_chord_symbol(symbol);
            const std::string name = theory::chord_symbol_for(first);
            EXPECT_EQ(name, std::string(r) + canonical) << symbol;
            const auto again = theory::parse_chord_symbol(name);
            EXPECT_EQ(pitch_classes(again), pitch_classes(first)) << symbol << " -> " << name;
            EXPECT_EQ(theory::chord_symbol_for(again), name) << symbol;
        }
}

TEST(ChordSymbolFor, SlashChordsRoundTripWithTheirBass)
{
    // Am/G becomes Am7/G and C/Bb becomes C7/Bb, because the bass joins the quality as its
    // seventh. Am/Bb keeps its plain slash.
    const std::pair<const char*, const char*> cases[] = {
        {"C/E", "C/E"},
        {"C/G", "C/G"},
        {"Am/C", "Am/C"},
        {"Am/E", "Am/E"},
        {"G7/F", "G7/F"},
        {"G7/B", "G7/B"},
        {"Bb/D", "Bb/D"},
        {"Am/G", "Am7/G"},
        {"C/Bb", "C7/Bb"},
        {"Am/Bb", "Am/Bb"},
        {"Dm/C", "Dm7/C"},
        {"Ebmaj7/G", "Ebmaj7/G"},
        // The quality itself holds a slash: only the last one names the bass.
        {"C6/9/E", "C6/9/E"},
        {"C69/E", "C6/9/E"},
        {"C6add9/G", "C6/9/G"},
    };
    for (const auto& [symbol, expected] : cases) {
        const auto first = theory::parse_chord_symbol(symbol);
        const std::string name = theory::chord_symbol_for(first);
        EXPECT_EQ(name, expected) << symbol;
        const auto again = theory::parse_chord_symbol(name);
        EXPECT_EQ(pitch_classes(again), pitch_classes(first)) << symbol;
        // The lowest parsed pitch is the bass, so its pitch class must survive the round trip.
        EXPECT_EQ(again.front().pitch_class(), first.front().pitch_class()) << symbol;
    }
}

// A quality that holds a slash itself, over each of its other tones as bass, on every
// root: the bass is read from the last slash and the name reads back as the same text
// (reading the bass from the first slash, or naming the quality without its slash,
// breaks every case).
TEST(ChordSymbolFor, SlashChordsWhoseQualityHoldsASlashNameBackAsTyped)
{
    const char* roots[] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    int checked = 0;
    for (const char* root : roots) {
        // Each root's 6/9 has five tones. Putting each of the four tones above the root in the
        // bass gives 12 × 4 = 48 symbols, the count checked at the end.
        const std::string chord = std::string(root) + "6/9";
        const auto tones = theory::parse_chord_symbol(chord);
        ASSERT_EQ(tones.size(), 5u) << chord;
        for (size_t i = 1; i < tones.size(); ++i) {
            const std::string symbol = chord + "/" + tones[i].name();
            const auto pitches = theory::parse_chord_symbol(symbol);
            ASSERT_EQ(pitches.size(), 6u) << symbol;
            EXPECT_EQ(pitches.front().name(), tones[i].name()) << symbol;
            // The bass must actually sound below the next pitch, not merely carry the same name as
            // one of the chord tones.
            EXPECT_LT(pitches.front().midi(), pitches[1].midi()) << symbol;
            EXPECT_EQ(pitch_classes(pitches), pitch_classes(tones)) << symbol;
            EXPECT_EQ(theory::chord_symbol_for(pitches), symbol);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 48);
}

TEST(ChordSymbolFor, NamesEveryInversionOfParsedChordsAsSlashChords)
{
    // Not m7 and m7b5: their first inversions are sixth chords in root position
    // (Am7/C sounds exactly like C6), and the bass reading wins.
    for (const char* symbol : {"C", "Dm", "G7", "Fmaj7", "Ebm", "Ab7", "Bdim"}) {
        const Chord chord{theory::parse_chord_symbol(symbol), 4.0};
        const std::string root_name = theory::chord_symbol_for(chord);
        EXPECT_EQ(root_name, symbol);
        // n runs from 1 to the tone count minus 1, which covers every inversion except root
        // position, checked just above.
        for (int n = 1; n < static_cast<int>(chord.pitches.size()); ++n) {
            const Chord inv = theory::invert_chord(chord, n);
            // The expected bass is the lowest note of the inversion. For example, C inverted once
            // is E4 G4 C5, named C/E.
            EXPECT_EQ(theory::chord_symbol_for(inv),
                      std::string(symbol) + "/" + inv.pitches.front().name())
                << symbol << " n=" << n;
        }
    }
}

}  // namespace

#ifdef TONVALE_HAVE_JSON
namespace {

// What the clip list relies on for any pitches a MIDI file can hold: the root
// is one of them, and inversion and naming give an answer without failing.
TEST(ChordRoot, IsAlwaysOneOfTheGivenPitchesForClipPitchSets)
{
    // The file must hold a pitch_sets array, and each entry must be an array of pitch-name
    // strings.
    std::ifstream in(std::string(TONVALE_THEORY_TEST_DATA) + "/pitch_sets.json");
    ASSERT_TRUE(in);
    const auto data = nlohmann::json::parse(in);
    size_t checked = 0;
    for (const auto& set : data.at("pitch_sets")) {
        Chord chord;
        for (const auto& name : set)
            chord.pitches.push_back(theory::parse_pitch(name.get<std::string>()));
        const Pitch root = theory::chord_root(chord);
        EXPECT_NE(std::find(chord.pitches.begin(), chord.pitches.end(), root), chord.pitches.end())
            << set;
        EXPECT_NO_THROW(theory::chord_symbol_for(chord)) << set;
        // n from 0 to 3 covers root position and three inversions; each must keep the chord's
        // pitch count.
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(theory::invert_chord(chord, n).pitches.size(), chord.pitches.size()) << set;
        ++checked;
    }
    // Requiring more than 200 sets keeps an empty or cut-short data file from passing without
    // checking anything.
    EXPECT_GT(checked, 200u);
}

}  // namespace
#endif

namespace {

// Every set of two to six pitch classes, voiced upward from each of its tones
// as the bass: whatever gets a name reads back as the same pitch classes over
// the same bass.
TEST(ChordSymbolFor, EveryNameReadsBackAsThePitchClassesItNamed)
{
    int named = 0;
    // Each mask from 1 to 4095 picks a subset of the 12 pitch classes, where bit pc set means
    // class pc is present. Only subsets of two to six classes are voiced.
    for (int mask = 1; mask < (1 << 12); ++mask) {
        const int count = __builtin_popcount(static_cast<unsigned>(mask));
        if (count < 2 || count > 6)
            continue;
        std::vector<int> pcs;
        for (int pc = 0; pc < 12; ++pc)
            if (mask & (1 << pc))
                pcs.push_back(pc);
        for (size_t bass = 0; bass < pcs.size(); ++bass) {
            std::vector<Pitch> pitches;
            for (size_t i = 0; i < pcs.size(); ++i) {
                // Starting at the bass index lists the classes upward from the bass, and any later
                // class below the bass's class is lifted 12. For example, classes {0,4,7} with
                // bass 4 give MIDI 52, 55 and 60.
                const int pc = pcs[(bass + i) % pcs.size()];
                pitches.push_back(
                    theory::pitch_from_midi(48 + pc + (i > 0 && pc <= pcs[bass] ? 12 : 0)));
            }
            const std::string name = theory::chord_symbol_for(pitches);
            // Only voicings that get a name are checked and counted.
            if (name.empty())
                continue;
            ++named;
            const auto again = theory::parse_chord_symbol(name);
            EXPECT_EQ(pitch_classes(again), pitch_classes(pitches)) << name;
            EXPECT_EQ(again.front().pitch_class(), pcs[bass]) << name;
        }
    }
    // Requiring over 1000 named voicings keeps the test from passing by naming almost nothing.
    EXPECT_GT(named, 1000);
}

}  // namespace
