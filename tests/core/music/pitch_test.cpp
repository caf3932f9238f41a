/*
 * Tests pitch parsing, MIDI conversion, pitch classes, octave setting, respelling, and
 * transposition by semitones and by interval name. Parsing is checked through a parameterized
 * table, where each row gives the expected letter, accidental count, optional octave, MIDI number
 * and canonical name. A pitch parsed without an octave keeps octave empty but reports MIDI and
 * name_with_octave as if it were in octave 4. Each rejection test requires the error message to
 * quote the offending text, or, for out-of-range names, to match an exact message.
 */
#include "core/music/errors.h"
#include "core/music/pitch.h"

#include <gtest/gtest.h>

#include <string>

using theory::Letter;
using theory::Pitch;

namespace {

// accidental counts sharps as positive and flats as negative, for example +2 for "##" and -2 for
// "bb".
struct ParseCase {
    std::string text;
    Letter letter;
    int accidental;
    std::optional<int> octave;
    int midi;
    std::string name_with_octave;
};

class ParsePitch : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsePitch, ReadsLetterAccidentalAndOctave)
{
    const auto& c = GetParam();
    const Pitch p = theory::parse_pitch(c.text);
    EXPECT_EQ(p.letter, c.letter);
    EXPECT_EQ(p.accidental, c.accidental);
    EXPECT_EQ(p.octave, c.octave);
    EXPECT_EQ(p.midi(), c.midi);
    EXPECT_EQ(p.name_with_octave(), c.name_with_octave);
}

// The expected MIDI number is 12 × (octave + 1) + letter semitone + accidental, so B#3 gives 48 +
// 11 + 1 = 60. The rows show lowercase letters accepted, "bb2" read as B flat, surrounding spaces
// dropped, and octaveless names treated as octave 4. They also test the MIDI ends: Abb9 (120 + 9 −
// 2 = 127) and Dbb-1 (0 + 2 − 2 = 0).
INSTANTIATE_TEST_SUITE_P(Names, ParsePitch,
                         testing::Values(ParseCase{"C", Letter::C, 0, std::nullopt, 60, "C4"},
                                         ParseCase{"c4", Letter::C, 0, 4, 60, "C4"},
                                         ParseCase{"C#4", Letter::C, 1, 4, 61, "C#4"},
                                         ParseCase{"Db3", Letter::D, -1, 3, 49, "Db3"},
                                         ParseCase{"Bb", Letter::B, -1, std::nullopt, 70, "Bb4"},
                                         ParseCase{"E#5", Letter::E, 1, 5, 77, "E#5"},
                                         ParseCase{"Cb4", Letter::C, -1, 4, 59, "Cb4"},
                                         ParseCase{"B#3", Letter::B, 1, 3, 60, "B#3"},
                                         ParseCase{"F##2", Letter::F, 2, 2, 43, "F##2"},
                                         ParseCase{"Ebb3", Letter::E, -2, 3, 50, "Ebb3"},
                                         ParseCase{"C\u266F4", Letter::C, 1, 4, 61, "C#4"},
                                         ParseCase{"B\u266D3", Letter::B, -1, 3, 58, "Bb3"},
                                         ParseCase{"G\u266D\u266D", Letter::G, -2, std::nullopt, 65,
                                                   "Gbb4"},
                                         ParseCase{"  a0 ", Letter::A, 0, 0, 21, "A0"},
                                         ParseCase{"C-1", Letter::C, 0, -1, 0, "C-1"},
                                         ParseCase{"G9", Letter::G, 0, 9, 127, "G9"},
                                         ParseCase{"Abb9", Letter::A, -2, 9, 127, "Abb9"},
                                         ParseCase{"F##9", Letter::F, 2, 9, 127, "F##9"},
                                         ParseCase{"Dbb-1", Letter::D, -2, -1, 0, "Dbb-1"},
                                         ParseCase{"bb2", Letter::B, -1, 2, 46, "Bb2"}));

class RejectPitch : public testing::TestWithParam<std::string> {};

TEST_P(RejectPitch, FailsNamingTheText)
{
    // Every rejected text must raise PitchParseError, and the message must contain the text
    // wrapped in double quotes.
    const std::string text = GetParam();
    try {
        theory::parse_pitch(text);
        FAIL() << "accepted \"" << text << "\"";
    } catch (const theory::PitchParseError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + text + "\""), std::string::npos) << e.what();
    }
}

// The rejected set includes empty and blank text, accidentals before the letter or after the
// octave, mixed or tripled accidentals, fractional or space-separated octaves, and octaves 10 and
// -2.
INSTANTIATE_TEST_SUITE_P(Garbage, RejectPitch,
                         testing::Values("H", "C#x", "", "4C", "   ", "C#b", "C###", "Cbbb", "C4.5",
                                         "C 4", "C10", "C-2", "#C", "Cm", "C4#", "\xE2\x99", "C+4",
                                         "X"));

// Octaves -1 and 9 reach only partly into MIDI.
TEST(RejectPitch, RefusesNamesOutsideTheMidiRange)
{
    // Each name lies just outside 0 to 127 under the same formula. G#9 is 120 + 7 + 1 = 128, Bbb9
    // is 120 + 11 − 2 = 129, and Cb-1 is 0 + 0 − 1 = −1.
    for (const std::string text : {"G#9", "Ab9", "A9", "B#9", "Cb-1", "Cbb-1", "Bbb9"}) {
        try {
            theory::parse_pitch(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const theory::PitchParseError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "not a pitch name: \"" + text +
                          "\" (it lies outside MIDI notes 0 to 127, C-1 to G9)");
        }
    }
}

TEST(PitchFromMidi, UsesSharpNamesAndOctaveFromDivision)
{
    // The octave comes from integer division, midi / 12 − 1, and the name from midi % 12 using
    // sharp spellings. For example, 127 gives 10 − 1 = 9 with remainder 7, which is G9, and 70
    // gives A#4.
    const std::pair<int, std::string> cases[] = {{0, "C-1"},  {11, "B-1"}, {12, "C0"},  {60, "C4"},
                                                 {61, "C#4"}, {70, "A#4"}, {127, "G9"}, {69, "A4"}};
    for (const auto& [midi, name] : cases) {
        const Pitch p = theory::pitch_from_midi(midi);
        EXPECT_EQ(p.name_with_octave(), name) << midi;
        EXPECT_EQ(p.midi(), midi);
        // name() without the octave must equal the KEYS entry at midi % 12.
        EXPECT_EQ(p.name(), std::string(theory::KEYS[static_cast<size_t>(midi % 12)]));
    }
}

TEST(PitchFromMidi, RejectsNumbersOutsideTheMidiRange)
{
    // Numbers just outside 0 to 127 throw TheoryError.
    EXPECT_THROW(theory::pitch_from_midi(-1), theory::TheoryError);
    EXPECT_THROW(theory::pitch_from_midi(128), theory::TheoryError);
}

TEST(Pitch, PitchClassFollowsTheSpelling)
{
    // pitch_class follows the written letter and accidental, wrapping around 12: B# gives 0, Cb
    // gives 11, Dbb gives 0 and A## gives 11.
    EXPECT_EQ(theory::parse_pitch("B#3").pitch_class(), 0);
    EXPECT_EQ(theory::parse_pitch("Cb4").pitch_class(), 11);
    EXPECT_EQ(theory::parse_pitch("Dbb").pitch_class(), 0);
    EXPECT_EQ(theory::parse_pitch("A##").pitch_class(), 11);
}

TEST(Pitch, SettingTheOctaveKeepsLetterAndAccidental)
{
    Pitch p = theory::parse_pitch("Eb");
    EXPECT_EQ(p.name(), "Eb");
    // with_octave returns an altered copy and leaves p without an octave, while set_octave changes
    // p itself. Eb6 is 12 × 7 + 4 − 1 = 87.
    const Pitch low = p.with_octave(2);
    EXPECT_EQ(low.name_with_octave(), "Eb2");
    EXPECT_EQ(p.octave, std::nullopt);
    p.set_octave(6);
    EXPECT_EQ(p.name_with_octave(), "Eb6");
    EXPECT_EQ(p.midi(), 87);
}

struct RespellCase {
    std::string in;
    std::string out;
};

TEST(RespellSimplest, UsesTheFewestAccidentalsAndKeepsTheSound)
{
    // The expected spelling uses as few accidentals as possible while keeping the MIDI number. An
    // octave appears only when the letter crosses the B/C boundary: octaveless B# (implicit 72)
    // becomes C5, and Cb becomes B3. Otherwise an octaveless input stays octaveless, as E# becomes
    // F.
    const RespellCase cases[] = {
        {"E#", "F"},   {"B#", "C5"},    {"C##", "D"}, {"F##", "G"},   {"G##", "A"},
        {"Cb", "B3"},  {"Fb", "E"},     {"C#", "C#"}, {"Bb", "Bb"},   {"F#", "F#"},
        {"Eb", "Eb"},  {"D", "D"},      {"Ebb", "D"}, {"Cbb", "Bb3"}, {"Bbb", "A"},
        {"E##", "F#"}, {"B##", "C#5"},  {"A##", "B"}, {"B#3", "C4"},  {"Cb4", "B3"},
        {"E#5", "F5"}, {"Fbb2", "Eb2"}, {"Dbb", "C"}, {"G#7", "G#7"},
    };
    for (const auto& c : cases) {
        const Pitch in = theory::parse_pitch(c.in);
        const Pitch out = theory::respell_simplest(in);
        const Pitch expected = theory::parse_pitch(c.out);
        EXPECT_EQ(out, expected) << c.in << " gave " << out.name_with_octave();
        // Respelling must never change the sounding MIDI number.
        EXPECT_EQ(out.midi(), in.midi()) << c.in;
    }
}

struct SemitoneCase {
    std::string in;
    int semitones;
    std::string out;
};

TEST(TransposeBySemitones, GivesSharpSpellingOrKeepsItForOctaves)
{
    // Results are spelled with sharps, so Bb3 + 2 gives C4. A shift by 0 or by a multiple of 12
    // keeps the original spelling: Eb4 + 12 gives Eb5 and E#4 − 24 gives E#2. An octaveless input
    // gains an octave only when it crosses B/C, as B + 1 gives C5.
    const SemitoneCase cases[] = {
        {"C4", 1, "C#4"},    {"C4", 2, "D4"},  {"Bb3", 2, "C4"},  {"Eb4", 1, "E4"},
        {"B4", 1, "C5"},     {"C4", -1, "B3"}, {"Db4", -2, "B3"}, {"Eb4", 12, "Eb5"},
        {"E#4", -24, "E#2"}, {"A4", 0, "A4"},  {"F#4", 6, "C5"},  {"C4", -13, "B2"},
        {"G", 2, "A"},       {"B", 1, "C5"},   {"Bb", 12, "Bb5"}, {"Gb", 0, "Gb"},
        {"C", -1, "B3"},
    };
    for (const auto& c : cases) {
        const Pitch out = theory::transpose(theory::parse_pitch(c.in), c.semitones);
        EXPECT_EQ(out, theory::parse_pitch(c.out))
            << c.in << " + " << c.semitones << " gave " << out.name_with_octave();
    }
}

struct IntervalCase {
    std::string in;
    std::string interval;
    std::string out;
};

TEST(TransposeByInterval, SpellsByLetterSteps)
{
    // The result letter lies the interval's number of letters away, and accidentals then reach the
    // exact size. A up a major third is A, B, C, so C plus one sharp (C#5). A#4 up a major third
    // is C##5. A leading minus moves down. In one row letter spelling would need three sharps
    // (E###5, 79 − 76 = 3): B##4 up an augmented fourth, which is expected as G5.
    const IntervalCase cases[] = {
        {"A4", "M3", "C#5"},  {"Eb4", "M3", "G4"},   {"F#4", "M3", "A#4"}, {"B3", "P5", "F#4"},
        {"Bb3", "P5", "F4"},  {"C4", "m2", "Db4"},   {"C4", "M2", "D4"},   {"C4", "m3", "Eb4"},
        {"C4", "P4", "F4"},   {"C4", "A4", "F#4"},   {"C4", "d5", "Gb4"},  {"C4", "P5", "G4"},
        {"C4", "m6", "Ab4"},  {"C4", "M6", "A4"},    {"C4", "m7", "Bb4"},  {"C4", "M7", "B4"},
        {"C4", "P8", "C5"},   {"C4", "-M3", "Ab3"},  {"E4", "-P5", "A3"},  {"C4", "-m2", "B3"},
        {"G4", "-P8", "G3"},  {"A#4", "M3", "C##5"}, {"Gb4", "M3", "Bb4"}, {"Fb4", "P5", "Cb5"},
        {"C#4", "d7", "Bb4"}, {"E4", "A2", "F##4"},  {"C4", "M9", "D5"},   {"D4", "P11", "G5"},
        {"C4", "P1", "C4"},   {"B##4", "A4", "G5"},  {"A", "M3", "C#5"},   {"D", "P5", "A"},
        {"E", "-M3", "C"},
    };
    for (const auto& c : cases) {
        const Pitch out = theory::transpose(theory::parse_pitch(c.in), c.interval);
        EXPECT_EQ(out, theory::parse_pitch(c.out))
            << c.interval << " from " << c.in << " gave " << out.name_with_octave();
    }
}

TEST(TransposeByInterval, RejectsUnknownIntervalNames)
{
    // Rejected names include a quality with no number, a number with no quality, perfect thirds
    // and major fifths, unknown or doubled quality letters, zero, an inner minus, trailing text,
    // and triple diminished. The message must quote the name.
    for (const char* bad : {"", "M", "3", "P3", "M5", "x5", "M0", "m-3", "P5x", "MM3", "ddd5"}) {
        try {
            theory::transpose(theory::parse_pitch("C4"), bad);
            FAIL() << "accepted interval \"" << bad << "\"";
        } catch (const theory::TheoryError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
