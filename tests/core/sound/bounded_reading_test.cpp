/*
 * Tests how read_mono_audio_file and read_audio_file guard against audio files whose headers
 * cannot be trusted. The files are built by the lying_audio fixtures, which write WAV and FLAC
 * bytes whose headers may claim rates, channel counts or lengths that the data does not match. The
 * tests check refusals of bad header values with exact messages, refusal of non-regular files,
 * memory kept within the samples present and the time cap, the truncated flag, and replacement of
 * non-finite samples. Each test writes into its own temporary directory, removed in TearDown.
 */
#include "core/sound/wav_io.h"
#include "tests/fixtures/lying_audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::FlacShape;
using fixtures::WavShape;

class BoundedReading : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("tonvale_bounded_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, const Bytes& bytes)
    {
        return fixtures::write_file((dir_ / name).string(), bytes);
    }

    fs::path dir_;
};

// What the header says is refused before any sample is read.
TEST_F(BoundedReading, RefusesRatesAndChannelCountsOutOfRange)
{
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message;
    };
    // The accepted rate range is 4000 to 768000 Hz, so 3999 and 1000000 fall just outside it. More
    // than 64 channels is refused, as is a file with no samples. The same checks apply to FLAC.
    const Case cases[] = {
        {"rate1.wav", fixtures::wav_bytes({1, 1, 1, 16}, fixtures::pcm16(2000)),
         "sample rate 1 Hz is outside 4000-768000 Hz"},
        {"rate3999.wav", fixtures::wav_bytes({1, 1, 3999, 16}, fixtures::pcm16(2000)),
         "sample rate 3999 Hz is outside 4000-768000 Hz"},
        {"rate1M.wav", fixtures::wav_bytes({1, 1, 1000000, 16}, fixtures::pcm16(2000)),
         "sample rate 1000000 Hz is outside 4000-768000 Hz"},
        {"rate1.flac", fixtures::flac_bytes(FlacShape{1, 1, 1024}),
         "sample rate 1 Hz is outside 4000-768000 Hz"},
        {"channels100.wav", fixtures::wav_bytes({1, 100, 44100, 16}, fixtures::pcm16(2000)),
         "100 channels are more than 64"},
        {"empty.wav", fixtures::wav_bytes({}, {}), "the file holds no audio samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.bytes);
        try {
            sound::read_mono_audio_file(path, sound::SAMPLE_READ_LIMITS);
            ADD_FAILURE() << "accepted";
        } catch (const sound::AudioFileError& e) {
            // The message has the form "cannot read <path>: <reason>", with the path unquoted.
            EXPECT_EQ(std::string(e.what()), "cannot read " + path + ": " + c.message);
        }
        // read_audio_file, which keeps all channels, refuses the same files.
        EXPECT_THROW(sound::read_audio_file(path), sound::AudioFileError);
    }
}

TEST_F(BoundedReading, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    const std::string fifo = (dir_ / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir_ / "dir.wav");
    // A FIFO with no writer, a directory and a character device must all be refused as "not a
    // regular file" without being opened for reading, so the test cannot hang.
    for (const std::string& path : {fifo, (dir_ / "dir.wav").string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        try {
            sound::read_mono_audio_file(path, sound::SAMPLE_READ_LIMITS);
            ADD_FAILURE() << "accepted";
        } catch (const sound::AudioFileError& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos)
                << e.what();
        }
    }
}

// A header may claim any length; memory follows the samples actually there, up to the cap.
TEST_F(BoundedReading, LyingLengthsReadOnlyWhatIsThereWithinTheCap)
{
    struct Case {
        std::string name;
        Bytes bytes;
        std::size_t frames;
    };
    // The WAV header claims 0xFFFFFFF0 bytes but only 3000 frames exist, and exactly those are
    // returned. In the FLAC rows, the expected counts are 256 × 4 = 1024 and 128 × 3 = 384, even
    // though the headers claim 2^31 and 2^35 frames.
    const Case cases[] = {
        {"long_claim.wav",
         fixtures::wav_bytes({1, 1, 44100, 16, 0xFFFFFFF0u}, fixtures::pcm16(3000)), 3000},
        {"long_claim.flac", fixtures::flac_bytes(FlacShape{44100, 1, 1ull << 31, 256, 4}), 1024},
        {"stereo_claim.flac", fixtures::flac_bytes(FlacShape{48000, 2, 1ull << 35, 128, 3}), 384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got =
            sound::read_mono_audio_file(file(c.name, c.bytes), sound::SAMPLE_READ_LIMITS);
        EXPECT_EQ(got.samples.size(), c.frames);
        // Running out of data before the claimed length is not counted as truncation.
        EXPECT_FALSE(got.truncated);
        // Whatever the header claims, no more than the 30 s cap is ever reserved.
        EXPECT_LE(got.samples.capacity(), static_cast<std::size_t>(30 * got.sample_rate));
    }
}

TEST_F(BoundedReading, StopsAtTheCapAndSaysSo)
{
    // 12 s at 4 kHz against caps of 10 s and of 30000 samples.
    const std::string path =
        file("long.wav", fixtures::wav_bytes({1, 2, 4000, 16}, fixtures::pcm16(96000)));
    // 96000 16-bit samples across 2 channels give 48000 frames, which is 12 s at 4000 Hz. A 10 s
    // cap keeps 40000 frames and sets truncated. Reserved capacity also stays within the cap.
    const auto by_time = sound::read_mono_audio_file(path, {10.0});
    EXPECT_EQ(by_time.samples.size(), 40000u);
    EXPECT_TRUE(by_time.truncated);
    EXPECT_LE(by_time.samples.capacity(), 40000u);
    // The second limit is a sample count. Its 30000 is smaller than the 40000 that 10 s allows, so
    // the count wins.
    const auto by_count = sound::read_mono_audio_file(path, {10.0, 30000});
    EXPECT_EQ(by_count.samples.size(), 30000u);
    EXPECT_TRUE(by_count.truncated);
    // Exactly at the cap is not cut.
    const auto whole = sound::read_mono_audio_file(path, {12.0});
    EXPECT_EQ(whole.samples.size(), 48000u);
    EXPECT_FALSE(whole.truncated);
}

TEST_F(BoundedReading, NonFiniteSamplesReadAsSilenceAndAreCounted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Stereo frames: (0.5, NaN) (Inf, -Inf) (0.25, 0.75)
    const std::string path = file(
        "nan.wav", fixtures::wav_bytes({3, 2, 8000, 32},
                                       fixtures::float32({0.5f, nan, inf, -inf, 0.25f, 0.75f})));
    // Mono is the mean of each frame with non-finite values taken as 0: (0.5 + 0) / 2 = 0.25, (0 +
    // 0) / 2 = 0, and (0.25 + 0.75) / 2 = 0.5. NaN, Inf and -Inf are counted separately, which
    // makes 3.
    const auto mono = sound::read_mono_audio_file(path, sound::SAMPLE_READ_LIMITS);
    EXPECT_EQ(mono.nonfinite, 3u);
    ASSERT_EQ(mono.samples.size(), 3u);
    EXPECT_FLOAT_EQ(mono.samples[0], 0.25f);
    EXPECT_FLOAT_EQ(mono.samples[1], 0.0f);
    EXPECT_FLOAT_EQ(mono.samples[2], 0.5f);

    const auto frames = sound::read_audio_file(path);
    // The multichannel reader keeps the samples interleaved and writes 0 in place of each
    // non-finite value.
    EXPECT_EQ(frames.interleaved, (sound::Buffer{0.5f, 0.0f, 0.0f, 0.0f, 0.25f, 0.75f}));
}

}  // namespace
