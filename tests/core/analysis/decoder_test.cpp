/*
 * Checks that load_audio_mono returns mono audio at ANALYSIS_RATE and stops at a length limit, 90
 * s by default. It also checks that bad arguments throw invalid_argument, that missing, garbage
 * and empty files give messages naming the problem, and that FFmpeg libraries are loaded only on
 * the first decode. When the ffmpeg program is present, music is encoded into several containers;
 * each is checked against the WAV reference for length, loudness, chroma, onset time, tempo and
 * key.
 */
#include "signals.h"
#include "test_helpers.h"

#include "core/analysis/analyze.h"
#include "core/analysis/chroma.h"
#include "core/analysis/key.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>

namespace {

using analysis_test::decode_error_of;

using analysis::ANALYSIS_RATE;
namespace fs = std::filesystem;

// Returns 0 for an empty vector rather than dividing by zero.
double rms(const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / x.size());
}

// Pearson correlation of two 12-bin chroma vectors; subtracting the means and dividing by the
// spreads makes a uniform gain between formats irrelevant.
double correlation(const std::array<double, 12>& a, const std::array<double, 12>& b)
{
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / 12;
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / 12;
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < 12; ++k) {
        ab += (a[k] - ma) * (b[k] - mb);
        aa += (a[k] - ma) * (a[k] - ma);
        bb += (b[k] - mb) * (b[k] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

TEST(Decoder, StereoIsMixedToMonoAndResampled)
{
    analysis_test::TempDir dir;
    const auto tone = analysis_test::sine(44100, 2.0, 440.0, 0.5);
    analysis_test::write_wav(dir.path() / "tone.wav", {tone, tone}, 44100);

    const analysis::MonoAudio audio = analysis::load_audio_mono((dir.path() / "tone.wav").string());
    EXPECT_EQ(audio.rate, ANALYSIS_RATE);
    EXPECT_NEAR(static_cast<double>(audio.samples.size()), 2.0 * ANALYSIS_RATE, 64.0);
    // Same tone at the new rate: compare with the ideal sine, skipping the filter's edges.
    const auto ideal = analysis_test::sine(ANALYSIS_RATE, 2.0, 440.0, 1.0);
    double dot = 0, xx = 0, yy = 0;
    // Skips the first and last 1000 samples, where resampling edges differ from the ideal sine.
    for (std::size_t i = 1000; i + 1000 < std::min(ideal.size(), audio.samples.size()); ++i) {
        dot += audio.samples[i] * ideal[i];
        xx += audio.samples[i] * audio.samples[i];
        yy += ideal[i] * ideal[i];
    }
    // The normalized dot product must exceed 0.99. The absolute value lets a sign flip pass.
    EXPECT_GT(std::abs(dot) / std::sqrt(xx * yy), 0.99);
    // A sine of amplitude 0.5 has RMS 0.5/√2 ≈ 0.354, so the floor is about 0.106. Summing the two
    // identical channels must not lose most of the level.
    EXPECT_GT(rms(audio.samples), 0.3 * 0.5 / std::sqrt(2.0));
}

TEST(Decoder, ShortFileIsReadWhole)
{
    analysis_test::TempDir dir;
    analysis_test::write_wav(dir.path() / "short.wav",
                             {analysis_test::sine(ANALYSIS_RATE, 1.5, 330.0, 0.3)}, ANALYSIS_RATE);
    const auto audio = analysis::load_audio_mono((dir.path() / "short.wav").string());
    // Written at ANALYSIS_RATE, so no resampling happens and the count must be exact.
    EXPECT_EQ(audio.samples.size(), static_cast<std::size_t>(1.5 * ANALYSIS_RATE));
}

TEST(Decoder, StopsAfterTheLimit)
{
    analysis_test::TempDir dir;
    const int rate = 8000;
    analysis_test::write_wav(dir.path() / "long.wav",
                             {analysis_test::sine(rate, 100.0, 220.0, 0.3)}, rate);
    const std::string path = (dir.path() / "long.wav").string();
    // 100 s at 8000 Hz is cut to 90 s at the output rate, so the count follows ANALYSIS_RATE, not
    // the file's rate.
    EXPECT_EQ(analysis::load_audio_mono(path).samples.size(),
              static_cast<std::size_t>(90 * ANALYSIS_RATE));
    // An explicit rate of 16000 and a limit of 10 s give 16000 × 10 = 160000 samples.
    EXPECT_EQ(analysis::load_audio_mono(path, 16000, 10.0).samples.size(), 160000u);
}

TEST(Decoder, RejectsALengthOrRateThatIsNotPositive)
{
    // any.wav is never created. If a file were opened before these checks, a decode error would
    // come instead of invalid_argument.
    EXPECT_THROW(analysis::load_audio_mono("any.wav", 0), std::invalid_argument);
    EXPECT_THROW(analysis::load_audio_mono("any.wav", ANALYSIS_RATE, 0.0), std::invalid_argument);
    EXPECT_THROW(analysis::load_audio_mono("any.wav", ANALYSIS_RATE, std::nan("")),
                 std::invalid_argument);
}

TEST(Decoder, MissingFileNamesThePathAndTheReason)
{
    const std::string message = decode_error_of("/nonexistent/folder/song.mp3");
    EXPECT_NE(message.find("/nonexistent/folder/song.mp3"), std::string::npos) << message;
    // The operating system's text for a missing file must be carried into the message.
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
}

TEST(Decoder, GarbageFileIsADecodeError)
{
    analysis_test::TempDir dir;
    const fs::path path = dir.path() / "garbage.mp3";
    {
        std::ofstream out(path);
        // Two hundred lines of text give the decoder a sizeable non-audio input.
        for (int i = 0; i < 200; ++i)
            out << "this is a shopping list, not a song " << i << '\n';
    }
    const std::string message = decode_error_of(path.string());
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find("cannot"), std::string::npos) << message;
}

TEST(Decoder, EmptyFileIsADecodeError)
{
    analysis_test::TempDir dir;
    const fs::path path = dir.path() / "empty.wav";
    std::ofstream(path).close();
    // Any message passes; only that decoding fails is checked.
    EXPECT_FALSE(decode_error_of(path.string()).empty());
}

bool have_ffmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// The same music through each lossy and lossless container decodes to the same
// length, loudness and pitch content.
TEST(Decoder, FormatsDecodeToTheSameContent)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const int rate = 44100;
    std::vector<float> left(rate * 4, 0.0f);
    std::vector<float> right(rate * 4, 0.0f);
    // The two channels hold different notes, and the right one starts 0.5 s later, so the mono mix
    // must keep both.
    for (int m : {55, 59, 62, 67})
        analysis_test::add_note(left, rate, 0.0, 4.0, m, 0.2);
    for (int m : {43, 62, 71})
        analysis_test::add_note(right, rate, 0.5, 3.5, m, 0.2);
    const fs::path wav = dir.path() / "music.wav";
    analysis_test::write_wav(wav, {left, right}, rate);

    // The WAV decode serves as the reference that each encoding is compared against.
    const auto reference = analysis::load_audio_mono(wav.string());
    const auto reference_chroma =
        analysis::sum_chroma(analysis::compute_chroma(reference.samples, reference.rate));
    for (const char* ext : {"mp3", "flac", "m4a"}) {
        const fs::path encoded = dir.path() / (std::string("music.") + ext);
        const std::string command =
            "ffmpeg -loglevel error -y -i '" + wav.string() + "' '" + encoded.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto audio = analysis::load_audio_mono(encoded.string());
        EXPECT_EQ(audio.rate, ANALYSIS_RATE) << ext;
        // Lengths may differ by up to 0.06 s, to allow for encoder framing.
        EXPECT_NEAR(static_cast<double>(audio.samples.size()),
                    static_cast<double>(reference.samples.size()), 0.06 * ANALYSIS_RATE)
            << ext;
        EXPECT_NEAR(rms(audio.samples), rms(reference.samples), 0.1 * rms(reference.samples))
            << ext;
        const auto chroma =
            analysis::sum_chroma(analysis::compute_chroma(audio.samples, audio.rate));
        // Summed chroma of each format must correlate above 0.99 with the WAV's.
        EXPECT_GT(correlation(chroma, reference_chroma), 0.99) << ext;
    }
}

// Where the first loud sample lies, in seconds.
double first_onset(const analysis::MonoAudio& audio)
{
    for (std::size_t i = 0; i < audio.samples.size(); ++i)
        if (std::fabs(audio.samples[i]) > 0.2f)
            return static_cast<double>(i) / audio.rate;
    // Returns -1 when no sample passes the 0.2 threshold.
    return -1.0;
}

// The same music in every container: the encoders' priming and padding (AAC in MP4,
// Opus, MP3) are dropped, so the audio starts at the same moment and gets the same
// tempo and key whatever the format.
TEST(Decoder, EveryFormatKeepsTheAudioInPlaceAndTheTempo)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const int rate = 44100;
    std::vector<float> music(static_cast<std::size_t>(rate * 0.7), 0.0f);
    const auto clicks = analysis_test::click_track(rate, 12.0, 99.0);
    music.insert(music.end(), clicks.begin(), clicks.end());
    // The chord is held at amplitude 0.05, under the 0.2 onset threshold, so the clicks alone set
    // the first onset.
    for (int m : {57, 61, 64})
        analysis_test::add_note(music, rate, 0.7, 12.0, m, 0.05);
    const fs::path wav = dir.path() / "take.wav";
    analysis_test::write_wav(wav, {music, music}, rate);

    const auto reference = analysis::load_audio_mono(wav.string());
    const analysis::FileAnalysis expected = analysis::analyze_file(wav.string());
    // The reference must start within 2 ms of the 0.7 s of leading silence.
    ASSERT_NEAR(first_onset(reference), 0.7, 0.002);
    for (const char* ext : {"mp3", "flac", "m4a", "opus", "ogg"}) {
        const fs::path encoded = dir.path() / (std::string("take.") + ext);
        const std::string command =
            "ffmpeg -loglevel error -y -i '" + wav.string() + "' '" + encoded.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // An encoder's leading delay left in place would shift this onset by more than the 3 ms
        // allowed.
        EXPECT_NEAR(first_onset(analysis::load_audio_mono(encoded.string())),
                    first_onset(reference), 0.003)
            << ext;
        const analysis::FileAnalysis got = analysis::analyze_file(encoded.string());
        // Tempos are compared as shown to the user, not as raw values.
        EXPECT_EQ(analysis::displayed_tempo(got.tempo), analysis::displayed_tempo(expected.tempo))
            << ext;
        EXPECT_EQ(got.key, expected.key) << ext;
        EXPECT_EQ(got.mode, expected.mode) << ext;
    }
}

}  // namespace

namespace {

bool ffmpeg_is_mapped()
{
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    // Looks for libavcodec among the memory regions the process has mapped on Linux.
    return text.find("libavcodec") != std::string::npos;
}

// Commands that decode nothing must not pay for loading FFmpeg; the first decode
// loads it.
TEST(DecoderModule, FfmpegIsLoadedOnTheFirstDecodeOnly)
{
    // Tests share one process, so an earlier decode leaves the library mapped and the check has no
    // meaning.
    if (ffmpeg_is_mapped())
        GTEST_SKIP() << "an earlier test in this process has decoded already";
    analysis_test::TempDir dir;
    const auto path = dir.path() / "tone.wav";
    analysis_test::write_wav(path, {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
    // Writing the WAV must not load the library.
    EXPECT_FALSE(ffmpeg_is_mapped());
    EXPECT_EQ(analysis::load_audio_mono(path.string()).samples.size(),
              static_cast<std::size_t>(ANALYSIS_RATE / 2));
    // The decode itself maps the library.
    EXPECT_TRUE(ffmpeg_is_mapped());
}

}  // namespace
