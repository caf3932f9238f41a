/*
 * Feeds the decoder, the analysis and the command line input built to mislead them, and checks
 * that each refuses it with a message naming the file and the reason, or reads only what is really
 * there. Bad headers are written byte by byte by the fixtures into a temporary folder. Special
 * files, names that look like protocols and a playlist are made on disk beside them. Samples that
 * are not finite numbers must come out as counted silence at every stage: the decoded samples, the
 * file analysis and the command's warning.
 */
#include "command.h"
#include "signals.h"
#include "test_helpers.h"

#include "core/analysis/analyze.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"
#include "tests/fixtures/lying_audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using analysis_test::decode_error_of;

namespace fs = std::filesystem;
using analysis::ANALYSIS_RATE;

// Runs with the test folder as the working directory, for names relative to it.
class InFolder {
public:
    // The old working directory is saved before the change, and the destructor goes back to it, so
    // later tests see the folder they started in. Copying is deleted so that only one object
    // restores it.
    explicit InFolder(const fs::path& dir) : back_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(back_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path back_;
};

TEST(HostileAudio, RefusesLyingShapesAndSpecialFilesWithTheReason)
{
    analysis_test::TempDir dir;
    auto file = [&](const std::string& name, const fixtures::Bytes& bytes) {
        return fixtures::write_file((dir.path() / name).string(), bytes);
    };
    const std::string fifo = (dir.path() / "fifo.mp3").string();
    // A FIFO, a directory and a character device each stand for a file kind that is not regular.
    // The assertion stops the test if the FIFO could not be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.wav");

    struct Case {
        std::string path;
        std::string reason;
    };
    // The rates 1 Hz and 1000000 Hz fall on either side of the range quoted in the message, and
    // 100 channels is above the limit of 64.
    const Case cases[] = {
        {file("rate1.wav", fixtures::wav_bytes({1, 1, 1, 16}, fixtures::pcm16(4000))),
         "sample rate 1 Hz is outside 4000-768000 Hz"},
        {file("rate1.flac", fixtures::flac_bytes({1, 1, 1024})),
         "sample rate 1 Hz is outside 4000-768000 Hz"},
        {file("rate1M.wav", fixtures::wav_bytes({1, 1, 1000000, 16}, fixtures::pcm16(4000))),
         "sample rate 1000000 Hz is outside 4000-768000 Hz"},
        {file("channels100.wav", fixtures::wav_bytes({1, 100, 44100, 16}, fixtures::pcm16(4000))),
         "100 channels are more than 64"},
        {fifo, "it is a FIFO, not a regular file"},
        {(dir.path() / "folder.wav").string(), "it is a directory, not a regular file"},
        {"/dev/zero", "it is a character device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The message must contain both the offending path and the reason, so a user can tell
        // which file failed and why.
        const std::string message = decode_error_of(c.path);
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

TEST(HostileAudio, ALyingLengthCostsOnlyWhatIsThere)
{
    analysis_test::TempDir dir;
    // The header claims 2^31 frames: 2147483648 / 44100 ≈ 48696 s, about 13.5 hours.
    const std::string path =
        fixtures::write_file((dir.path() / "claims_2e31.flac").string(),
                             fixtures::flac_bytes({44100, 2, 1ull << 31, 4410, 10}));
    const analysis::MonoAudio audio = analysis::load_audio_mono(path);
    // 1 s of audio at the analysis rate; the claim of 13 hours reserved nothing beyond the cap.
    EXPECT_NEAR(static_cast<double>(audio.samples.size()), ANALYSIS_RATE, 64.0);
    // The test bounds capacity rather than size, so memory reserved on the header's word alone
    // would fail the check even though the decoded length is right.
    EXPECT_LE(audio.samples.capacity(),
              static_cast<std::size_t>(analysis::DEFAULT_MAX_SECONDS * ANALYSIS_RATE) + 8192);
}

// FFmpeg would read these as protocols: a name is always a file.
TEST(HostileAudio, NamesWithColonsAreFiles)
{
    analysis_test::TempDir dir;
    const std::pair<std::string, double> files[] = {
        {"Intro: take 1.wav", 1.0}, {"pipe:0", 0.5}, {"file:a.wav", 0.25}, {"http:x", 0.75}};
    // The files are written by full path, but loaded below by bare name from inside the folder.
    // The loader therefore receives strings such as "pipe:0" exactly as a user would type them.
    for (const auto& [name, seconds] : files)
        analysis_test::write_wav(dir.path() / name,
                                 {analysis_test::sine(22050, seconds, 440.0, 0.5)}, 22050);
    InFolder here(dir.path());
    for (const auto& [name, seconds] : files) {
        SCOPED_TRACE(name);
        const analysis::MonoAudio audio = analysis::load_audio_mono(name);
        // Each file has its own length, so the length read back shows that the named file, and not
        // some other source, was read.
        EXPECT_NEAR(static_cast<double>(audio.samples.size()), seconds * ANALYSIS_RATE, 64.0);
    }
}

// A playlist names another file; the recording alone is read.
TEST(HostileAudio, APlaylistCannotMakeItReadAnotherFile)
{
    analysis_test::TempDir dir;
    // FFmpeg's playlist reader takes a FLAC segment (it checks segments by extension).
    fixtures::write_file((dir.path() / "other.flac").string(), fixtures::flac_bytes({}));
    const fs::path list = dir.path() / "list.m3u8";
    // The temporary stream is flushed and closed at the end of the statement, before the load.
    std::ofstream(list)
        << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nother.flac\n#EXT-X-ENDLIST\n";
    EXPECT_THROW(analysis::load_audio_mono(list.string()), analysis::DecodeError);
}

TEST(HostileAudio, NonFiniteSamplesAreSilenceNotASilentRecording)
{
    analysis_test::TempDir dir;
    std::vector<float> tone = analysis_test::sine(22050, 3.0, 440.0, 0.5);
    tone[1000] = std::numeric_limits<float>::quiet_NaN();
    tone[20000] = std::numeric_limits<float>::infinity();
    tone[30000] = -std::numeric_limits<float>::infinity();
    const std::string path =
        fixtures::write_file((dir.path() / "nan.wav").string(),
                             fixtures::wav_bytes({3, 1, 22050, 32}, fixtures::float32(tone)));

    const analysis::MonoAudio audio = analysis::load_audio_mono(path);
    EXPECT_EQ(audio.nonfinite, 3u);
    for (float v : audio.samples)
        ASSERT_TRUE(std::isfinite(v));

    // The key must not be empty: the three silenced samples leave a 3 s tone that the analysis can
    // still place.
    const analysis::FileAnalysis result = analysis::analyze_file(path);
    EXPECT_EQ(result.nonfinite_samples, 3u);
    EXPECT_FALSE(result.key.empty());

    std::ostringstream out, err;
    EXPECT_EQ(cli::run({"analyze", path}, out, err), 0) << err.str();
    EXPECT_NE(err.str().find("warning: " + path +
                             ": 3 samples that are not numbers were analysed as silence"),
              std::string::npos)
        << err.str();
}

// Doubles beyond the float range are finite in the file but infinite once converted,
// at the source's rate or after resampling: silence too, counted.
TEST(HostileAudio, SamplesBeyondTheFloatRangeAreSilence)
{
    analysis_test::TempDir dir;
    for (const std::uint32_t rate : {8000u, 44100u}) {
        std::vector<double> tone(rate, 0.0);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5 * std::sin(static_cast<double>(i) * 0.3);
        // Both values are finite doubles but far above the float maximum of about 3.4e38. At 8000
        // Hz they reach the output without resampling; at 44100 Hz they pass through the resampler
        // first.
        tone[100] = 1e300;
        tone[200] = -1e200;
        fixtures::Bytes data;
        for (double v : tone) {
            std::uint64_t bits = 0;
            // The bits are copied out so the double's exact IEEE bit pattern is written as 8
            // little-endian bytes.
            std::memcpy(&bits, &v, sizeof bits);
            fixtures::put_le(data, bits, 8);
        }
        const std::string path =
            fixtures::write_file((dir.path() / ("huge" + std::to_string(rate) + ".wav")).string(),
                                 fixtures::wav_bytes({3, 1, rate, 64}, data));
        const analysis::MonoAudio audio = analysis::load_audio_mono(path, 8000);
        // The check is at least two rather than exactly two.
        EXPECT_GE(audio.nonfinite, 2u) << rate;
        for (float v : audio.samples)
            ASSERT_TRUE(std::isfinite(v)) << rate;
    }
}

TEST(HostileAudio, CommandLineEscapesControlCharactersAndHonoursDoubleDash)
{
    std::ostringstream out, err;
    // The escape byte and the newline must appear in the error as the text \x1b and \n, so the
    // file name cannot colour or break the terminal.
    EXPECT_EQ(cli::run({"analyze", "/nonexistent/\x1b[31mred\n.mp3"}, out, err), 1);
    EXPECT_EQ(err.str().find('\x1b'), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("/nonexistent/\\x1b[31mred\\n.mp3"), std::string::npos) << err.str();

    std::ostringstream out2, err2;
    // After "--", "-h" is a file name rather than the help flag: no usage is printed, and reading
    // it fails with exit code 1.
    EXPECT_EQ(cli::run({"analyze", "--", "-h"}, out2, err2), 1);
    EXPECT_EQ(out2.str().find("usage"), std::string::npos);
    EXPECT_NE(err2.str().find("tonvale-cli analyze: -h: cannot read '-h'"), std::string::npos)
        << err2.str();
}

}  // namespace
