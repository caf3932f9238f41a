/*
 * Drives the analyze command through cli::run with string streams, on WAV files written into a
 * temporary directory. The tests pin the exit codes (0 when every file is analysed, 1 when one
 * fails or none is found, 2 for bad options) and the CSV header and columns. They also cover
 * quoting and apostrophe-prefixing of file names, JSON lines, notation, tag writing and dry runs,
 * and row order under parallel runs. One test forks a child that tries to read a locked folder
 * without root rights.
 */
#include "signals.h"
#include "test_helpers.h"

#include "command.h"

#include "core/analysis/analyze.h"
#include "core/io/audio_decoder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using analysis_test::lines_of;

// Twelve seconds of A major chords struck on every beat at 120 BPM.
void write_song(const std::filesystem::path& path)
{
    // 24 half-second beats at 120 BPM. The chord changes every four beats through A, D, E and A
    // major triads.
    const int rate = analysis::ANALYSIS_RATE;
    auto x = analysis_test::click_track(rate, 12.0, 120.0);
    const int chords[4][3] = {{57, 61, 64}, {62, 66, 69}, {64, 68, 71}, {57, 61, 64}};
    // (b / 4) % 4 picks the chord: beat 9 uses index 2, the E major triad.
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
    // The missing file comes first, yet the song after it still gets its row, and the status is 1.
    const int status = cli::run({"analyze", missing, song}, out, err);
    EXPECT_EQ(status, 1);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[0], "file,key,mode,tempo,seconds,confidence,second_key,second_mode");
    // rfind(prefix, 0) == 0 is a starts-with test; a failed row keeps its name followed by empty
    // key, mode and tempo cells.
    EXPECT_EQ(lines[1].rfind(missing + ",,,,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(song + ",A,Major,120,", 0), 0u) << lines[2];
    EXPECT_NE(err.str().find(missing), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("No such file"), std::string::npos) << err.str();
}

// Splits on every comma, with no handling of quoted cells. getline gives nothing for an empty last
// field, so one is added back: "a,b," gives {"a", "b", ""}.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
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
    // Two decimals: a value such as "0.87" is four characters.
    EXPECT_EQ(good[5].size(), 4u) << "two decimals: " << good[5];
    // A clear A major: the runner-up shares most of its notes.
    const std::string second = good[6] + " " + good[7];
    EXPECT_TRUE(second == "F# Minor" || second == "E Major" || second == "D Major") << second;

    // The undecodable file still fills all eight columns. Only the seconds column, index 4, holds
    // a value.
    const auto failed = fields_of(lines[2]);
    ASSERT_EQ(failed.size(), 8u) << lines[2];
    EXPECT_EQ(failed[0], broken);
    for (int i : {1, 2, 3, 5, 6, 7})
        EXPECT_TRUE(failed[i].empty()) << i << ": " << lines[2];
    EXPECT_FALSE(failed[4].empty());
}

TEST(CliAnalyze, ExitsZeroWhenEveryFileIsAnalysed)
{
    analysis_test::TempDir dir;
    // The comma and space in the name force the file cell into double quotes.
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
    // Each sample is ±1/32768, one 16-bit step. The sign follows whether i·7919 mod 13 is below 6.
    for (std::size_t i = 0; i < hiss.size(); ++i)
        hiss[i] = (i * 7919 % 13 < 6 ? 1.0f : -1.0f) / 32768.0f;
    analysis_test::write_wav(quiet, {hiss}, analysis::ANALYSIS_RATE);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze", quiet}, out, err), 1);
    EXPECT_NE(err.str().find("no pitched content"), std::string::npos) << err.str();
}

// Four seconds of a chord: enough for a key, quick to analyse.
void write_short_song(const std::filesystem::path& path, int root)
{
    const int rate = analysis::ANALYSIS_RATE;
    auto x = analysis_test::click_track(rate, 4.0, 120.0);
    for (int b = 0; b < 8; ++b)
        for (int m : {root, root + 4, root + 7})
            analysis_test::add_note(x, rate, b * 0.5, 0.5, m, 0.1);
    analysis_test::write_wav(path, {x}, rate);
}

TEST(CliAnalyze, ParallelRunKeepsInputOrderAroundAFailingFile)
{
    analysis_test::TempDir dir;
    const auto lib = dir.path() / "lib";
    // One file given alone, then a folder holding a1.wav, an undecodable a2.mp3, a3.wav, and a
    // subfolder b with c.wav and a .txt file.
    std::filesystem::create_directories(lib / "b");
    write_short_song(lib / "a1.wav", 57);
    std::ofstream(lib / "a2.mp3") << "not audio at all";
    write_short_song(lib / "a3.wav", 62);
    write_short_song(lib / "b" / "c.wav", 57);
    std::ofstream(lib / "b" / "skipped.txt") << "ignored: not an audio file name";
    const std::string single = (dir.path() / "single.wav").string();
    write_short_song(single, 62);

    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze", "-j", "3", single, lib.string()}, out, err), 1);
    const auto lines = lines_of(out.str());
    // With -j 3, the rows still follow the argument order and then the folder's entries, b/c.wav
    // last. The .txt file gives neither a row nor an error, so there are five rows under the
    // header and one error line.
    ASSERT_EQ(lines.size(), 6u) << out.str();
    EXPECT_EQ(lines[1].rfind(single + ",D,Major,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind((lib / "a1.wav").string() + ",A,Major,", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind((lib / "a2.mp3").string() + ",,,,", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind((lib / "a3.wav").string() + ",D,Major,", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind((lib / "b" / "c.wav").string() + ",A,Major,", 0), 0u) << lines[5];
    EXPECT_EQ(lines_of(err.str()).size(), 1u) << err.str();
    EXPECT_NE(err.str().find("a2.mp3"), std::string::npos) << err.str();
}

TEST(CliAnalyze, JsonGivesOneObjectPerLineInTheChosenNotation)
{
    analysis_test::TempDir dir;
    // The quotes in the file name must survive JSON escaping and parse back unchanged.
    const std::string song = (dir.path() / "say \"hi\".wav").string();
    write_short_song(song, 57);
    const std::string missing = (dir.path() / "missing.flac").string();
    std::ostringstream out, err;
    EXPECT_EQ(
        cli::run({"analyze", "--format", "json", "--notation=camelot", song, missing}, out, err),
        1);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 2u) << out.str();
    const auto good = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(good["file"], song);
    // Root 57 is A major, which Camelot notation writes as 11B.
    EXPECT_EQ(good["key"], "11B");
    EXPECT_EQ(good["mode"], "Major");
    EXPECT_TRUE(good["tempo"].is_number_integer());
    EXPECT_GT(good["tempo"].get<int>(), 0);
    EXPECT_TRUE(good["seconds"].is_number());
    EXPECT_TRUE(good["error"].is_null());
    // Without a tag option there is no "tags" key.
    EXPECT_FALSE(good.contains("tags"));
    const auto bad = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(bad["file"], missing);
    EXPECT_TRUE(bad["key"].is_null());
    EXPECT_TRUE(bad["tempo"].is_null());
    EXPECT_NE(bad["error"].get<std::string>().find("No such file"), std::string::npos);
}

TEST(CliAnalyze, NotationChangesTheKeyColumnAndTheTags)
{
    analysis_test::TempDir dir;
    const std::string song = (dir.path() / "song.wav").string();
    write_short_song(song, 57);
    const struct {
        const char* notation;
        const char* row;
    } cases[] = {{"standard", ",A,Major,"}, {"camelot", ",11B,Major,"}, {"openkey", ",4d,Major,"}};
    for (const auto& c : cases) {
        std::ostringstream out, err;
        // --dry-run adds a tags column that reports what would be written, without writing it.
        EXPECT_EQ(cli::run({"analyze", "--dry-run", "--notation", c.notation, song}, out, err), 0)
            << err.str();
        const auto lines = lines_of(out.str());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "file,key,mode,tempo,seconds,confidence,second_key,second_mode,tags");
        EXPECT_NE(lines[1].find(c.row), std::string::npos) << lines[1];
        // The tag carries the key as in the column (the standard one without a mode
        // suffix for a major key) and the tempo of the row.
        const std::size_t key_start = song.size() + 1;
        const std::size_t mode_start = lines[1].find(",Major,", key_start);
        const std::string key = lines[1].substr(key_start, mode_start - key_start);
        const std::size_t tempo_start = mode_start + 7;
        const std::string tempo =
            lines[1].substr(tempo_start, lines[1].find(',', tempo_start) - tempo_start);
        EXPECT_TRUE(lines[1].ends_with(",would write: TKEY=" + key + " TBPM=" + tempo)) << lines[1];
    }
}

TEST(CliAnalyze, DryRunChangesNothing)
{
    analysis_test::TempDir dir;
    const auto song = dir.path() / "song.wav";
    write_short_song(song, 57);
    const auto before = std::filesystem::last_write_time(song);
    const auto size = std::filesystem::file_size(song);
    std::ostringstream out, err;
    // The modification time, the size and a single directory entry show that neither the file nor
    // any temporary file was written.
    EXPECT_EQ(cli::run({"analyze", "--write-tags", "--dry-run", song.string()}, out, err), 0);
    EXPECT_EQ(std::filesystem::last_write_time(song), before);
    EXPECT_EQ(std::filesystem::file_size(song), size);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CliAnalyze, UnwritableFileGetsAnErrorInItsRowAndKeepsItsBytes)
{
    analysis_test::TempDir dir;
    const auto song = dir.path() / "song.wav";
    write_short_song(song, 57);
    // Only read permission is left on the file, so writing tags fails. The row still carries the
    // analysis and ends with the failure, the status is 1, and the size is unchanged.
    std::filesystem::permissions(song, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read);
    const auto size = std::filesystem::file_size(song);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze", "--write-tags", song.string()}, out, err), 1);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",A,Major,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(",failed: "), std::string::npos) << lines[1];
    EXPECT_NE(err.str().find("tags not written"), std::string::npos) << err.str();
    EXPECT_EQ(std::filesystem::file_size(song), size);
}

TEST(CliAnalyze, RejectsBadOptions)
{
    // Each of these must give status 2, usage on the error stream and nothing on the output.
    // "Camelot" is rejected because the notation name is matched with its case.
    for (const cli::Args& args :
         std::vector<cli::Args>{{"analyze", "-j", "0", "a.wav"},
                                {"analyze", "-j", "many", "a.wav"},
                                {"analyze", "-j"},
                                {"analyze", "--format", "xml", "a.wav"},
                                {"analyze", "--notation", "Camelot", "a.wav"},
                                {"analyze", "--frobnicate", "a.wav"},
                                {"analyze", "--write-tags"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::run(args, out, err), 2) << args[1];
        EXPECT_NE(err.str().find("usage: tonvale-cli analyze"), std::string::npos);
        EXPECT_TRUE(out.str().empty());
    }
}

TEST(CliAnalyze, DoubleDashEndsTheOptions)
{
    analysis_test::TempDir dir;
    const auto song = dir.path() / "-j";
    write_short_song(song, 57);
    std::ostringstream out, err;
    const auto cwd = std::filesystem::current_path();
    // The file is literally named "-j" and is passed relative to the temporary directory. The
    // working directory is restored right after the run, before any assertion can end the test.
    std::filesystem::current_path(dir.path());
    const int status = cli::run({"analyze", "--", "-j"}, out, err);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(status, 0) << err.str();
    // The name's cell begins with an apostrophe: a spreadsheet would take "-j" for a formula.
    EXPECT_NE(out.str().find("\n\"'-j\",A,Major,"), std::string::npos) << out.str() << err.str();
}

TEST(CliAnalyze, WithoutFilesPrintsUsage)
{
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze"}, out, err), 1);
    EXPECT_NE(err.str().find("usage: tonvale-cli analyze [OPTIONS] PATH..."), std::string::npos);
}

// A spreadsheet opening the CSV must not run a file name as a formula.
TEST(CliAnalyze, CellsThatLookLikeFormulasBeginWithAnApostrophe)
{
    // Names beginning with =, +, - or @ are quoted and prefixed with an apostrophe. The files do
    // not exist; only the start of the row is checked.
    for (const std::string name : {"=1+1.wav", "+1.wav", "-1.wav", "@SUM(A1).wav"}) {
        std::ostringstream out, err;
        cli::run({"analyze", "--", name}, out, err);
        const auto lines = lines_of(out.str());
        ASSERT_EQ(lines.size(), 2u) << out.str();
        EXPECT_EQ(lines[1].rfind("\"'" + name + "\",", 0), 0u) << lines[1];
    }
}

TEST(CliAnalyze, AScanThatFindsNoFileToReadExitsNonZero)
{
    analysis_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "empty");
    std::ostringstream out, err;
    // An empty folder gives status 1 and a "no audio file" message.
    EXPECT_EQ(cli::run({"analyze", (dir.path() / "empty").string()}, out, err), 1);
    EXPECT_NE(err.str().find("no audio file"), std::string::npos) << err.str();

    // A folder that cannot be read, beside one that can: the rows come, the status says
    // not everything was read.
    write_song(dir.path() / "song.wav");
    const auto locked = dir.path() / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(locked.c_str(), 0);
    // The privilege drop happens only in the forked child, so the test process keeps its rights.
    // The child reports through its exit code: 0 on success, 3 if the drop failed, otherwise 10
    // plus cli::run's status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root reads any folder; as another user the lock holds.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::ostringstream child_out, child_err;
        const int status = cli::run(
            {"analyze", locked.string(), (dir.path() / "song.wav").string()}, child_out, child_err);
        const bool row = child_out.str().find("song.wav,") != std::string::npos;
        const bool said = child_err.str().find("locked") != std::string::npos;
        ::_exit(status == 1 && row && said ? 0 : 10 + status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(locked.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the exit status, or a missing row or message";
}

}  // namespace
