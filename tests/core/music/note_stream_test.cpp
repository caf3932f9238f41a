/*
 * Tests NoteStream, a list of notes, chords and rests kept in offset order, and the free function
 * merge_into_chords. The note and chord helpers build elements from parsed names with default
 * durations of 1.0 and 4.0. layout renders a whole stream as one string, so each test can check
 * the order, offsets and pitches of every element with a single equality. The tests cover where
 * append and insert place elements, which checks count rests, visiting, in-place transposition,
 * copy independence, and how merging joins notes that share an onset.
 */
#include "core/music/note_stream.h"

#include <gtest/gtest.h>

#include <string>

using theory::Chord;
using theory::Note;
using theory::NoteStream;
using theory::Rest;

namespace {

Note note(const char* name, double duration = 1.0)
{
    return Note{theory::parse_pitch(name), duration};
}

Chord chord(const char* symbol, double duration = 4.0)
{
    return Chord{theory::parse_chord_symbol(symbol), duration};
}

// "offset:what" per element, e.g. "0:C4 1:rest 2:[C4 E4 G4]".
std::string layout(const NoteStream& s)
{
    std::string out;
    for (const auto& te : s.elements()) {
        if (!out.empty())
            out += ' ';
        // std::to_string prints six decimals, for example "10.500000", and the substr keeps one
        // digit after the point, giving "10.5". Offsets with finer parts are cut rather than
        // rounded, so 0.25 would show as "0.2".
        out += std::to_string(te.offset).substr(0, std::to_string(te.offset).find('.') + 2) + ":";
        if (const auto* n = std::get_if<Note>(&te.element)) {
            out += n->pitch.name_with_octave();
        } else if (const auto* c = std::get_if<Chord>(&te.element)) {
            out += '[';
            for (size_t i = 0; i < c->pitches.size(); ++i)
                out += (i ? " " : "") + c->pitches[i].name_with_octave();
            out += ']';
        } else {
            // Any alternative that is neither Note nor Chord prints as "rest".
            out += "rest";
        }
    }
    return out;
}

TEST(NoteStream, AppendPlacesEachElementAtTheEndOfTheContent)
{
    NoteStream s;
    EXPECT_FALSE(s.has_content());
    EXPECT_EQ(s.end_offset(), 0.0);
    // The C chord takes its default 4.0, so Am starts at 4.0. The 2.0 rest fills 8.0 to 10.0, and
    // the 0.5 note then ends the content at 10.5.
    s.append(chord("C"));
    s.append(chord("Am"));
    s.append(Rest{2.0});
    s.append(note("G4", 0.5));
    EXPECT_EQ(layout(s), "0.0:[C4 E4 G4] 4.0:[A4 C5 E5] 8.0:rest 10.0:G4");
    EXPECT_EQ(s.end_offset(), 10.5);
    EXPECT_TRUE(s.has_content());
}

TEST(NoteStream, AppendFollowsTheLongestSoundingElementNotTheLastOne)
{
    NoteStream s;
    // C4 sounds from 0.0 to 8.0 while the later E4 ends at 2.0. Append must start at the latest
    // end among all elements (8.0), not at the end of the last element.
    s.insert(0.0, note("C4", 8.0));
    s.insert(1.0, note("E4", 1.0));
    s.append(note("G4"));
    EXPECT_EQ(s.elements().back().offset, 8.0);
}

TEST(NoteStream, InsertKeepsOffsetOrderAndPutsTiesAfterEarlierOnes)
{
    NoteStream s;
    s.insert(2.0, note("E4"));
    s.insert(0.0, note("C4"));
    // The three elements at 2.0 must keep the order they were inserted in (E4, G4, B4), even
    // though C4 and the rest are placed before them.
    s.insert(2.0, note("G4"));
    s.insert(1.0, Rest{});
    s.insert(2.0, note("B4"));
    EXPECT_EQ(layout(s), "0.0:C4 1.0:rest 2.0:E4 2.0:G4 2.0:B4");
}

TEST(NoteStream, HasContentCountsRestsButHasNotesDoesNot)
{
    NoteStream s;
    // Tempo and time signature are settings, not elements, so the stream still has no content.
    s.set_tempo(100.0);
    s.set_time_signature({3, 4});
    EXPECT_FALSE(s.has_content());
    s.append(Rest{1.0});
    EXPECT_TRUE(s.has_content());
    EXPECT_FALSE(s.has_notes());
    s.append(note("C4"));
    EXPECT_TRUE(s.has_notes());
    EXPECT_EQ(s.time_signature()->text(), "3/4");
}

TEST(NoteStream, VisitsNotesAndChordsInOrderSkippingRests)
{
    NoteStream s;
    s.append(note("C4"));
    s.append(Rest{});
    s.append(chord("G7"));
    std::string seen;
    s.visit_notes_and_chords(
        [&](double off, const Note& n) { seen += std::to_string(off) + n.pitch.name() + ";"; },
        [&](double off, const Chord& c) {
            seen += std::to_string(off) + "chord" + std::to_string(c.pitches.size()) + ";";
        });
    // The rest is skipped and the G7 chord is reported at 2.0 with four pitches. name() has no
    // octave, so the note prints as "C".
    EXPECT_EQ(seen, "0.000000C;2.000000chord4;");
}

TEST(NoteStream, TransposeMovesEveryNoteAndChordInPlace)
{
    NoteStream s;
    s.append(chord("C"));
    s.append(note("B4"));
    s.append(Rest{});
    // Up two semitones, B4 crosses into the next octave as C#5. Offsets stay the same and the rest
    // is untouched. Transposing by -2 then restores the original spellings.
    s.transpose(2);
    EXPECT_EQ(layout(s), "0.0:[D4 F#4 A4] 4.0:C#5 5.0:rest");
    s.transpose(-2);
    EXPECT_EQ(layout(s), "0.0:[C4 E4 G4] 4.0:B4 5.0:rest");
}

TEST(NoteStream, CopiesAreIndependent)
{
    NoteStream a;
    a.append(chord("C"));
    // b must own its own elements: transposing and appending to b leaves a as it was.
    NoteStream b = a;
    b.transpose(5);
    b.append(note("C4"));
    EXPECT_EQ(layout(a), "0.0:[C4 E4 G4]");
    EXPECT_EQ(layout(b), "0.0:[F4 A4 C5] 4.0:C4");
}

TEST(MergeIntoChords, JoinsNotesThatStartTogether)
{
    NoteStream s;
    s.set_tempo(90.0);
    // The three notes at 0.0 become one chord in insertion order. Its duration is the longest of
    // the three (2.0). At 3.0 the F chord's pitches come first and the lone A5 is added after
    // them.
    s.insert(0.0, note("C4", 1.0));
    s.insert(0.0, note("E4", 2.0));
    s.insert(0.0, note("G4", 1.5));
    s.insert(1.0, note("D4"));
    s.insert(2.0, Rest{});
    s.insert(3.0, chord("F"));
    s.insert(3.0, note("A5"));
    const NoteStream merged = theory::merge_into_chords(s);
    EXPECT_EQ(layout(merged), "0.0:[C4 E4 G4] 1.0:D4 2.0:rest 3.0:[F4 A4 C5 A5]");
    const auto& first = std::get<Chord>(merged.elements()[0].element);
    EXPECT_EQ(first.duration, 2.0);
    EXPECT_EQ(merged.tempo(), 90.0);
    // merge_into_chords returns a new stream: the input still holds all seven elements, and the
    // tempo is carried over.
    EXPECT_EQ(s.elements().size(), 7u);
}

TEST(MergeIntoChords, KeepsALoneChordAndRestsAtAChordsOnset)
{
    NoteStream s;
    // A rest at the same onset is not folded into the chord and stays before it. A chord with
    // nothing beside it keeps its own 2.0 duration.
    s.insert(0.0, Rest{});
    s.insert(0.0, note("C4"));
    s.insert(0.0, note("E4"));
    s.insert(4.0, chord("Dm", 2.0));
    const NoteStream merged = theory::merge_into_chords(s);
    EXPECT_EQ(layout(merged), "0.0:rest 0.0:[C4 E4] 4.0:[D4 F4 A4]");
    EXPECT_EQ(std::get<Chord>(merged.elements()[2].element).duration, 2.0);
}

}  // namespace
