/*
 * Tests scale_degree_triad, which gives the root and quality of the triad on degrees 1 to 7 of a
 * major or natural minor scale built on a tonic. chord_name turns that result into a chord symbol
 * by respelling the root with the fewest accidentals and adding a quality suffix. The JSON-driven
 * test is compiled only when TONVALE_HAVE_JSON is defined, and it compares all 24 keys against a
 * data file.
 */
#include "core/music/errors.h"
#include "core/music/pitch.h"
#include "core/music/scale.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifdef TONVALE_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

using theory::Mode;

namespace {

std::string suffix_for(const std::string& quality)
{
    if (quality == "major")
        return "";
    if (quality == "minor")
        return "m";
    if (quality == "diminished")
        return "dim";
    if (quality == "augmented")
        return "aug";
    // Any other quality string is used as its own suffix.
    return quality;
}

std::string chord_name(const std::string& tonic, Mode mode, int degree)
{
    const auto triad = theory::scale_degree_triad(theory::parse_pitch(tonic), mode, degree);
    // Respelling makes, for example, the B# degree of A# major read as C.
    return theory::respell_simplest(triad.root).name() + suffix_for(triad.quality);
}

#ifdef TONVALE_HAVE_JSON
TEST(ScaleDegreeTriad, GivesTheDiatonicChordsOfAll24Keys)
{
    std::ifstream in(std::string(TONVALE_THEORY_TEST_DATA) + "/diatonic_chords.json");
    ASSERT_TRUE(in) << "missing diatonic_chords.json";
    const auto data = nlohmann::json::parse(in);
    int keys = 0;
    for (const auto& key : data.at("diatonic")) {
        const std::string tonic = key.at("key");
        // Any mode text other than "Major" is treated as natural minor.
        const Mode mode = key.at("mode") == "Major" ? Mode::Major : Mode::NaturalMinor;
        for (int degree = 1; degree <= 7; ++degree)
            EXPECT_EQ(chord_name(tonic, mode, degree),
                      key.at("chords").at(static_cast<size_t>(degree - 1)))
                << tonic << " " << key.at("mode") << " degree " << degree;
        ++keys;
    }
    // Requiring exactly 24 entries makes a data file with missing keys fail instead of passing on
    // fewer checks.
    EXPECT_EQ(keys, 24);
}
#endif

TEST(ScaleDegreeTriad, SpellsTheScaleOneLetterPerDegree)
{
    // Before respelling, each degree takes the next letter, so A# major needs double sharps such
    // as C## and F##. Because the tonic has no octave, the roots have none either.
    const std::string a_sharp_major[] = {"A#", "B#", "C##", "D#", "E#", "F##", "G##"};
    const std::string qualities[] = {"major", "minor", "minor",     "major",
                                     "major", "minor", "diminished"};
    for (int degree = 1; degree <= 7; ++degree) {
        const auto triad =
            theory::scale_degree_triad(theory::parse_pitch("A#"), Mode::Major, degree);
        EXPECT_EQ(triad.root.name(), a_sharp_major[degree - 1]);
        EXPECT_EQ(triad.root.octave, std::nullopt);
        EXPECT_EQ(triad.quality, qualities[degree - 1]);
    }
    const std::string c_minor[] = {"Cm", "Ddim", "Eb", "Fm", "Gm", "Ab", "Bb"};
    for (int degree = 1; degree <= 7; ++degree)
        EXPECT_EQ(chord_name("C", Mode::NaturalMinor, degree), c_minor[degree - 1]);
}

TEST(ScaleDegreeTriad, RespelledRootsMatchTheProgramsChordNames)
{
    // After respelling, A# major's B#, C##, E#, F## and G## read as C, D, F, G and A.
    const std::pair<std::string, std::string> cases[] = {
        {"A#", "A# Cm Dm D# F Gm Adim"},
        {"C#", "C# D#m Fm F# G# A#m Cdim"},
        {"F", "F Gm Am Bb C Dm Edim"},
        {"Gb", "Gb Abm Bbm B Db Ebm Fdim"},
    };
    for (const auto& [tonic, expected] : cases) {
        std::string got;
        for (int degree = 1; degree <= 7; ++degree)
            got += (degree > 1 ? " " : "") + chord_name(tonic, Mode::Major, degree);
        EXPECT_EQ(got, expected) << tonic;
    }
}

TEST(ScaleDegreeTriad, RejectsDegreesOutside1To7)
{
    // Degree 0, degree 8 and negative degrees throw TheoryError.
    for (int degree : {0, 8, -1})
        EXPECT_THROW(theory::scale_degree_triad(theory::parse_pitch("C"), Mode::Major, degree),
                     theory::TheoryError);
}

}  // namespace
