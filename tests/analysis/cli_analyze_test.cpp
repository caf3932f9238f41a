/*
 * Drives the analyze command through cli::run with in-memory streams and checks its CSV output.
 * Output is a header, then one row per input file in argument order. A failed file gets a row of
 * empty fields and an error message on stderr. Exit status is 1 when any file fails and 0
 * otherwise. Test songs are synthesised click tracks with triads, written as WAV files into a
 * temporary folder. A parameterised suite checks how displayed_tempo rounds.
 */
#include "signals.h"

#include "command.h"

#include "theory/analysis/analyze.h"
#include "theory/analysis/audio_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Twelve seconds of A major chords struck on every beat at 120 BPM.
void write_song(const std::filesystem::path& path)
{
    const int rate = analysis::ANALYSIS_RATE;
    auto x = analysis_test::click_track(rate, 12.0, 120.0);
    // MIDI triads A-C#-E, D-F#-A, E-G#-B, then A-C#-E again.
    const int chords[4][3] = {{57, 61, 64}, {62, 66, 69}, {64, 68, 71}, {57, 61, 64}};
    // 24 beats of 0.5 s fill the 12 s. Integer division b / 4 changes the chord every four beats
    // and cycles through the four rows.
    for (int b = 0; b < 24; ++b)
        for (int m : chords[(b / 4) % 4])
            analysis_test::add_note(x, rate, b * 0.5, 0.5, m, 0.1);
    analysis_test::write_wav(path, {x}, rate);
}

TEST(CliAnalyze, PrintsOneCsvLinePerFileAndGoesOnAfterAFailure)
{
    analysis_test::TempDir dir;
    const std::string song = (dir.path() / "song.wav").string();
    const std::string missing = (dir.path() / "missing.wav").string();
    write_song(song);

    std::ostringstream out, err;
    const int status = cli::run({"analyze", missing, song}, out, err);
    EXPECT_EQ(status, 1);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[0], "file,key,mode,tempo,seconds,confidence,second_key,second_mode");
    // rfind(prefix, 0) == 0 is a starts-with test. The commas right after the path leave key, mode
    // and tempo empty for a file that could not be opened.
    EXPECT_EQ(lines[1].rfind(missing + ",,,,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(song + ",A,Major,120,", 0), 0u) << lines[2];
    EXPECT_NE(err.str().find(missing), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("No such file"), std::string::npos) << err.str();
}

std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    // getline drops a trailing empty field, so a line ending in a comma would come back one field
    // short. Adding it back keeps eight columns when the last column is empty.
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

TEST(CliAnalyze, AddsConfidenceAndRunnerUpColumns)
{
    analysis_test::TempDir dir;
    const std::string song = (dir.path() / "song.wav").string();
    const std::string broken = (dir.path() / "broken.wav").string();
    write_song(song);
    std::ofstream(broken) << "not audio";

    std::ostringstream out, err;
    cli::run({"analyze", song, broken}, out, err);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 3u) << out.str();

    const auto good = fields_of(lines[1]);
    ASSERT_EQ(good.size(), 8u) << lines[1];
    EXPECT_EQ(good[1] + " " + good[2], "A Major");
    const double confidence = std::stod(good[5]);
    EXPECT_GT(confidence, 0.0);
    EXPECT_LE(confidence, 1.0);
    // Two decimals of a value in (0, 1] means four characters, for example "0.87".
    EXPECT_EQ(good[5].size(), 4u) << "two decimals: " << good[5];
    // A clear A major: the runner-up shares most of its notes.
    const std::string second = good[6] + " " + good[7];
    EXPECT_TRUE(second == "F# Minor" || second == "E Major" || second == "D Major") << second;

    const auto failed = fields_of(lines[2]);
    ASSERT_EQ(failed.size(), 8u) << lines[2];
    EXPECT_EQ(failed[0], broken);
    // A file that is not audio still reports its seconds column (index 4), while every analysis
    // column stays empty.
    for (int i : {1, 2, 3, 5, 6, 7})
        EXPECT_TRUE(failed[i].empty()) << i << ": " << lines[2];
    EXPECT_FALSE(failed[4].empty());
}

TEST(CliAnalyze, ExitsZeroWhenEveryFileIsAnalysed)
{
    analysis_test::TempDir dir;
    // The comma in the file name forces the writer to quote the path, which the leading quote in
    // the expected prefix checks.
    const std::string song = (dir.path() / "song, live.wav").string();
    write_song(song);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze", song}, out, err), 0);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("\"" + song + "\",A,Major,120,", 0), 0u) << lines[1];
    EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST(CliAnalyze, SilentRecordingReportsNoPitchedContent)
{
    analysis_test::TempDir dir;
    const std::string quiet = (dir.path() / "quiet.wav").string();
    // Dither-level noise only: nothing a key or tempo could be read from.
    std::vector<float> hiss(analysis::ANALYSIS_RATE * 3);
    for (std::size_t i = 0; i < hiss.size(); ++i)
        hiss[i] = (i * 7919 % 13 < 6 ? 1.0f : -1.0f) / 32768.0f;
    analysis_test::write_wav(quiet, {hiss}, analysis::ANALYSIS_RATE);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze", quiet}, out, err), 1);
    EXPECT_NE(err.str().find("no pitched content"), std::string::npos) << err.str();
}

TEST(CliAnalyze, WithoutFilesPrintsUsage)
{
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze"}, out, err), 1);
    EXPECT_NE(err.str().find("usage: tonvale-cli analyze FILE..."), std::string::npos);
}

}  // namespace

namespace {

// One input tempo and the whole number the display must show for it.
struct RoundingCase {
    double bpm;
    long shown;
};

class DisplayedTempo : public ::testing::TestWithParam<RoundingCase> {};

// Exact halves go to the even neighbour: 119.5 and 120.5 both show 120, and 121.5 shows 122. Other
// values round to the nearest whole number, so 120.51 shows 121.
TEST_P(DisplayedTempo, RoundsHalvesToEven)
{
    EXPECT_EQ(analysis::displayed_tempo(GetParam().bpm), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayedTempo,
                         ::testing::Values(RoundingCase{119.5, 120}, RoundingCase{120.5, 120},
                                           RoundingCase{121.5, 122}, RoundingCase{120.49, 120},
                                           RoundingCase{120.51, 121}, RoundingCase{87.0, 87},
                                           RoundingCase{59.999, 60}));

}  // namespace
