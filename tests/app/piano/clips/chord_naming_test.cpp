/*
 * Checks infer_chord_name_from_pitches, which turns a set of pitches and a root-finding callback
 * into an optional chord name. Most cases come from chord_naming.json, where each row holds the
 * pitches, the root the reference facility found (or null) and the expected name. root_given
 * replays that root, so the interval rules are tested apart from root finding. Other tests cover
 * the half-diminished symbol, the fallback root when the finder throws or returns an unreadable
 * pitch, and the form that finds its own root.
 */
#include "clips_test_support.h"

#include "app/piano/chord_naming.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using clips_test::pitches;
using piano::infer_chord_name_from_pitches;

struct NamingCase {
    std::string source;
    std::vector<std::string> pitch_names;
    std::optional<std::string> root_name;  // none: the facility found no root
    // Absent when no name is expected for the set.
    std::optional<std::string> expected;
};

std::vector<NamingCase> load_cases()
{
    // Throws instead of returning an empty list, so a missing data file stops the test with a
    // plain message.
    std::ifstream in(clips_test::data_dir() + "/chord_naming.json");
    if (!in)
        throw std::runtime_error("missing chord_naming.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    std::vector<NamingCase> cases;
    for (const auto& c : doc.at("cases")) {
        NamingCase nc;
        nc.source = c.at("source").get<std::string>();
        nc.pitch_names = c.at("pitches").get<std::vector<std::string>>();
        // root_name is read only when root_pc is not null. Otherwise it stays empty, and
        // root_given turns that into a finder that throws.
        if (!c.at("root_pc").is_null())
            nc.root_name = c.at("root_name").get<std::string>();
        if (!c.at("expected").is_null())
            nc.expected = c.at("expected").get<std::string>();
        cases.push_back(std::move(nc));
    }
    return cases;
}

std::vector<theory::Pitch> parse_all(const std::vector<std::string>& names)
{
    std::vector<theory::Pitch> result;
    for (const std::string& name : names)
        result.push_back(theory::parse_pitch(name));
    return result;
}

// Answers with the given root, or fails like a facility that cannot find one.
piano::RootFinder root_given(const std::optional<std::string>& root_name)
{
    // Captures the optional by value, so the finder stays valid after the caller's argument is
    // gone.
    return [root_name](const std::vector<theory::Pitch>&) -> theory::Pitch {
        if (!root_name)
            throw theory::TheoryError("no root");
        return theory::parse_pitch(*root_name);
    };
}

std::string describe(const NamingCase& c)
{
    std::string text = c.source + ":";
    for (const std::string& n : c.pitch_names)
        text += " " + n;
    // Builds a label such as "worked_table: C4 E4 G4 root C"; a row whose finder throws ends in
    // "root (fails)".
    return text + " root " + c.root_name.value_or("(fails)");
}

// Every worked row with root C, the edge cases and 200 generated sets, each with the root the
// reference facility found (or its failure), so only the interval rules are under test.
TEST(ChordNaming, ReferenceTableWithItsRoots)
{
    const std::vector<NamingCase> cases = load_cases();
    int worked = 0;
    for (const NamingCase& c : cases) {
        worked += c.source == "worked_table" ? 1 : 0;
        EXPECT_EQ(infer_chord_name_from_pitches(parse_all(c.pitch_names), root_given(c.root_name)),
                  c.expected)
            << describe(c);
    }
    // Requires exactly 39 rows from the worked table and more than 240 rows in total, so a
    // truncated or partly loaded data file fails.
    EXPECT_EQ(worked, 39);
    EXPECT_GT(cases.size(), 240u);
}

TEST(ChordNaming, HalfDiminishedUsesTheOSlashCharacter)
{
    EXPECT_EQ(infer_chord_name_from_pitches(pitches({"C4", "D#4", "F#4", "A#4"}), root_given("C")),
              "C\xC3\xB8"
              "7");
}

TEST(ChordNaming, RootFallbackIsTheSmallestPitchClassNotTheLowestNote)
{
    // A3 sounds lowest, but C (pitch class 0) is the smallest class: {0, 4, 9}.
    EXPECT_EQ(infer_chord_name_from_pitches(pitches({"A3", "C4", "E4"}), root_given(std::nullopt)),
              "C(no5)");
    // The same three notes with A given as root read as Am, so the root alone changes the name.
    EXPECT_EQ(infer_chord_name_from_pitches(pitches({"A3", "C4", "E4"}), root_given("A")), "Am");
}

TEST(ChordNaming, RootFinderGivingAnUnreadableNameFallsBack)
{
    const piano::RootFinder odd = [](const std::vector<theory::Pitch>&) {
        // A pitch with accidental 7 gives a name that cannot be read. The expected result matches
        // the throwing-finder case, so such a root is handled as no root at all.
        theory::Pitch p;
        p.accidental = 7;
        return p;
    };
    EXPECT_EQ(infer_chord_name_from_pitches(pitches({"A3", "C4", "E4"}), odd), "C(no5)");
}

// The panel's own root finding through the music-theory facility.
TEST(ChordNaming, WithTheFacilitysRoot)
{
    struct Row {
        std::vector<const char*> notes;
        std::optional<std::string> expected;
    };
    // An empty set gives no name. Sets with no recognised chord fall back to the root followed by
    // each note's name, repeats included: {C4} gives "C C" and {C4, C5} gives "C C C".
    const std::vector<Row> rows = {
        {{}, std::nullopt},
        {{"C4", "E4", "G4"}, "C"},
        {{"C3", "C4", "E4", "G4", "G5"}, "C"},
        {{"E4", "G4", "C5"}, "C"},
        {{"A3", "C4", "E4"}, "Am"},
        {{"D4", "F#4", "A4", "C5"}, "D7"},
        {{"B3", "D4", "F4", "A4"},
         "B\xC3\xB8"
         "7"},
        {{"C4"}, "C C"},
        {{"C4", "C5"}, "C C C"},
    };
    for (const Row& row : rows) {
        std::vector<theory::Pitch> ps;
        for (const char* n : row.notes)
            ps.push_back(theory::parse_pitch(n));
        // Called without a finder, so the panel's own root finding is used. The failure label is
        // the first note, or "(empty)" for the empty row.
        EXPECT_EQ(infer_chord_name_from_pitches(ps), row.expected)
            << (row.notes.empty() ? "(empty)" : row.notes.front());
    }
}

}  // namespace
