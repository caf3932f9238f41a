/*
 * Checks how a key, given as a sharp-spelled tonic and a minor flag, is written in standard,
 * Camelot and Open Key notation, both as display text and as tag text, against a fixed table of
 * all 24 keys. Further tests check that each mode's wheel numbers cover 1 to 12 exactly once, that
 * unknown tonics give empty text, and that notation names are matched exactly.
 */
#include "core/music/key_notation.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Each row is one key. tag is the standard tag text, which adds "m" for minor, while Camelot and
// Open Key tags equal their display text.
struct WheelCase {
    const char* tonic;
    bool minor;
    const char* camelot;
    const char* open_key;
    const char* tag;  // standard notation in a tag
};

// The published Camelot and Open Key wheels, written out rather than derived.
constexpr WheelCase WHEEL[] = {
    {"C", false, "8B", "1d", "C"},    {"C#", false, "3B", "8d", "C#"},
    {"D", false, "10B", "3d", "D"},   {"D#", false, "5B", "10d", "D#"},
    {"E", false, "12B", "5d", "E"},   {"F", false, "7B", "12d", "F"},
    {"F#", false, "2B", "7d", "F#"},  {"G", false, "9B", "2d", "G"},
    {"G#", false, "4B", "9d", "G#"},  {"A", false, "11B", "4d", "A"},
    {"A#", false, "6B", "11d", "A#"}, {"B", false, "1B", "6d", "B"},
    {"C", true, "5A", "10m", "Cm"},   {"C#", true, "12A", "5m", "C#m"},
    {"D", true, "7A", "12m", "Dm"},   {"D#", true, "2A", "7m", "D#m"},
    {"E", true, "9A", "2m", "Em"},    {"F", true, "4A", "9m", "Fm"},
    {"F#", true, "11A", "4m", "F#m"}, {"G", true, "6A", "11m", "Gm"},
    {"G#", true, "1A", "6m", "G#m"},  {"A", true, "8A", "1m", "Am"},
    {"A#", true, "3A", "8m", "A#m"},  {"B", true, "10A", "3m", "Bm"},
};

class KeyNotationWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(KeyNotationWheel, WritesEachKeyInEveryNotation)
{
    const WheelCase& c = GetParam();
    using theory::KeyNotation;
    // The standard display text is the bare tonic even for minor keys; only the tag form carries
    // the "m".
    EXPECT_EQ(theory::key_in_notation(c.tonic, c.minor, KeyNotation::Standard), c.tonic);
    EXPECT_EQ(theory::key_in_notation(c.tonic, c.minor, KeyNotation::Camelot), c.camelot);
    EXPECT_EQ(theory::key_in_notation(c.tonic, c.minor, KeyNotation::OpenKey), c.open_key);
    EXPECT_EQ(theory::key_tag_text(c.tonic, c.minor, KeyNotation::Standard), c.tag);
    EXPECT_EQ(theory::key_tag_text(c.tonic, c.minor, KeyNotation::Camelot), c.camelot);
    EXPECT_EQ(theory::key_tag_text(c.tonic, c.minor, KeyNotation::OpenKey), c.open_key);
}

INSTANTIATE_TEST_SUITE_P(AllKeys, KeyNotationWheel, ::testing::ValuesIn(WHEEL));

TEST(KeyNotation, EveryWheelPositionIsUsedOncePerMode)
{
    for (bool minor : {false, true}) {
        // The size is 13 so that the numbers 1 to 12 index the array directly, and .at throws on
        // anything above 12, turning it into a failure.
        std::array<int, 13> camelot_uses{}, open_key_uses{};
        for (int pc = 0; pc < 12; ++pc) {
            ++camelot_uses.at(theory::camelot_number(pc, minor));
            ++open_key_uses.at(theory::open_key_number(pc, minor));
        }
        // Twelve pitch classes landing once each on twelve slots means no wheel position is shared
        // or skipped.
        for (int n = 1; n <= 12; ++n) {
            EXPECT_EQ(camelot_uses[n], 1) << n;
            EXPECT_EQ(open_key_uses[n], 1) << n;
        }
    }
}

TEST(KeyNotation, UnknownTonicGivesEmptyText)
{
    for (auto notation : {theory::KeyNotation::Standard, theory::KeyNotation::Camelot,
                          theory::KeyNotation::OpenKey}) {
        // Only sharp spellings are known, so Bb gives empty text even though it names the same key
        // as A#. The empty tonic and the letter H give empty text as well.
        EXPECT_EQ(theory::key_in_notation("Bb", false, notation), "");
        EXPECT_EQ(theory::key_in_notation("", true, notation), "");
        EXPECT_EQ(theory::key_tag_text("H", true, notation), "");
    }
}

TEST(KeyNotation, ParsesNotationNames)
{
    EXPECT_EQ(theory::key_notation_from_name("standard"), theory::KeyNotation::Standard);
    EXPECT_EQ(theory::key_notation_from_name("camelot"), theory::KeyNotation::Camelot);
    EXPECT_EQ(theory::key_notation_from_name("openkey"), theory::KeyNotation::OpenKey);
    // Matching is case-sensitive and exact, so "Camelot" and the empty name give no notation.
    EXPECT_FALSE(theory::key_notation_from_name("Camelot"));
    EXPECT_FALSE(theory::key_notation_from_name(""));
}

}  // namespace
