/*
 * Checks how the clip parsers turn a MIDI file or typed text into a ClipInfo with a label, an
 * optional chord name and note names. parse_midi_clip reads a written file and names the notes at
 * its first onset, through the facility or the interval-rule fallback. describe_first_chord does
 * the same for a stream in memory. Files that hold only rests, fail to parse or are read without
 * the facility keep the bare file name as label. parse_chord_text places a chord name's notes in a
 * given octave, and safe_file_name turns characters refused in file names into underscores.
 */
#include "clips_test_support.h"

#include "app/piano/clip_parsing.h"

#include "app/common/availability.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using clips_test::add_notes_at;
using clips_test::write_midi;
using piano::ClipInfo;

// Separator placed between the file name and the chord or note list in labels, written as UTF-8
// bytes.
const std::string DASH = " \xE2\x80\x94 ";

class MidiClipParsing : public ::testing::Test {
protected:
    clips_test::ScopedTempFolder temp;

    ClipInfo parse_written(const QString& name, const theory::NoteStream& stream)
    {
        const QString path = temp.file(name);
        write_midi(path, stream);
        return parse(path);
    }
    static ClipInfo parse(const QString& path)
    {
        // Passes the current HAS_THEORY flag, so a ScopedFlag in a test changes what parsing may
        // use.
        return piano::parse_midi_clip(QFile::encodeName(path).toStdString(), tonvale::HAS_THEORY);
    }
};

TEST_F(MidiClipParsing, SingleNotesAtTheFirstOnsetAreNamedByTheFacility)
{
    theory::NoteStream stream;
    // A leading two-beat rest puts the first onset at 2.0. The later A4 C5 at 3.0 must then be
    // ignored.
    stream.append(theory::Rest{2.0});
    add_notes_at(stream, 2.0, {"C4", "E4", "G4"});
    add_notes_at(stream, 3.0, {"A4", "C5"});
    const ClipInfo info = parse_written("first.mid", stream);
    EXPECT_EQ(info.label, "first.mid" + DASH + "C");
    EXPECT_EQ(info.chord_name, "C");
    EXPECT_EQ(info.note_names, (std::vector<std::string>{"C4", "E4", "G4"}));
}

TEST_F(MidiClipParsing, NotesTheFacilityCannotNameFallBackToTheIntervalRules)
{
    theory::NoteStream stream;
    add_notes_at(stream, 0.0, {"C4", "D4"});
    const ClipInfo info = parse_written("second.mid", stream);
    // The facility stacks C and D in thirds from D (D F A C), so D is the root.
    EXPECT_EQ(info.chord_name, "D C D");
    EXPECT_EQ(info.label, "second.mid" + DASH + "D C D");
    EXPECT_EQ(info.note_names, (std::vector<std::string>{"C4", "D4"}));
}

TEST_F(MidiClipParsing, ChordAtTheFirstOnsetWrittenToAFile)
{
    theory::NoteStream stream;
    // Two chords are appended one after the other, and only the first, D F# A, names the clip.
    stream.append(theory::Chord{clips_test::pitches({"D4", "F#4", "A4"}), 4.0});
    stream.append(theory::Chord{clips_test::pitches({"G4", "B4", "D5"}), 4.0});
    const ClipInfo info = parse_written("chord.mid", stream);
    EXPECT_EQ(info.label, "chord.mid" + DASH + "D");
    EXPECT_EQ(info.chord_name, "D");
    EXPECT_EQ(info.note_names, (std::vector<std::string>{"D4", "F#4", "A4"}));
}

// A stream whose first onset holds a chord element and no single note is named from the first
// chord of the merged stream.
TEST(FirstChord, ChordElementIsNamedFromTheMergedStream)
{
    theory::NoteStream stream;
    stream.insert(0.0, theory::Chord{clips_test::pitches({"A3", "C4", "E4"}), 4.0});
    stream.insert(4.0, theory::Note{clips_test::pitch("B4"), 1.0});
    // Starts from the label x.mid with no chord or notes, and describe_first_chord fills in all
    // three fields.
    ClipInfo info{"x.mid", std::nullopt, {}};
    piano::describe_first_chord(stream, "x.mid", info);
    EXPECT_EQ(info.chord_name, "Am");
    EXPECT_EQ(info.note_names, (std::vector<std::string>{"A3", "C4", "E4"}));
    EXPECT_EQ(info.label, "x.mid" + DASH + "Am");
}

TEST(FirstChord, ChordTheFacilityLeavesUnnamedIsLabelledWithItsNotes)
{
    theory::NoteStream stream;
    stream.insert(0.0, theory::Chord{clips_test::pitches({"C4", "C#4", "D4"}), 1.0});
    ClipInfo info{"x.mid", std::nullopt, {}};
    piano::describe_first_chord(stream, "x.mid", info);
    // An empty string, not nullopt, marks a chord that was found but not named. The label then
    // lists its notes with their octaves.
    EXPECT_EQ(info.chord_name, "");
    EXPECT_EQ(info.label, "x.mid" + DASH + "C4 C#4 D4");
}

TEST_F(MidiClipParsing, OnlyRestsKeepTheBareFileName)
{
    theory::NoteStream stream;
    stream.append(theory::Rest{4.0});
    const ClipInfo info = parse_written("rests.mid", stream);
    EXPECT_EQ(info.label, "rests.mid");
    EXPECT_EQ(info.chord_name, std::nullopt);
    EXPECT_TRUE(info.note_names.empty());
}

TEST_F(MidiClipParsing, FileThatFailsToParseKeepsTheBareFileName)
{
    const QString path = temp.file("broken.mid");
    // Eleven bytes that cannot be read as a MIDI file.
    clips_test::write_bytes(path, QByteArray("MThd\x00\x00\x00\x06\x00\x01\x00", 11));
    const ClipInfo info = parse(path);
    EXPECT_EQ(info.label, "broken.mid");
    EXPECT_EQ(info.chord_name, std::nullopt);
    EXPECT_TRUE(info.note_names.empty());
    // A file that does not exist also keeps its bare name.
    EXPECT_EQ(parse(temp.file("missing.mid")).label, "missing.mid");
}

TEST_F(MidiClipParsing, WithoutTheFacilityOnlyTheFileName)
{
    theory::NoteStream stream;
    add_notes_at(stream, 0.0, {"C4", "E4", "G4"});
    const QString path = temp.file("plain.mid");
    write_midi(path, stream);
    tonvale::ScopedFlag no_theory(tonvale::HAS_THEORY, false);
    const ClipInfo info = parse(path);
    EXPECT_EQ(info.label, "plain.mid");
    EXPECT_EQ(info.chord_name, std::nullopt);
    EXPECT_TRUE(info.note_names.empty());
}

TEST(ChordText, ParsedInTheChordOctave)
{
    struct Row {
        std::string text;
        int octave;
        bool has_theory;
        std::string label;
        std::optional<std::string> chord;
        std::vector<std::string> notes;
    };
    // The G row shows that notes stay in one octave even when D4 falls below B4. Blank and unknown
    // text keep the text itself as label, spaces included. Without the facility, even Dm gets no
    // chord.
    const std::vector<Row> rows = {
        {" Dm ", 4, true, "Dm" + DASH + "D4 F4 A4", "Dm", {"D4", "F4", "A4"}},
        {"G", 4, true, "G" + DASH + "G4 B4 D4", "G", {"G4", "B4", "D4"}},
        {"Dm", 2, true, "Dm" + DASH + "D2 F2 A2", "Dm", {"D2", "F2", "A2"}},
        {"hello", 4, true, "hello", std::nullopt, {}},
        {"   ", 4, true, "   ", std::nullopt, {}},
        {"Dm", 4, false, "Dm", std::nullopt, {}},
    };
    for (const Row& row : rows) {
        const ClipInfo info = piano::parse_chord_text(row.text, row.octave, row.has_theory);
        EXPECT_EQ(info.label, row.label) << row.text;
        EXPECT_EQ(info.chord_name, row.chord) << row.text;
        EXPECT_EQ(info.note_names, row.notes) << row.text;
    }
}

TEST(SafeFileName, EveryRefusedCharacterBecomesAnUnderscore)
{
    EXPECT_EQ(piano::safe_file_name("C/E"), "C_E");
    EXPECT_EQ(piano::safe_file_name("C\\E"), "C_E");
    // Each slash is replaced on its own, so a doubled slash gives two underscores, while dots
    // stay: ../..//x becomes .._..__x.
    EXPECT_EQ(piano::safe_file_name("../..//x"), ".._..__x");
    EXPECT_EQ(piano::safe_file_name("a:b*c?d\"e<f>g|h\ni"), "a_b_c_d_e_f_g_h_i");
    // Letters, #, spaces and non-ASCII bytes pass through unchanged.
    EXPECT_EQ(piano::safe_file_name("C#m7b5 \xC3\xB8"), "C#m7b5 \xC3\xB8");
}

}  // namespace
