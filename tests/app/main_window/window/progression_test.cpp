/*
 * Tests the progression helpers that turn text into music. parse_chord_text trims its input, tries
 * the chord-symbol parser, falls back to a major triad on the first word's root, and prints one
 * line for text it cannot use. Other tests cover which streams count as having content, how
 * build_progression_stream lays out parsed chords back to back, and how apply_midi_effects inverts
 * chords and transposes notes. The HAS_THEORY flag, switched off with ScopedFlag, makes each
 * helper give nothing or return its input unchanged.
 */
#include "app/common/availability.h"
#include "app/main_window/progression.h"
#include "core/music/chord.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace tonvale;
using tonvale::test::midi_numbers;
using tonvale::test::offsets;
using tonvale::test::spelled;

namespace {

// Runs the parse while capturing stdout, stores the result through the pointer and returns
// whatever was printed.
std::string captured_parse(const QString& text, std::optional<theory::Chord>* result)
{
    testing::internal::CaptureStdout();
    *result = parse_chord_text(text);
    return testing::internal::GetCapturedStdout();
}

// The pitches with octaves, joined by single spaces, e.g. "C4 E4 G4".
std::string names_of(const theory::Chord& chord)
{
    std::string out;
    for (const auto& p : chord.pitches)
        out += (out.empty() ? "" : " ") + p.name_with_octave();
    return out;
}

}  // namespace

TEST(ParseChordText, BlankTextGivesNothingAndPrintsNothing)
{
    // A null QString, an empty one, spaces only, and mixed whitespace all count as blank.
    for (const QString& text : {QString(), QString(""), QString("   "), QString("\t \n")}) {
        std::optional<theory::Chord> chord;
        EXPECT_EQ(captured_parse(text, &chord), "") << text.toStdString();
        EXPECT_FALSE(chord) << text.toStdString();
    }
}

TEST(ParseChordText, ChordSymbolGivesExactlyTheParsersPitches)
{
    for (const char* symbol : {"C", "Dm", "Bdim", "Eaug", "G7", "Cmaj7", "F#m"}) {
        std::optional<theory::Chord> chord;
        EXPECT_EQ(captured_parse(symbol, &chord), "");
        ASSERT_TRUE(chord) << symbol;
        // A symbol the parser accepts is passed through untouched, with no fallback and no output.
        EXPECT_EQ(chord->pitches, theory::parse_chord_symbol(symbol)) << symbol;
    }
}

TEST(ParseChordText, SurroundingBlanksParseLikeTheBareText)
{
    auto padded = parse_chord_text("  Dm \t");
    auto bare = parse_chord_text("Dm");
    ASSERT_TRUE(padded && bare);
    EXPECT_EQ(padded->pitches, bare->pitches);
}

struct FallbackCase {
    const char* text;
    const char* expected;
};

class ParseChordTextFallback : public testing::TestWithParam<FallbackCase> {};

// Text the chord-symbol parser rejects, whose first word is a note name: the
// major triad with every note put into octave 4 after the intervals.
TEST_P(ParseChordTextFallback, MajorTriadInOctaveFour)
{
    const auto& c = GetParam();
    // Guards the table: each text must really be rejected by the symbol parser, or the fallback
    // would not be what is being tested.
    ASSERT_THROW(theory::parse_chord_symbol(c.text), std::exception) << "not a fallback case";
    std::optional<theory::Chord> chord;
    EXPECT_EQ(captured_parse(c.text, &chord), "");
    ASSERT_TRUE(chord);
    EXPECT_EQ(names_of(*chord), c.expected);
}

// Each pitch is put in octave 4 by name, so "F loud" puts C4 below F4. An octave written in the
// text, as in "A2", is dropped.
INSTANTIATE_TEST_SUITE_P(Roots, ParseChordTextFallback,
                         testing::Values(FallbackCase{"C please", "C4 E4 G4"},
                                         FallbackCase{"F loud", "F4 A4 C4"},
                                         FallbackCase{"A whatever", "A4 C#4 E4"},
                                         FallbackCase{"  A2 octave ignored ", "A4 C#4 E4"},
                                         FallbackCase{"Bb something", "Bb4 D4 F4"}));

TEST(ParseChordText, UnparsableTextPrintsOneLineWithTheTextAsPassed)
{
    std::optional<theory::Chord> chord;
    const std::string out = captured_parse(" xyz nope ", &chord);
    EXPECT_FALSE(chord);
    // The message quotes the text exactly as passed, surrounding spaces included, and must be one
    // line ending in a newline.
    EXPECT_EQ(out.rfind("Could not parse chord ' xyz nope ': ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.back(), '\n');
}

TEST(ParseChordText, WithoutTheoryNothingParses)
{
    ScopedFlag off(HAS_THEORY, false);
    std::optional<theory::Chord> chord;
    EXPECT_EQ(captured_parse("C", &chord), "");
    EXPECT_FALSE(chord);
}

TEST(StreamHasContent, NeedsAStreamWithANoteChordOrRest)
{
    theory::NoteStream empty;
    theory::NoteStream with_rest;
    with_rest.append(theory::Rest{1.0});
    theory::NoteStream with_tempo_only;
    with_tempo_only.set_tempo(100);

    // Both a null pointer and an empty optional count as no content. A tempo mark alone is not
    // content, but a rest is.
    EXPECT_FALSE(stream_has_content(static_cast<const theory::NoteStream*>(nullptr)));
    EXPECT_FALSE(stream_has_content(std::optional<theory::NoteStream>{}));
    EXPECT_FALSE(stream_has_content(&empty));
    EXPECT_FALSE(stream_has_content(&with_tempo_only));
    EXPECT_TRUE(stream_has_content(&with_rest));

    ScopedFlag off(HAS_THEORY, false);
    EXPECT_FALSE(stream_has_content(&with_rest));
}

TEST(BuildProgressionStream, SkipsUnparsableItemsAndKeepsWholeNotesBackToBack)
{
    testing::internal::CaptureStdout();
    const auto stream = build_progression_stream({"C", "xyz", "G"});
    const std::string out = testing::internal::GetCapturedStdout();

    // "xyz" is reported and skipped. The two remaining chords are whole notes at offsets 0 and 4,
    // with no tempo or time signature added.
    EXPECT_EQ(out.rfind("Could not parse chord 'xyz': ", 0), 0u) << out;
    ASSERT_EQ(stream.elements().size(), 2u);
    EXPECT_EQ(offsets(stream), (std::vector<double>{0.0, 4.0}));
    for (const auto& te : stream.elements())
        EXPECT_DOUBLE_EQ(theory::duration_of(te.element), 4.0);
    EXPECT_EQ(midi_numbers(stream),
              (std::vector<std::vector<int>>{
                  midi_numbers(single_chord_stream(*parse_chord_text("C")))[0],
                  midi_numbers(single_chord_stream(*parse_chord_text("G")))[0]}));
    EXPECT_FALSE(stream.tempo());
    EXPECT_FALSE(stream.time_signature());
}

namespace {

theory::NoteStream sample_progression()
{
    // A rest and a tempo mark too: the effects carry only notes and chords.
    theory::NoteStream stream;
    // The tempo and 3/4 time signature let the tests see which marks survive the effects.
    stream.set_tempo(90);
    stream.set_time_signature({3, 4});
    stream.append(theory::Chord{theory::parse_chord_symbol("C"), 4.0});
    stream.append(theory::Rest{2.0});
    stream.append(theory::Chord{theory::parse_chord_symbol("Am7"), 4.0});
    stream.append(theory::Note{theory::parse_pitch("E5"), 1.0});
    return stream;
}

// Raises or lowers every MIDI number of every chord by the given semitones.
std::vector<std::vector<int>> shifted(std::vector<std::vector<int>> chords, int semitones)
{
    for (auto& chord : chords)
        for (int& m : chord)
            m += semitones;
    return chords;
}

}  // namespace

TEST(ApplyMidiEffects, GroupOffReturnsTheStreamUnchanged)
{
    const auto input = sample_progression();
    // Judging by their use in these tests, the settings read as {on, inversion, semitones}. With
    // the first off, the other values have no effect.
    const auto output = apply_midi_effects(input, {false, 2, 7});
    EXPECT_EQ(output.elements().size(), input.elements().size());
    EXPECT_EQ(spelled(output), spelled(input));
    EXPECT_EQ(offsets(output), offsets(input));
    EXPECT_EQ(output.tempo(), input.tempo());
}

TEST(ApplyMidiEffects, WithoutTheoryReturnsTheStreamUnchanged)
{
    const auto input = sample_progression();
    ScopedFlag off(HAS_THEORY, false);
    EXPECT_EQ(spelled(apply_midi_effects(input, {true, 1, 5})), spelled(input));
}

TEST(ApplyMidiEffects, RootAndZeroGiveRootPositionCopiesWithoutRestsOrMarks)
{
    auto input = theory::NoteStream{};
    const auto c_first_inversion =
        theory::invert_chord(theory::Chord{theory::parse_chord_symbol("C"), 4.0}, 1);
    input.append(c_first_inversion);
    input.append(theory::Rest{2.0});
    input.append(theory::Note{theory::parse_pitch("E5"), 1.0});
    input.set_tempo(90);

    // Inversion 0 puts the first-inversion chord back in root position. The rest and the tempo are
    // dropped, while the single E5 is kept.
    const auto output = apply_midi_effects(input, {true, 0, 0});
    ASSERT_EQ(output.elements().size(), 2u);
    EXPECT_EQ(spelled(output)[0],
              spelled(single_chord_stream(theory::invert_chord(c_first_inversion, 0)))[0]);
    EXPECT_EQ(spelled(output)[1], "E5");
    // Appended one after another: the rest's gap closes.
    EXPECT_EQ(offsets(output), (std::vector<double>{0.0, 4.0}));
    EXPECT_FALSE(output.tempo());
    // The input is left alone.
    EXPECT_EQ(input.elements().size(), 3u);
}

TEST(ApplyMidiEffects, TransposesEveryNoteByAnOctave)
{
    const auto input = sample_progression();
    // Transposing must equal the untransposed result shifted by the same amount, both by whole
    // octaves and by 2.
    const auto plain = midi_numbers(apply_midi_effects(input, {true, 0, 0}));
    EXPECT_EQ(midi_numbers(apply_midi_effects(input, {true, 0, 12})), shifted(plain, 12));
    EXPECT_EQ(midi_numbers(apply_midi_effects(input, {true, 0, -12})), shifted(plain, -12));
    EXPECT_EQ(midi_numbers(apply_midi_effects(input, {true, 0, 2})), shifted(plain, 2));
}

class ApplyMidiEffectsInversion : public testing::TestWithParam<int> {};

TEST_P(ApplyMidiEffectsInversion, InvertsEveryChordThenTransposes)
{
    const int n = GetParam();
    const theory::Chord c{theory::parse_chord_symbol("C"), 4.0};
    const theory::Chord am7{theory::parse_chord_symbol("Am7"), 4.0};
    theory::NoteStream input;
    input.append(c);
    input.append(am7);

    theory::NoteStream expected;
    expected.append(theory::invert_chord(c, n));
    expected.append(theory::invert_chord(am7, n));
    EXPECT_EQ(spelled(apply_midi_effects(input, {true, n, 0})), spelled(expected));

    // The expected stream is transposed after inverting, matching the order the effects must use.
    expected.transpose(-3);
    EXPECT_EQ(midi_numbers(apply_midi_effects(input, {true, n, -3})), midi_numbers(expected));
}

// Inversions 0 to 3, each applied to both the triad and the seventh chord.
INSTANTIATE_TEST_SUITE_P(EachInversion, ApplyMidiEffectsInversion, testing::Values(0, 1, 2, 3));

TEST(ApplyMidiEffects, FirstInversionPutsTheThirdInTheBass)
{
    theory::NoteStream input;
    input.append(theory::Chord{theory::parse_chord_symbol("C"), 4.0});
    const auto chords = midi_numbers(apply_midi_effects(input, {true, 1, 0}));
    ASSERT_EQ(chords.size(), 1u);
    ASSERT_EQ(chords[0].size(), 3u);
    // A MIDI number mod 12 equal to 4 is the pitch class E, the third of C.
    EXPECT_EQ(chords[0][0] % 12, 4);  // E lowest
}
