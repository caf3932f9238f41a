/*
 * Tests arpeggio building against reference JSON and against hand-made cases. The helpers turn
 * JSON chords into builder input: null stands for an unparsable chord, and each pitch is a name
 * paired with its MIDI number. Settings are read the same way. The built NoteStream is flattened
 * into offset, length, MIDI number and name for each note. Each test seeds its own std::mt19937,
 * so the Random pattern gives the same order on every run. The cases cover build_arp_stream,
 * arp_step_lines, subdiv_to_qlen, parse_bpm_text, arp_step_line and the pattern orders of
 * arrange_arp_pitches.
 */
#include "app/main_window/arp_builder.h"
#include "core/music/pitch.h"
#include "sets_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tonvale;
using tonvale::test::read_json;

namespace {

// One built note, flattened. offset and length are in quarter notes, as the stream counts them.
// midi and name are both kept so that spelling and pitch are checked separately.
struct FlatNote {
    double offset;
    double length;
    int midi;
    std::string name;
};

std::vector<FlatNote> flat_notes(const theory::NoteStream& stream)
{
    std::vector<FlatNote> notes;
    stream.visit_notes_and_chords(
        [&](double offset, const theory::Note& n) {
            notes.push_back({offset, n.duration, n.pitch.midi(), n.pitch.name_with_octave()});
        },
        [&](double, const theory::Chord&) { ADD_FAILURE() << "arpeggio holds a chord"; });
    return notes;
}

std::vector<std::optional<theory::Chord>> chords_from_json(const nlohmann::json& chords)
{
    std::vector<std::optional<theory::Chord>> out;
    for (const auto& chord : chords) {
        // A null entry keeps its place as nullopt, so chord positions match those in the
        // reference.
        if (chord.is_null()) {
            out.emplace_back(std::nullopt);
            continue;
        }
        theory::Chord parsed;
        for (const auto& pitch : chord) {
            parsed.pitches.push_back(theory::parse_pitch(pitch[0].get<std::string>()));
            // Each pitch name is checked against its MIDI number as it is read. A parse
            // disagreement then shows here, not as a wrong note later.
            EXPECT_EQ(parsed.pitches.back().midi(), pitch[1].get<int>());
        }
        out.emplace_back(parsed);
    }
    return out;
}

ArpSettings settings_from_json(const nlohmann::json& c)
{
    ArpSettings s;
    s.pattern = QString::fromStdString(c["pattern"].get<std::string>());
    s.subdivision = QString::fromStdString(c["subdivision"].get<std::string>());
    s.gate = c["gate"].get<int>();
    s.swing = c["swing"].get<int>();
    s.octaves = c["octaves"].get<int>();
    return s;
}

theory::Chord chord_of(std::initializer_list<const char*> names)
{
    theory::Chord chord;
    for (const char* name : names)
        chord.pitches.push_back(theory::parse_pitch(name));
    return chord;
}

std::vector<std::string> names_of(const std::vector<theory::Pitch>& pitches)
{
    std::vector<std::string> names;
    for (const auto& p : pitches)
        names.push_back(p.name_with_octave());
    return names;
}

}  // namespace

// Offsets, lengths, pitches and list lines of every reference case: rounding
// of 0.125/0.375/0.625, swing per chord, the gate floor, UpDown over two
// octaves, one- and two-pitch chords, unparsable chords, the 256-line cap.
TEST(ArpBuilder, MatchesReferencePreviewCases)
{
    const auto cases = read_json("arp_preview.json")["preview_cases"];
    // Requiring at least 16 cases guards against a reference file that has lost cases.
    ASSERT_GE(cases.size(), 16u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c["id"].get<std::string>());
        // A fresh seed for each case keeps its Random order independent of the cases run before
        // it.
        std::mt19937 rng(1);
        const theory::NoteStream stream =
            build_arp_stream(chords_from_json(c["chords"]), settings_from_json(c), rng);

        const std::vector<FlatNote> notes = flat_notes(stream);
        ASSERT_EQ(notes.size(), c["notes"].size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto& want = c["notes"][i];
            EXPECT_NEAR(notes[i].offset, want[0].get<double>(), 1e-9) << "note " << i;
            EXPECT_NEAR(notes[i].length, want[1].get<double>(), 1e-9) << "note " << i;
            EXPECT_EQ(notes[i].midi, want[2].get<int>()) << "note " << i;
            EXPECT_EQ(notes[i].name, want[3].get<std::string>()) << "note " << i;
        }

        QStringList want_lines;
        for (const auto& line : c["lines"])
            want_lines << QString::fromStdString(line.get<std::string>());
        // When nothing is built, the reference holds only the placeholder line. arp_step_lines is
        // compared only when there are notes.
        if (notes.empty())
            EXPECT_EQ(want_lines, QStringList{"(No notes generated)"});
        else
            EXPECT_EQ(arp_step_lines(stream), want_lines);
    }
}

TEST(ArpBuilder, StreamCarriesTempoAndFourFour)
{
    std::mt19937 rng(1);
    ArpSettings s;
    s.bpm = 96;
    // A single-pitch chord with default settings apart from the tempo. The tempo and the time
    // signature must still be set on the stream.
    const theory::NoteStream stream = build_arp_stream({chord_of({"C4"})}, s, rng);
    ASSERT_TRUE(stream.tempo().has_value());
    EXPECT_EQ(*stream.tempo(), 96.0);
    ASSERT_TRUE(stream.time_signature().has_value());
    EXPECT_EQ(stream.time_signature()->text(), "4/4");
}

TEST(ArpBuilder, SubdivisionTable)
{
    const auto table = read_json("arp_preview.json")["subdivision_table"];
    for (const auto& [text, qlen] : table.items())
        EXPECT_EQ(subdiv_to_qlen(QString::fromStdString(text)), qlen.get<double>()) << text;
    // Text missing from the table, the empty string included, falls back to 0.5, an eighth note.
    EXPECT_EQ(subdiv_to_qlen("1/12"), 0.5);
    EXPECT_EQ(subdiv_to_qlen(""), 0.5);
}

TEST(ArpBuilder, BpmTextRules)
{
    const auto reference = read_json("arp_preview.json");
    for (const auto& c : reference["bpm_text_cases"]) {
        const QString text = QString::fromStdString(c["text"].get<std::string>());
        SCOPED_TRACE(text.toStdString());
        if (c["bpm"].is_null())
            EXPECT_EQ(parse_bpm_text(text), std::nullopt);
        else
            EXPECT_EQ(parse_bpm_text(text), c["bpm"].get<int>());
    }
    // Surrounding whitespace is trimmed. An inner space, a hex prefix and a value too large for an
    // int are each rejected with nullopt.
    EXPECT_EQ(parse_bpm_text("\t120\n"), 120);
    EXPECT_EQ(parse_bpm_text("1 20"), std::nullopt);
    EXPECT_EQ(parse_bpm_text("0x10"), std::nullopt);
    EXPECT_EQ(parse_bpm_text("99999999999"), std::nullopt);
}

TEST(ArpBuilder, StepLineFormat)
{
    // The step number is right-aligned to three characters and the offset has two decimals. The
    // examples show ties going to the even digit: 0.125 gives 0.12, 0.375 gives 0.38 and 1.625
    // gives 1.62.
    EXPECT_EQ(arp_step_line(1, 0.0, "C4"), "  1 | Off: 0.00 | Note: C4");
    EXPECT_EQ(arp_step_line(42, 0.125, "C#5"), " 42 | Off: 0.12 | Note: C#5");
    EXPECT_EQ(arp_step_line(256, 0.375, "Bb3"), "256 | Off: 0.38 | Note: Bb3");
    EXPECT_EQ(arp_step_line(7, 1.625, "E4"), "  7 | Off: 1.62 | Note: E4");
}

TEST(ArpBuilder, PatternOrders)
{
    struct Case {
        const char* pattern;
        int octaves;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"Up", 1, {"C4", "E4", "G4"}},
        {"Down", 2, {"G5", "E5", "C5", "G4", "E4", "C4"}},
        {"UpDown", 1, {"C4", "E4", "G4", "E4"}},
        {"UpDown", 2, {"C4", "E4", "G4", "C5", "E5", "G5", "E5", "C5", "G4", "E4"}},
        {"Sideways", 2, {"G4", "C4", "E4", "G5", "C5", "E5"}},
    };
    // The pitches are given out of order, so the sorting done by Up, Down and UpDown is visible.
    // Sideways keeps the given order, G C E, in each octave.
    const theory::Chord g_c_e = chord_of({"G4", "C4", "E4"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " x" + std::to_string(c.octaves));
        std::mt19937 rng(1);
        // For UpDown over 2 octaves, the climb C4…G5 is followed by a descent that repeats neither
        // the top G5 nor the bottom C4. That gives 6 + 4 = 10 notes.
        EXPECT_EQ(names_of(arrange_arp_pitches(g_c_e.pitches, c.octaves, c.pattern, rng)), c.want);
    }
}

TEST(ArpBuilder, UpDownOfOneAndTwoPitches)
{
    std::mt19937 rng(1);
    // With one pitch there is no way down, so UpDown gives a single note. With two pitches the
    // descent drops both ends and adds nothing, so the result is C4 E4.
    EXPECT_EQ(names_of(arrange_arp_pitches(chord_of({"C4"}).pitches, 1, "UpDown", rng)),
              (std::vector<std::string>{"C4"}));
    EXPECT_EQ(names_of(arrange_arp_pitches(chord_of({"E4", "C4"}).pitches, 1, "UpDown", rng)),
              (std::vector<std::string>{"C4", "E4"}));
}

TEST(ArpBuilder, RandomIsAPermutationOfTheExpandedPitches)
{
    const theory::Chord chord = chord_of({"C4", "E4", "G4", "B4"});
    std::mt19937 rng(7);
    std::vector<int> seen_first;
    for (int draw = 0; draw < 40; ++draw) {
        const auto arranged = arrange_arp_pitches(chord.pitches, 3, "Random", rng);
        std::vector<int> midi;
        for (const auto& p : arranged)
            midi.push_back(p.midi());
        seen_first.push_back(midi.front());
        std::sort(midi.begin(), midi.end());
        // Four pitches over 3 octaves give 12 numbers, each octave 12 above the last: 60 64 67 71,
        // then 72 76 79 83, then 84 88 91 95. Every draw must be a reordering of exactly these.
        EXPECT_EQ(midi, (std::vector<int>{60, 64, 67, 71, 72, 76, 79, 83, 84, 88, 91, 95}));
    }
    std::sort(seen_first.begin(), seen_first.end());
    seen_first.erase(std::unique(seen_first.begin(), seen_first.end()), seen_first.end());
    // Over 40 draws, more than three distinct first pitches show that the shuffle varies where it
    // starts.
    EXPECT_GT(seen_first.size(), 3u);
}
