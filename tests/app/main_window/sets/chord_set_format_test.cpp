/*
 * Checks the chord-set file format without any window. serialize_chord_sets must match reference
 * files byte for byte with both line endings, and parse_chord_sets must read reference bytes back.
 * Wrong shapes must raise ChordSetError with a message naming the fault, and a repeated name keeps
 * its later value at its first position. sorted_set_names ordering and the put_set, remove_set and
 * find_set helpers are checked too. Most cases come from chordsets.json through read_json, and two
 * helpers turn its arrays into ChordSetMap and QStringList values.
 */
#include "app/main_window/chord_set_store.h"
#include "sets_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace tonvale;
using tonvale::test::data_path;
using tonvale::test::read_bytes;
using tonvale::test::read_json;

namespace {

// Each entry is a two-element array, name then chord list. Entries are appended in JSON order,
// because the comparisons below depend on order.
ChordSetMap sets_from_json(const nlohmann::json& sets)
{
    ChordSetMap map;
    for (const auto& entry : sets) {
        QStringList chords;
        for (const auto& chord : entry[1])
            chords.append(QString::fromStdString(chord.get<std::string>()));
        map.emplace_back(QString::fromStdString(entry[0].get<std::string>()), chords);
    }
    return map;
}

// A non-string element makes get<std::string> throw nlohmann's type error, which fails the calling
// test.
QStringList names_from_json(const nlohmann::json& names)
{
    QStringList out;
    for (const auto& name : names)
        out.append(QString::fromStdString(name.get<std::string>()));
    return out;
}

}  // namespace

// Übung, quote and backslash, emoji surrogate pair, empty map, empty set and
// the rest of the reference files, byte for byte with both line endings.
TEST(ChordSetFormat, WritesReferenceBytes)
{
    const auto cases = read_json("chordsets.json")["write_cases"];
    // Requiring at least nine cases stops a missing or truncated "write_cases" key from letting
    // the loop pass with nothing checked.
    ASSERT_GE(cases.size(), 9u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c["id"].get<std::string>());
        const ChordSetMap sets = sets_from_json(c["sets"]);
        const QString lf = QString::fromStdString(c["file_lf"].get<std::string>());
        const QString crlf = QString::fromStdString(c["file_crlf"].get<std::string>());
        EXPECT_EQ(serialize_chord_sets(sets, "\n"), read_bytes(data_path(lf)));
        EXPECT_EQ(serialize_chord_sets(sets, "\r\n"), read_bytes(data_path(crlf)));
        // Only the LF file is parsed back; the CRLF file is checked only as writer output.
        EXPECT_EQ(parse_chord_sets(read_bytes(data_path(lf))), sets);
    }
}

TEST(ChordSetFormat, PlatformLineEndingIsLfHere)
{
    // With no line-ending argument, serialize_chord_sets is compared against the LF reference,
    // which holds only because native_line_ending() is "\n" on this platform.
    EXPECT_EQ(native_line_ending(), QByteArray("\n"));
    const ChordSetMap sets{{"Verse", {"C", "G"}}, {"Tag", {"Am"}}};
    EXPECT_EQ(serialize_chord_sets(sets), read_bytes(data_path("chordsets/verse_tag.lf.json")));
}

TEST(ChordSetFormat, ReadsReferenceCases)
{
    const auto reference = read_json("chordsets.json");
    for (const auto& c : reference["read_cases"]) {
        SCOPED_TRACE(c["id"].get<std::string>());
        // Inputs are stored as hex so that bytes JSON text cannot carry raw still reach the parser
        // unchanged.
        const QByteArray bytes =
            QByteArray::fromHex(QByteArray::fromStdString(c["bytes_hex"].get<std::string>()));
        // A string "result" marks an input that must fail; its text is not compared with the error
        // message.
        if (c["result"].is_string()) {
            EXPECT_THROW(parse_chord_sets(bytes), ChordSetError);
        } else {
            EXPECT_EQ(parse_chord_sets(bytes), sets_from_json(c["result"]));
        }
    }
}

TEST(ChordSetFormat, RepeatedNameKeepsLaterValueAtFirstPosition)
{
    // "A" appears twice; its later value ["E", "F"] takes A's first slot, so the order stays A, B,
    // C, and the empty set "C" is kept.
    const ChordSetMap sets =
        parse_chord_sets(R"({"A": ["C"], "B": ["D"], "A": ["E", "F"], "C": []})");
    const ChordSetMap expected{{"A", {"E", "F"}}, {"B", {"D"}}, {"C", {}}};
    EXPECT_EQ(sets, expected);
}

TEST(ChordSetFormat, RepeatedNameReplacesAWrongEarlierValue)
{
    // "A": 1 alone would be a wrong-shape error, but only the last value of a repeated name is
    // checked.
    EXPECT_EQ(parse_chord_sets(R"({"A": 1, "B": ["D"], "A": ["C", "G"]})"),
              (ChordSetMap{{"A", {"C", "G"}}, {"B", {"D"}}}));
}

// Qt's plain UTF-8 decoding drops a leading U+FEFF: "\ufeffVerse" became "Verse", two sets
// of one name, and the next save lost one of them.
TEST(ChordSetFormat, LeadingByteOrderMarkCharacterInANameIsKept)
{
    const QString bom(QChar(0xFEFF));
    const ChordSetMap sets =
        parse_chord_sets(R"({"\ufeffVerse": ["\ufeffC"], "Verse": ["D"], "\ufeff": [], "": []})");
    const ChordSetMap expected{{bom + "Verse", {bom + "C"}}, {"Verse", {"D"}}, {bom, {}}, {"", {}}};
    EXPECT_EQ(sets, expected);
    // The round trip shows the writer also keeps the leading U+FEFF, so a save does not merge the
    // two Verse sets.
    EXPECT_EQ(parse_chord_sets(serialize_chord_sets(sets)), expected);
}

TEST(ChordSetFormat, WrongShapeIsAnErrorSayingWhatIsWrong)
{
    struct Case {
        const char* bytes;
        const char* says;
    };
    // Each case gives a substring that the error text must contain, not the full message.
    const Case cases[] = {
        {"[]", "found array"},
        {"3", "found number"},
        {"null", "found null"},
        {"\"Verse\"", "found string"},
        {R"({"Verse": "C G"})", "set \"Verse\" is string"},
        {R"({"Verse": 3})", "set \"Verse\" is number"},
        {R"({"Verse": {"C": 1}})", "set \"Verse\" is object"},
        {R"({"Verse": ["C", 1]})", "set \"Verse\" holds number"},
        {R"({"Verse": [["C"]]})", "set \"Verse\" holds array"},
        {R"({"Verse": [null]})", "set \"Verse\" holds null"},
        {"", "parse error"},
        {"{\"A\": [\"C\"]", "parse error"},
        // A syntax error anywhere wins over a set of the wrong type before it.
        {R"({"Verse": 3, "Tag": [)", "parse error"},
        // The first wrong set in the file is named.
        {R"({"A": ["C"], "B": 1, "C": true})", "set \"B\" is number"},
        // A repeated name counts with its last value only.
        {R"({"A": ["C"], "A": {}})", "set \"A\" is object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A try/catch is used instead of EXPECT_THROW so the message can be inspected; any other
        // exception type escapes and fails the test.
        try {
            parse_chord_sets(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const ChordSetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(ChordSetFormat, ByteOrderMarkIsRefused)
{
    EXPECT_THROW(parse_chord_sets("\xEF\xBB\xBF{}"), ChordSetError);
    // Leading spaces and a trailing newline are accepted, so the refusal is of the BOM bytes
    // alone.
    EXPECT_EQ(parse_chord_sets(" {}\n"), ChordSetMap{});
}

// Full case folding, code point order, stable; no numeric order ("10" < "9").
TEST(ChordSetFormat, ComboOrderFollowsReferenceSortCases)
{
    const auto reference = read_json("chordsets.json");
    for (const auto& c : reference["sort_cases"]) {
        ChordSetMap sets;
        for (const QString& name : names_from_json(c["names"]))
            sets.emplace_back(name, QStringList{});
        SCOPED_TRACE(names_from_json(c["names"]).join(", ").toStdString());
        EXPECT_EQ(sorted_set_names(sets), names_from_json(c["sorted"]));
    }
}

TEST(ChordSetFormat, CodePointOrderAboveTheBasicPlane)
{
    // Folded U+FF41 comes before U+1F3B9; UTF-16 unit order (D83C…) would swap them.
    const ChordSetMap sets{{QString::fromUtf8("🎹"), {}}, {QString::fromUtf8("Ａ"), {}}};
    EXPECT_EQ(sorted_set_names(sets),
              (QStringList{QString::fromUtf8("Ａ"), QString::fromUtf8("🎹")}));
}

TEST(ChordSetFormat, PutKeepsPlaceAndRemoveDeletes)
{
    ChordSetMap sets{{"Verse", {"C"}}, {"Tag", {"Am"}}};
    put_set(sets, "Verse", {"F", "G"});
    put_set(sets, "Bridge", {"Dm"});
    const ChordSetMap expected{{"Verse", {"F", "G"}}, {"Tag", {"Am"}}, {"Bridge", {"Dm"}}};
    EXPECT_EQ(sets, expected);
    EXPECT_TRUE(remove_set(sets, "Tag"));
    // Names match case-sensitively: "tag" finds nothing and returns false, and "verse" is not
    // found either.
    EXPECT_FALSE(remove_set(sets, "tag"));
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(find_set(sets, "verse"), nullptr);
    ASSERT_NE(find_set(sets, "Verse"), nullptr);
}
