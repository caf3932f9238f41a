/*
 * Runs the chords command of the command-line tool on synthetic songs and checks what it writes.
 * write_song builds a 120 BPM recording whose bars alternate between A and D major chords.
 * expect_lab checks that lab text is an unbroken run of start, end and label lines ending at 8.5
 * s. The tests cover printing to standard output, one lab file per input with --lab, bar-by-bar
 * CSV with --bars, recordings longer than 90 s, unreadable inputs, usage errors, lab-folder name
 * clashes and symlinks, and file names holding newlines or tabs.
 */
#include "signals.h"
#include "test_helpers.h"

#include "command.h"

#include "core/io/audio_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using analysis_test::lines_of;

// Bars of A, D, A, D … at 120 BPM (eight seconds unless told), chords struck on
// every beat, and half a second of ringing after the last.
void write_song(const std::filesystem::path& path, int bars = 4)
{
    // At 120 BPM a beat is 0.5 s and a bar of four beats is 2 s, so the default four bars plus 0.5
    // s of ringing give the 8.5 s that expect_lab requires.
    const int rate = analysis::ANALYSIS_RATE;
    auto x = analysis_test::click_track(rate, 2.0 * bars + 0.5, 120.0);
    // MIDI note numbers: A, C# and E make A major; D, F# and A make D major.
    const int chords[2][3] = {{57, 61, 64}, {62, 66, 69}};
    for (int b = 0; b < 4 * bars; ++b) {
        // Beat b falls in bar b / 4, so even bars get the A chord and odd bars get D. For example,
        // beat 5 is in bar 1 and gets D.
        for (int m : chords[(b / 4) % 2])
            analysis_test::add_note(x, rate, b * 0.5, 0.5, m, 0.08);
        // A louder root an octave below each chord.
        analysis_test::add_note(x, rate, b * 0.5, 0.5, chords[(b / 4) % 2][0] - 12, 0.12);
    }
    analysis_test::write_wav(path, {x}, rate);
}

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// start<TAB>end<TAB>label lines, consecutive from 0 to the end of the audio.
void expect_lab(const std::string& text, const std::vector<std::string>& labels)
{
    // Every line must match, so a header or blank line in the text fails the test.
    const auto lines = lines_of(text);
    const std::regex lab(
        R"(([0-9]+\.[0-9]{3})\t([0-9]+\.[0-9]{3})\t([A-G]#?:(maj|min|7|maj7|min7|dim)|N))");
    std::vector<std::string> seen;
    double previous_end = 0.0;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, lab)) << line;
        // The first start must be 0, and each later start must equal the previous end, so gaps or
        // overlaps fail.
        EXPECT_NEAR(std::stod(m[1]), previous_end, 1e-6) << line;
        previous_end = std::stod(m[2]);
        seen.push_back(m[3]);
    }
    // Fixed at 8.5 s, so this check fits only the default four-bar song.
    EXPECT_NEAR(previous_end, 8.5, 0.01);
    EXPECT_EQ(seen, labels) << text;
}

TEST(CliChords, PrintsLabLinesInHarteSyntax)
{
    analysis_test::TempDir dir;
    const auto song = dir.path() / "song.wav";
    write_song(song);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"chords", song.string()}, out, err), 0) << err.str();
    // With a single input the output has only lab lines, with no header naming the file.
    expect_lab(out.str(), {"A:maj", "D:maj", "A:maj", "D:maj"});
    EXPECT_EQ(err.str(), "");
}

TEST(CliChords, LabFolderGetsOneFilePerRecording)
{
    analysis_test::TempDir dir;
    write_song(dir.path() / "one.wav");
    write_song(dir.path() / "two.wav");
    const auto labs = dir.path() / "labs" / "nested";
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"chords", "--lab", labs.string(), (dir.path() / "one.wav").string(),
                        (dir.path() / "two.wav").string()},
                       out, err),
              0)
        << err.str();
    // With --lab nothing goes to standard output, and the nested folder is created as needed.
    EXPECT_EQ(out.str(), "");
    expect_lab(read_text(labs / "one.lab"), {"A:maj", "D:maj", "A:maj", "D:maj"});
    expect_lab(read_text(labs / "two.lab"), {"A:maj", "D:maj", "A:maj", "D:maj"});
}

TEST(CliChords, BarsGivesOneChordPerBar)
{
    analysis_test::TempDir dir;
    const auto song = dir.path() / "song.wav";
    write_song(song);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"chords", "--bars", song.string()}, out, err), 0) << err.str();
    const auto lines = lines_of(out.str());
    // Four bars, and a fifth begun by the click at 8 s while the last chord rings.
    ASSERT_EQ(lines.size(), 6u) << out.str();
    EXPECT_EQ(lines[0], "bar,start,chord");
    // CSV lines name only the chord root, not the Harte quality.
    EXPECT_EQ(lines[1], "1,0.000,A");
    EXPECT_EQ(lines[2].substr(0, 2), "2,");
    // stod stops at the comma, so only the start time is parsed; the bar may start up to 0.06 s
    // from 2 s.
    EXPECT_NEAR(std::stod(lines[2].substr(2)), 2.0, 0.06);
    EXPECT_EQ(lines[2].substr(lines[2].rfind(',')), ",D");
    EXPECT_EQ(lines[3].substr(lines[3].rfind(',')), ",A");
    EXPECT_EQ(lines[4].substr(lines[4].rfind(',')), ",D");
    EXPECT_NEAR(std::stod(lines[5].substr(2)), 8.0, 0.06);
}

TEST(CliChords, LabelsRunToTheEndOfARecordingLongerThanNinetySeconds)
{
    analysis_test::TempDir dir;
    const auto song = dir.path() / "long.wav";
    // 50 bars run 100 s, and with the ringing tail the audio ends at 100.5 s.
    write_song(song, 50);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"chords", song.string()}, out, err), 0) << err.str();
    const auto lines = lines_of(out.str());
    ASSERT_FALSE(lines.empty());
    std::istringstream last(lines.back());
    double start = 0.0, end = 0.0;
    std::string label;
    // Stream extraction splits on the tabs, reading start, end and label in turn.
    last >> start >> end >> label;
    EXPECT_NEAR(end, 100.5, 0.01) << lines.back();
    // The bars past 90 s are named as the first ones are, A and D by turns.
    std::vector<std::string> late;
    // The times 91, 93, 95, 97 and 99 fall in bars 45 to 49. Odd bars hold D, so the expected
    // labels are D, A, D, A, D.
    for (double t = 91.0; t < 100.0; t += 2.0) {
        for (const auto& line : lines) {
            std::istringstream in(line);
            in >> start >> end >> label;
            // Every line covering t is pushed, so an overlap or a gap changes the vector's length
            // and fails the check.
            if (start <= t && t < end)
                late.push_back(label);
        }
    }
    EXPECT_EQ(late, (std::vector<std::string>{"D:maj", "A:maj", "D:maj", "A:maj", "D:maj"}))
        << out.str();
}

TEST(CliChords, BadFileIsReportedAndTheOthersGoOn)
{
    analysis_test::TempDir dir;
    const auto song = dir.path() / "song.wav";
    write_song(song);
    const auto broken = dir.path() / "broken.wav";
    std::ofstream(broken) << "not audio at all";
    const auto labs = dir.path() / "labs";
    std::ostringstream out, err;
    EXPECT_EQ(
        cli::run({"chords", "--lab", labs.string(), broken.string(), song.string()}, out, err), 1);
    EXPECT_NE(err.str().find("tonvale-cli chords: " + broken.string() + ": "), std::string::npos)
        << err.str();
    EXPECT_FALSE(std::filesystem::exists(labs / "broken.lab"));
    expect_lab(read_text(labs / "song.lab"), {"A:maj", "D:maj", "A:maj", "D:maj"});
}

TEST(CliChords, UsageErrors)
{
    // The cases are: no input file, --lab with no folder after it, and an unknown option.
    for (const cli::Args& args : {cli::Args{"chords"}, cli::Args{"chords", "--lab"},
                                  cli::Args{"chords", "--frobnicate", "x.wav"}}) {
        std::ostringstream out, err;
        // The last argument is printed to tell the three cases apart.
        EXPECT_EQ(cli::run(args, out, err), 1) << args.back();
        EXPECT_NE(err.str().find("usage: tonvale-cli chords"), std::string::npos) << err.str();
    }
    std::ostringstream out, err;
    // Help goes to standard output and succeeds, unlike the usage errors.
    EXPECT_EQ(cli::run({"chords", "--help"}, out, err), 0);
    EXPECT_NE(out.str().find("--bars"), std::string::npos);
}

}  // namespace

namespace {

// Two recordings of one name in different folders would write one lab file: the second is
// refused and the first one's file kept; a lab file that is a link is never followed.
TEST(CliChords, LabFolderNeverReplacesWhatItShouldNot)
{
    analysis_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    write_song(dir.path() / "a" / "01.wav");
    std::filesystem::copy_file(dir.path() / "a" / "01.wav", dir.path() / "b" / "01.wav");
    write_song(dir.path() / "linked.wav");
    const auto labs = dir.path() / "labs";
    std::filesystem::create_directories(labs);
    const auto elsewhere = dir.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "not a lab file";
    // linked.lab points at a file outside the lab folder, and that file's contents must survive
    // the run.
    std::filesystem::create_symlink(elsewhere, labs / "linked.lab");

    std::ostringstream out, err;
    EXPECT_EQ(
        cli::run({"chords", "--lab", labs.string(), (dir.path() / "a" / "01.wav").string(),
                  (dir.path() / "b" / "01.wav").string(), (dir.path() / "linked.wav").string()},
                 out, err),
        1);
    // The second 01.wav maps to the same 01.lab and is reported rather than written.
    EXPECT_NE(err.str().find("b/01.wav: its output"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("linked.wav: cannot write"), std::string::npos) << err.str();
    expect_lab(read_text(labs / "01.lab"), {"A:maj", "D:maj", "A:maj", "D:maj"});
    EXPECT_TRUE(std::filesystem::is_symlink(labs / "linked.lab"));
    EXPECT_EQ(read_text(elsewhere), "not a lab file");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(labs))
        names.push_back(entry.path().filename().string());
    // Only 01.lab and linked.lab may remain in the folder.
    EXPECT_EQ(names.size(), 2u) << "a temporary file was left behind";
}

// A file name cannot add lines of its own to the output.
TEST(CliChords, FileNameHeaderLinesAreEscaped)
{
    analysis_test::TempDir dir;
    // The name embeds a newline and text shaped like a lab line.
    const auto odd = dir.path() / "a\n1.000\t2.000\tC:maj";
    write_song(odd);
    write_song(dir.path() / "plain.wav");
    std::ostringstream out, err;
    // Two inputs are passed because a file-name header appears only then.
    EXPECT_EQ(cli::run({"chords", odd.string(), (dir.path() / "plain.wav").string()}, out, err), 0)
        << err.str();
    // The newline and tab in the name appear as backslash escapes in the header line.
    EXPECT_NE(out.str().find("# " + dir.path().string() + "/a\\n1.000\\t2.000\\tC:maj\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("\n1.000\t2.000\tC:maj"), std::string::npos) << out.str();
}

}  // namespace
