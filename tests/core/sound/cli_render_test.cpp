/*
 * Runs the command-line render command in process through cli::run and checks its exit codes,
 * messages and the files it leaves behind. The CliRender fixture gives each test its own temporary
 * folder and writes a small stereo WAV input there with libsndfile. It captures standard output
 * and error in string streams that run clears before each call. Tests compare the written file
 * with render_chain applied directly. They also check that bad input, bad arguments, failed writes
 * and unusable targets leave any existing output untouched and no stray files behind.
 */
#include "command.h"

#include "core/sound/render.h"
#include "core/sound/wav_io.h"

#include "tests/fixtures/lying_audio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class CliRender : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep the folders of parallel runs and of different tests
        // apart. TearDown removes the folder with everything in it.
        dir_ = fs::temp_directory_path() /
               ("tonvale_cli_render_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A stereo WAV at 22050 Hz whose channels differ, so the mono mix-down shows.
    std::string stereo_wav()
    {
        sound::Buffer frames;
        // 4410 frames at 22050 Hz make 0.2 s. The left channel is a sine of amplitude 0.6 and the
        // right a constant 0.2, interleaved left then right.
        for (int i = 0; i < 4410; ++i) {
            frames.push_back(static_cast<float>(0.6 * std::sin(0.05 * i)));
            frames.push_back(0.2f);
        }
        const std::string p = path("in.wav");
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 2;
        // Samples are stored as 24-bit PCM and so come back quantised. Tests therefore reread the
        // file rather than reuse these floats.
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr);
        if (f) {
            // sf_writef_float counts frames, so the interleaved sample count is halved.
            sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
            sf_close(f);
        }
        return p;
    }

    // Clears both streams first, so each check sees only this call's messages. Across these tests,
    // cli::run returns 0 on success, 1 when reading, rendering or writing fails, and 2 for
    // malformed arguments.
    int run(const cli::Args& args)
    {
        out_.str({});
        err_.str({});
        return cli::run(args, out_, err_);
    }

    std::string content_of(const std::string& p) const
    {
        std::ifstream in(p, std::ios::binary);
        // Reads the file as raw bytes. A file that cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The files in the test folder, so a left-over temporary file shows.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(dir_))
            all.push_back(e.path().filename().string());
        // Sorted so that comparisons do not depend on directory order.
        std::sort(all.begin(), all.end());
        return all;
    }

    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(CliRender, RendersAMonoMixOfTheInputAtItsRate)
{
    const std::string in = stereo_wav();
    const std::string out = path("out.wav");
    // --no-dither makes the output deterministic, so it can be compared exactly.
    ASSERT_EQ(run({"render", in, out, "--no-dither"}), 0) << err_.str();
    const auto rendered = sound::read_audio_file(out);
    EXPECT_EQ(rendered.channels, 1);
    EXPECT_EQ(rendered.sample_rate, 22050);

    const auto source = sound::read_audio_file(in);
    const sound::Buffer mono = sound::to_mono(source.interleaved, 2);
    // The expected note uses the file as read back, mixed to mono, with default settings, no
    // length and master gain 0.9. These are what the command uses when given no options.
    const sound::Buffer want = sound::render_chain(mono, 22050, {}, {}, 0.9, 0.0);
    EXPECT_EQ(rendered.interleaved, want);
}

TEST_F(CliRender, AppliesParamsLengthAndGain)
{
    const std::string in = stereo_wav();
    const std::string params = path("p.json");
    // lp_cut is written as a JSON integer, and the expected settings hold it as 3000 too.
    std::ofstream(params) << R"({"reverb_on": true, "reverb_mix": 0.5, "lp_cut": 3000})";
    const std::string out = path("out.wav");
    ASSERT_EQ(run({"render", in, out, "--params", params, "--length-ms", "50", "--master-gain",
                   "0.5", "--no-dither"}),
              0)
        << err_.str();
    const auto rendered = sound::read_audio_file(out);
    const auto source = sound::read_audio_file(in);
    const sound::PianoParams p{{"reverb_on", true}, {"reverb_mix", 0.5}, {"lp_cut", 3000}};
    const sound::Buffer want =
        sound::render_chain(sound::to_mono(source.interleaved, 2), 22050, p, 50.0, 0.5, 0.0);
    // 50 ms at 22050 Hz is 1102.5 samples, truncated to 1102.
    ASSERT_EQ(rendered.interleaved.size(), 1102u);
    EXPECT_EQ(rendered.interleaved, want);
}

TEST_F(CliRender, ReportsBadInputWithoutWritingOutput)
{
    const std::string out = path("out.wav");
    // A missing input fails with code 1, names the file and creates no output.
    EXPECT_EQ(run({"render", path("missing.wav"), out}), 1);
    EXPECT_NE(err_.str().find("missing.wav"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));

    const std::string in = stereo_wav();
    const std::string params = path("bad.json");
    // A valid JSON array is refused for not being an object. The next write truncates the file and
    // fills it with text that is not JSON at all.
    std::ofstream(params) << "[1, 2]";
    EXPECT_EQ(run({"render", in, out, "--params", params}), 1);
    EXPECT_NE(err_.str().find("JSON object"), std::string::npos);
    std::ofstream(params) << "{not json";
    EXPECT_EQ(run({"render", in, out, "--params", params}), 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliRender, RejectsMalformedArguments)
{
    // Code 2 covers a missing output path, a length that is not a number or is negative, an option
    // without its value, and an unknown option. --help succeeds and prints usage to standard
    // output.
    EXPECT_EQ(run({"render", "only-one.wav"}), 2);
    EXPECT_EQ(run({"render", "a.wav", "b.wav", "--length-ms", "ten"}), 2);
    EXPECT_NE(err_.str().find("--length-ms"), std::string::npos);
    EXPECT_EQ(run({"render", "a.wav", "b.wav", "--length-ms", "-1"}), 2);
    EXPECT_NE(err_.str().find("negative"), std::string::npos) << err_.str();
    EXPECT_EQ(run({"render", "a.wav", "b.wav", "--master-gain"}), 2);
    EXPECT_EQ(run({"render", "a.wav", "b.wav", "--loud"}), 2);
    EXPECT_EQ(run({"render", "--help"}), 0);
    EXPECT_NE(out_.str().find("usage: tonvale-cli render"), std::string::npos);
}

TEST_F(CliRender, RefusesWrongOrNonFiniteParamsNamingTheKey)
{
    const std::string in = stereo_wav();
    const std::string out = path("out.wav");
    struct Case {
        std::string json;
        std::string message;
    };
    // Most messages name the key and give the wrong value's type and text. The overflow case
    // carries the JSON reader's own message instead.
    const Case cases[] = {
        {R"({"reverb_on": "yes"})",
         R"(parameter "reverb_on" must be true or false, not a text ("yes"))"},
        {R"({"reverb_on": 1})", R"(parameter "reverb_on" must be true or false, not a number (1))"},
        {R"({"reverb_mix": true})",
         R"(parameter "reverb_mix" must be a number, not a boolean (true))"},
        {R"({"lp_cut": "3000"})", R"(parameter "lp_cut" must be a number, not a text ("3000"))"},
        {R"({"delay_tempo": 4})", R"(parameter "delay_tempo" must be a text, not a number (4))"},
        // JSON has no infinity; the reader refuses what would overflow to one.
        {R"({"reverb_mix": 1e400})", R"(number overflow parsing '1e400')"},
        {R"({"comp_ratio": [4]})", R"(parameter "comp_ratio" must be a number, not a list ([4]))"},
        {R"({"my_key": null})",
         R"(parameter "my_key" must be a boolean, a number or a text, not null)"},
    };
    const std::string params = path("p.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The temporary stream truncates the file each round, so no earlier case leaks into the
        // next.
        std::ofstream(params) << c.json;
        EXPECT_EQ(run({"render", in, out, "--params", params}), 1);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(out));
    }

    // A key the chain does not know is only worth a warning.
    std::ofstream(params) << R"({"reverb_onn": true, "reverb_mix": 1})";
    // The known key still applies and the render succeeds. The misspelt key only draws a warning
    // on standard error.
    EXPECT_EQ(run({"render", in, out, "--params", params}), 0) << err_.str();
    EXPECT_NE(err_.str().find(R"(warning: unknown parameter "reverb_onn")"), std::string::npos)
        << err_.str();
}

TEST_F(CliRender, NeverWritesNonFiniteSamplesAndKeepsTheOldFile)
{
    const std::string in = stereo_wav();
    // write_file returns the path it wrote, here a three-byte placeholder that must survive the
    // failed render.
    const std::string out = fixtures::write_file(path("out.wav"), {'o', 'l', 'd'});
    // A gain of 3.5e38 lifts the peak beyond the largest float, so the rendered samples are not
    // finite and the command fails with 1.
    EXPECT_EQ(run({"render", in, out, "--master-gain", "3.5e38"}), 1);
    EXPECT_NE(err_.str().find("the rendered sound is not finite"), std::string::npos) << err_.str();
    EXPECT_EQ(content_of(out), "old");
    // Only the input and the old output remain, so no partial or extra file is left.
    EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(CliRender, ReplacesTheTargetOnlyWhenTheNewFileIsComplete)
{
    const std::string in = stereo_wav();
    const std::string out = fixtures::write_file(path("out.wav"), {'o', 'l', 'd'});
    // Unusual permissions let the second half check that a replacement keeps them.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A file size limit stands in for a full disk: the child's writes fail half way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, SIGXFSZ is ignored, so exceeding the 4096-byte limit makes writes fail instead
    // of killing the process. The child exits 0 only if the command failed with 1 and said it
    // cannot write the target.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::ostringstream o, e;
        ::_exit(cli::run({"render", in, out}, o, e) == 1 &&
                        e.str().find("cannot write " + out) != std::string::npos
                    ? 0
                    : 1);
    }
    int status = 0;
    // The child must exit normally with status 0. The target keeps its old bytes, and no extra
    // file stays in the folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as such";
    EXPECT_EQ(content_of(out), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));

    // Without the limit the same render replaces it and keeps its permissions.
    ASSERT_EQ(run({"render", in, out}), 0) << err_.str();
    // The full render holds 4410 samples, the input's length.
    EXPECT_EQ(sound::read_audio_file(out).interleaved.size(), 4410u);
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(CliRender, BoundsItsInputAndRefusesLyingHeaders)
{
    const std::string out = path("out.wav");
    // The file declares a rate of 1 Hz, outside the accepted range, so the command stops with 1
    // and quotes the range.
    const std::string slow = fixtures::write_file(
        path("slow.wav"), fixtures::wav_bytes({1, 1, 1, 16}, fixtures::pcm16(4000)));
    EXPECT_EQ(run({"render", slow, out}), 1);
    EXPECT_NE(err_.str().find("sample rate 1 Hz is outside 4000-768000 Hz"), std::string::npos)
        << err_.str();

    const std::string lying = fixtures::write_file(
        path("lying.flac"), fixtures::flac_bytes({44100, 1, 1ull << 31, 256, 4}));
    // A FLAC file whose header does not match its data still renders, and the output holds 1024
    // samples.
    ASSERT_EQ(run({"render", lying, out, "--no-dither"}), 0) << err_.str();
    EXPECT_EQ(sound::read_audio_file(out).interleaved.size(), 1024u);

    // 601 s at 4 kHz: only the first 10 minutes are read, with a warning.
    const std::string long_wav = fixtures::write_file(
        path("long.wav"), fixtures::wav_bytes({1, 1, 4000, 8}, fixtures::Bytes(601 * 4000, 0x90)));
    // The cap of 2400000 samples is 600 s at 4000 Hz. Reading stops there with a warning, and the
    // 10 ms length keeps the render short.
    ASSERT_EQ(run({"render", long_wav, out, "--length-ms", "10"}), 0) << err_.str();
    EXPECT_NE(err_.str().find("warning: only the first 2400000 samples"), std::string::npos)
        << err_.str();
}

TEST_F(CliRender, DoubleDashEndsTheOptions)
{
    const std::string in = stereo_wav();
    // The input is renamed to "-h", a name that reads as the help option unless options have
    // ended.
    fs::rename(in, path("-h"));
    // Relative names, so they really begin with '-'.
    const fs::path back = fs::current_path();
    fs::current_path(dir_);
    // The first --no-dither is an option. After --, "-h" and "--no-dither" are taken as the input
    // and output paths.
    const int status = run({"render", "--no-dither", "--", "-h", "--no-dither"});
    // The working folder is restored before any ASSERT can return early, so a failure never leaves
    // the process inside the folder TearDown deletes.
    fs::current_path(back);
    ASSERT_EQ(status, 0) << err_.str();
    EXPECT_TRUE(fs::exists(path("--no-dither")));
    // No usage text means "-h" was not read as help.
    EXPECT_EQ(out_.str().find("usage"), std::string::npos);
}

}  // namespace

namespace {

// name picks how the target is prepared and also names the test instance; expected must appear in
// the error.
struct TargetCase {
    const char* name;
    const char* expected;  // in the message
};

// Reuses CliRender's per-test folder and helpers for each parameter.
class CliRenderTarget : public CliRender, public testing::WithParamInterface<TargetCase> {};

// Whatever is at OUT and is not a regular file the user may write stays as it was.
TEST_P(CliRenderTarget, IsRefusedAndLeftAsItWas)
{
    const std::string in = stereo_wav();
    const std::string which = GetParam().name;
    const std::string out = path("out.wav");
    const std::string kept = path("kept.wav");
    // kept is the symlink's target. Its content shows whether the command wrote through the link.
    std::ofstream(kept) << "someone's file";
    if (which == "Symlink")
        fs::create_symlink(kept, out);
    if (which == "Fifo") {
        ASSERT_EQ(::mkfifo(out.c_str(), 0644), 0);
    }
    if (which == "Folder")
        fs::create_directory(out);
    if (which == "ReadOnly") {
        std::ofstream(out) << "read-only file";
        fs::permissions(out, fs::perms::owner_read);
    }
    if (which == "Device") {
        if (::geteuid() != 0 || ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            GTEST_SKIP() << "needs root to make a device node";
    }
    struct stat before {};
    // lstat describes the entry at out itself, not what a symlink points to. So an unchanged inode
    // and mode show the entry was neither replaced nor altered.
    ASSERT_EQ(::lstat(out.c_str(), &before), 0);
    const auto names_before = names();

    // Every kind of target must fail with 1.
    EXPECT_EQ(run({"render", in, out}), 1);

    EXPECT_NE(err_.str().find(GetParam().expected), std::string::npos) << err_.str();
    struct stat after {};
    ASSERT_EQ(::lstat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(content_of(kept), "someone's file");
    // The folder listing must not gain a stray file.
    EXPECT_EQ(names(), names_before);
}

// The lambda names each instance after its case, so a failure reports which kind of target broke.
INSTANTIATE_TEST_SUITE_P(Cases, CliRenderTarget,
                         testing::Values(TargetCase{"Symlink", "link"},
                                         TargetCase{"Fifo", "not a regular file"},
                                         TargetCase{"Device", "not a regular file"},
                                         TargetCase{"Folder", "folder"},
                                         TargetCase{"ReadOnly", "read-only"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
