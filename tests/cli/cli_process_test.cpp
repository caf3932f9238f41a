// Runs the real tonvale-cli where only a separate process shows the behaviour:
// what a terminal sees, what Ctrl-C leaves behind, which libraries get loaded.
#include "signals.h"
#include "test_helpers.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using analysis_test::lines_of;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads a whole file as bytes; a file that cannot be opened gives an empty string, which the
// polling loops below take as no output yet.
std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Six seconds of A major chords on every beat at 120 BPM.
void write_song(const fs::path& path)
{
    // Twelve beats half a second apart fill the six seconds, and MIDI notes 57, 61 and 64 make the
    // A major chord that the rows below are checked for.
    const int rate = 22050;
    auto x = analysis_test::click_track(rate, 6.0, 120.0);
    for (int b = 0; b < 12; ++b)
        for (int m : {57, 61, 64})
            analysis_test::add_note(x, rate, b * 0.5, 0.5, m, 0.1);
    analysis_test::write_wav(path, {x}, rate);
}

// Builds a null-terminated argv with the program as argv[0] and replaces the forked child with the
// CLI. If execv returns, _exit(127) ends the child without running the exit handlers or test
// teardown that fork copied from the parent.
[[noreturn]] void exec_cli(const std::vector<std::string>& args,
                           const std::string& program = TONVALE_CLI_PATH)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// A started CLI process and the files its standard output and error were sent to.
struct Child {
    pid_t pid = -1;
    fs::path out, err;

    // Maps an exit to its code and a death by signal to 128 plus the signal number, as shells
    // report it. A death by SIGTERM would therefore read 143, so the 130 expected after SIGTERM
    // has to be an exit code the program chose.
    int wait_status() const
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Standard output and error go to files in dir; neither is a terminal.
Child start_cli(const std::vector<std::string>& args, const fs::path& dir,
                const std::vector<std::string>& environment = {},
                const std::string& program = TONVALE_CLI_PATH)
{
    // Every child started in the same dir writes the same two files, so each test waits for one
    // child before starting the next there.
    Child child{-1, dir / "stdout.txt", dir / "stderr.txt"};
    child.pid = ::fork();
    if (child.pid == 0) {
        // Runs only in the child; both files are truncated so nothing from an earlier child in the
        // same dir is read.
        const int out = ::open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // putenv changes only the child's copy of the environment, and the strings outlive it
        // because exec_cli never returns.
        for (const auto& setting : environment)
            ::putenv(const_cast<char*>(setting.c_str()));
        exec_cli(args, program);
    }
    return child;
}

// One decodable song and one missing file: the run exits 1, the only line on standard error is the
// missing file's, and standard output holds three lines, as it does for two good songs.
TEST(CliProcess, NothingButErrorsOnStandardErrorWhenItIsNotATerminal)
{
    analysis_test::TempDir dir;
    const fs::path song = dir.path() / "song.wav";
    write_song(song);
    const std::string missing = (dir.path() / "missing.wav").string();
    const Child child = start_cli({"analyze", "-j", "2", song.string(), missing}, dir.path());
    EXPECT_EQ(child.wait_status(), 1);
    const auto err = lines_of(bytes_of(child.err));
    ASSERT_EQ(err.size(), 1u) << bytes_of(child.err);
    // rfind from position 0 only matches at the start, so this checks the prefix.
    EXPECT_EQ(err[0].rfind("tonvale-cli analyze: " + missing + ": ", 0), 0u) << err[0];
    EXPECT_EQ(lines_of(bytes_of(child.out)).size(), 3u);
}

// forkpty gives the child a 120-column terminal for all three standard streams; standard output is
// then moved to a file, so only standard error reaches the terminal read here.
TEST(CliProcess, ShowsProgressOnATerminal)
{
    analysis_test::TempDir dir;
    write_song(dir.path() / "one.wav");
    write_song(dir.path() / "two.wav");
    const fs::path out_file = dir.path() / "stdout.txt";
    int master = -1;
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 20;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        exec_cli({"analyze", "-j", "1", dir.path().string()});
    }
    // The terminal is drained until read stops returning data, which happens once the child's side
    // closes; reading before waitpid keeps the child from blocking on a full terminal buffer.
    std::string terminal;
    char buffer[1024];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        terminal.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
    // The counter must pass through 0/2, 1/2 and 2/2 and show a rate in files per second.
    EXPECT_NE(terminal.find("0/2"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("1/2  "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("files/s"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("2/2"), std::string::npos) << terminal;
    // The line is cleared at the end, and the rows went to standard output alone.
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1b[K") << terminal;
    EXPECT_EQ(terminal.find(",A,Major,"), std::string::npos);
    EXPECT_EQ(lines_of(bytes_of(out_file)).size(), 3u);
}

// Sixteen copies of one song, named 00 to 15 with a leading zero so they sort in number order, are
// analysed two at a time with tags written, and the run is interrupted partway.
TEST(CliProcess, CtrlCLeavesWholeLinesWholeFilesAndNoTemporaryCopies)
{
    analysis_test::TempDir dir;
    const fs::path lib = dir.path() / "lib";
    fs::create_directories(lib);
    const int count = 16;
    write_song(lib / "00.wav");
    const std::string original = bytes_of(lib / "00.wav");
    // Kept to tell untouched files from tagged ones after the run.
    for (int i = 1; i < count; ++i)
        fs::copy_file(lib / "00.wav", lib / ((i < 10 ? "0" : "") + std::to_string(i) + ".wav"));

    const Child child = start_cli({"analyze", "-j", "2", "--write-tags", lib.string()}, dir.path());
    // Interrupt as soon as the first row is out, while later files are under way.
    for (int wait = 0; wait < 3000 && lines_of(bytes_of(child.out)).size() < 2; ++wait)
        std::this_thread::sleep_for(10ms);
    ::kill(child.pid, SIGINT);
    // The loop above waits at most 3000 × 10 ms, thirty seconds, for the header and a first row.
    // SIGINT as a death also reads 130 here, so this check accepts either ending.
    EXPECT_EQ(child.wait_status(), 130) << bytes_of(child.err);

    const std::string out = bytes_of(child.out);
    ASSERT_FALSE(out.empty());
    // A final newline shows that no row was cut off by the signal.
    EXPECT_EQ(out.back(), '\n');
    const auto lines = lines_of(out);
    // The first line is the header, so rows counts the files that finished.
    const std::size_t rows = lines.size() - 1;
    EXPECT_GE(rows, 1u);
    EXPECT_LT(rows, static_cast<std::size_t>(count)) << "the run ended before the signal";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Each row has nine comma-separated fields, the key A Major, and a record of the TKEY and
        // TBPM tags written.
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 8) << lines[i];
        EXPECT_NE(lines[i].find(",A,Major,"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(",written: TKEY=A TBPM="), std::string::npos) << lines[i];
    }
    // The count in the message must equal the rows printed.
    EXPECT_NE(bytes_of(child.err).find("interrupted after " + std::to_string(rows) + " of 16"),
              std::string::npos)
        << bytes_of(child.err);

    // Files with a row carry the tags; every other file is exactly as it was.
    std::size_t tagged = 0;
    // Every entry is checked for a leftover name containing ".tonvale-". Files still equal to the
    // original bytes are skipped, and each changed file must read back through TagLib with
    // INITIALKEY A.
    for (const auto& entry : fs::directory_iterator(lib)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".tonvale-"), std::string::npos) << "left behind: " << name;
        if (bytes_of(entry.path()) == original)
            continue;
        TagLib::FileRef ref(entry.path().c_str());
        ASSERT_FALSE(ref.isNull()) << name;
        EXPECT_EQ(ref.file()->properties()["INITIALKEY"].toString().to8Bit(), "A") << name;
        ++tagged;
    }
    // As many files must have been changed as rows were printed.
    EXPECT_EQ(tagged, rows);
}

// The pipe's read end is closed before the fork, so the CLI's standard output has no reader from
// the start and every write to it fails.
TEST(CliProcess, AReaderThatGoesAwayStopsTheRunWithoutLeftovers)
{
    analysis_test::TempDir dir;
    const fs::path lib = dir.path() / "lib";
    fs::create_directories(lib);
    for (int i = 0; i < 6; ++i)
        write_song(lib / ("song" + std::to_string(i) + ".wav"));
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);  // as `| head` does once it has had enough
    const fs::path err_file = dir.path() / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        exec_cli({"analyze", "-j", "2", "--write-tags", lib.string()});
    }
    ::close(pipe_ends[1]);
    // Standard output went to the pipe, so the Child has no out file. Exit 1 rather than 141 (128
    // plus SIGPIPE) shows that the CLI reported the failed write instead of dying from the signal.
    const Child child{pid, {}, err_file};
    EXPECT_EQ(child.wait_status(), 1) << "killed by SIGPIPE?";
    EXPECT_NE(bytes_of(err_file).find("cannot write the output"), std::string::npos)
        << bytes_of(err_file);
    // Tag writing was asked for, yet no temporary copy may be left in the folder.
    for (const auto& entry : fs::directory_iterator(lib))
        EXPECT_EQ(entry.path().filename().string().find(".tonvale-"), std::string::npos);
}

// The dynamic loader names every library it opens, dlopen included.
std::string libraries_loaded_by(const std::vector<std::string>& args, const fs::path& dir)
{
    // LD_DEBUG=files makes the glibc loader report each file it loads on standard error, which is
    // returned once the child has exited.
    const Child child = start_cli(args, dir, {"LD_DEBUG=files"});
    child.wait_status();
    return bytes_of(child.err);
}

// "chord C" decodes nothing, so neither libavcodec nor the decoder module may appear. The "file="
// check first proves that LD_DEBUG output arrived, so their absence means something. "analyze" on
// a song must load both.
TEST(CliProcess, OnlyCommandsThatDecodeLoadTheDecoderLibraries)
{
    analysis_test::TempDir dir;
    const std::string chord = libraries_loaded_by({"chord", "C"}, dir.path());
    ASSERT_NE(chord.find("file="), std::string::npos) << "LD_DEBUG gave nothing";
    EXPECT_EQ(chord.find("libavcodec"), std::string::npos);
    EXPECT_EQ(chord.find("libtonvale_decoder"), std::string::npos);

    write_song(dir.path() / "song.wav");
    const std::string analyze =
        libraries_loaded_by({"analyze", (dir.path() / "song.wav").string()}, dir.path());
    EXPECT_NE(analyze.find("libtonvale_decoder.so"), std::string::npos);
    EXPECT_NE(analyze.find("libavcodec"), std::string::npos);
}

// /proc/<pid>/maps lists the files mapped into the process; once the process has ended it reads
// empty and this returns false.
bool maps_library(pid_t pid, const std::string& name)
{
    return bytes_of("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

// SIGTERM while a file is being decoded: the decode stops, its row is left out, and
// the run ends as interrupted rather than after the file's gigabytes.
TEST(CliProcess, SigtermStopsTheDecodeUnderWay)
{
    // A 90-second stereo tone is stretched to 4 GiB, so decoding it would run long, and a short
    // song follows as the second file.
    analysis_test::TempDir dir;
    const fs::path lib = dir.path() / "lib";
    fs::create_directories(lib);
    const auto tone = analysis_test::sine(44100, 90.0, 440.0, 0.3);
    analysis_test::write_wav(lib / "00.wav", {tone, tone}, 44100);
    // resize_file fills the added length with zero bytes; the shift is done in uintmax_t so 4 <<
    // 30 does not overflow an int.
    fs::resize_file(lib / "00.wav", std::uintmax_t{4} << 30);
    write_song(lib / "01.wav");

    // With -j 1, the big file, which sorts first, is decoded alone.
    const Child child = start_cli({"analyze", "-j", "1", lib.string()}, dir.path());
    // The decoder is loaded by the first decode, so once it is mapped one is under way.
    for (int wait = 0; wait < 3000 && !maps_library(child.pid, "libavcodec"); ++wait)
        std::this_thread::sleep_for(1ms);
    ::kill(child.pid, SIGTERM);
    // The loop above polls every millisecond for up to about three seconds. The run must then end
    // with 130, print only the header and count no file as done.
    EXPECT_EQ(child.wait_status(), 130) << bytes_of(child.err);
    EXPECT_EQ(lines_of(bytes_of(child.out)).size(), 1u) << bytes_of(child.out);
    EXPECT_NE(bytes_of(child.err).find("interrupted after 0 of 2"), std::string::npos)
        << bytes_of(child.err);
}

// The decoder module is loaded from the one place fixed for the program, relative to
// it once installed: a copy planted next to the program or anywhere else is never
// loaded, nor is one that other users could have replaced.
TEST(CliProcess, TheDecoderLoadsOnlyFromWhereTheProgramWasInstalled)
{
    // A copy of the CLI is set up under prefix/bin with the decoder module planted beside it, and
    // run three times. The planted module is refused, then a module at the installed place that
    // others may write is refused, and once that write bit is removed the run succeeds.
    analysis_test::TempDir dir;
    const fs::path bin = dir.path() / "prefix" / "bin";
    fs::create_directories(bin);
    const std::string program = (bin / "tonvale-cli").string();
    fs::copy_file(TONVALE_CLI_PATH, program);
    const fs::path module = fs::path(TONVALE_CLI_PATH).parent_path() / "libtonvale_decoder.so";
    fs::copy_file(module, bin / "libtonvale_decoder.so");
    write_song(dir.path() / "song.wav");
    const std::vector<std::string> args{"analyze", (dir.path() / "song.wav").string()};

    const Child planted = start_cli(args, dir.path(), {}, program);
    EXPECT_EQ(planted.wait_status(), 1);
    const std::string refused = bytes_of(planted.err);
    const std::string before = "the audio decoder ", after = " is not installed";
    const auto from = refused.find(before);
    const auto to = refused.find(after);
    ASSERT_NE(from, std::string::npos) << refused;
    ASSERT_NE(to, std::string::npos) << refused;
    // The installed place is cut out of the refusal message, between "the audio decoder " and " is
    // not installed".
    const fs::path place = refused.substr(from + before.size(), to - from - before.size());
    // It must lie under the prefix, and not in bin where the planted copy sits.
    EXPECT_EQ(place.string().rfind((dir.path() / "prefix").string(), 0), 0u) << place;
    EXPECT_NE(place.parent_path(), bin);

    fs::create_directories(place.parent_path());
    fs::copy_file(module, place);
    // Only others_write is added, which is the permission the next refusal names.
    fs::permissions(place, fs::perms::others_write, fs::perm_options::add);
    const Child writable = start_cli(args, dir.path(), {}, program);
    EXPECT_EQ(writable.wait_status(), 1);
    EXPECT_NE(bytes_of(writable.err).find("can be changed by any user"), std::string::npos)
        << bytes_of(writable.err);

    fs::permissions(place, fs::perms::others_write, fs::perm_options::remove);
    const Child installed = start_cli(args, dir.path(), {}, program);
    EXPECT_EQ(installed.wait_status(), 0) << bytes_of(installed.err);
    // Success prints the header and the song's row.
    EXPECT_EQ(lines_of(bytes_of(installed.out)).size(), 2u);
}

}  // namespace
