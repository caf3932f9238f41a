/*
 * Tests the command-line render command end to end. Each test writes a stereo 24-bit WAV into its
 * own temporary folder and runs cli::run with captured output and error streams. Successful runs
 * are compared sample for sample with sound::render_chain applied to the same mono mix-down. The
 * fixture creates the folder in SetUp and removes it in TearDown, so every test starts empty. The
 * tests expect exit code 0 for success or help, 1 for unreadable input or parameters, and 2 for
 * malformed arguments.
 */
#include "command.h"

#include "piano_widget/sound/render.h"
#include "piano_widget/sound/wav_io.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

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
        // The folder name joins the process id and the test name, so separate processes and
        // separate tests get separate folders.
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
        // 4410 frames at 22050 Hz is 0.2 s. The left channel is a sine stepping 0.05 radians per
        // sample, about 175 Hz, and the right is a constant 0.2, so the mono mix matches neither
        // channel.
        for (int i = 0; i < 4410; ++i) {
            frames.push_back(static_cast<float>(0.6 * std::sin(0.05 * i)));
            frames.push_back(0.2f);
        }
        const std::string p = path("in.wav");
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr);
        if (f) {
            // sf_writef_float counts frames, not samples, hence half the interleaved size.
            sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
            sf_close(f);
        }
        return p;
    }

    int run(const cli::Args& args)
    {
        // Both streams are emptied first, so each find in a test sees only the messages of the
        // latest run.
        out_.str({});
        err_.str({});
        return cli::run(args, out_, err_);
    }

    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(CliRender, RendersAMonoMixOfTheInputAtItsRate)
{
    const std::string in = stereo_wav();
    const std::string out = path("out.wav");
    ASSERT_EQ(run({"render", in, out, "--no-dither"}), 0) << err_.str();
    const auto rendered = sound::read_audio_file(out);
    EXPECT_EQ(rendered.channels, 1);
    EXPECT_EQ(rendered.sample_rate, 22050);

    const auto source = sound::read_audio_file(in);
    const sound::Buffer mono = sound::to_mono(source.interleaved, 2);
    // The exact comparison holds only if the command, given no options, renders with empty params,
    // no length, gain 0.9 and no dither, which are the arguments given here.
    const sound::Buffer want = sound::render_chain(mono, 22050, {}, {}, 0.9, 0.0);
    EXPECT_EQ(rendered.interleaved, want);
}

TEST_F(CliRender, AppliesParamsLengthAndGain)
{
    const std::string in = stereo_wav();
    const std::string params = path("p.json");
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
    // 50 ms at 22050 Hz is 1102.5 frames, so the expected mono output holds 1102 samples.
    ASSERT_EQ(rendered.interleaved.size(), 1102u);
    EXPECT_EQ(rendered.interleaved, want);
}

TEST_F(CliRender, ReportsBadInputWithoutWritingOutput)
{
    const std::string out = path("out.wav");
    // A missing input exits with 1, names the path in the error, and writes no output file.
    EXPECT_EQ(run({"render", path("missing.wav"), out}), 1);
    EXPECT_NE(err_.str().find("missing.wav"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));

    const std::string in = stereo_wav();
    const std::string params = path("bad.json");
    // An array is valid JSON but not an object, and the error message says so.
    std::ofstream(params) << "[1, 2]";
    EXPECT_EQ(run({"render", in, out, "--params", params}), 1);
    EXPECT_NE(err_.str().find("JSON object"), std::string::npos);
    // The stream truncates on open, so the file now holds only malformed text.
    std::ofstream(params) << "{not json";
    EXPECT_EQ(run({"render", in, out, "--params", params}), 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliRender, RejectsMalformedArguments)
{
    // Exit code 2 covers usage errors: a missing output path, a non-numeric length, an option
    // without its value, and an unknown flag.
    EXPECT_EQ(run({"render", "only-one.wav"}), 2);
    EXPECT_EQ(run({"render", "a.wav", "b.wav", "--length-ms", "ten"}), 2);
    EXPECT_NE(err_.str().find("--length-ms"), std::string::npos);
    EXPECT_EQ(run({"render", "a.wav", "b.wav", "--master-gain"}), 2);
    EXPECT_EQ(run({"render", "a.wav", "b.wav", "--loud"}), 2);
    // Help prints usage to the output stream and exits with 0.
    EXPECT_EQ(run({"render", "--help"}), 0);
    EXPECT_NE(out_.str().find("usage: tonvale-cli render"), std::string::npos);
}

}  // namespace
