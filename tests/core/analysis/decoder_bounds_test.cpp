// Files far larger than their audio, and decodes stopped from outside: what they
// cost is bounded by the audio, not by the file's size.
#include "signals.h"
#include "test_helpers.h"

#include "core/analysis/analyze.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using analysis::ANALYSIS_RATE;

constexpr std::uintmax_t FOUR_GIB = std::uintmax_t{4} << 30;

bool have_ffmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// Encodes a wav into ext with the ffmpeg program.
fs::path encoded(const fs::path& wav, const std::string& ext)
{
    fs::path out = wav;
    out.replace_extension(ext);
    if (ext == "wav")
        return wav;
    const std::string command =
        "ffmpeg -loglevel error -y -i '" + wav.string() + "' '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

void append_bytes(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> noise_bytes(std::size_t n)
{
    std::mt19937 random(7);
    std::vector<char> bytes(n);
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// An ID3v2.4 tag of `size` bytes of padding, written before the file's bytes.
void prepend_id3(const fs::path& path, std::uint32_t size)
{
    std::ifstream in(path, std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), {}};
    in.close();
    std::string tag = "ID3";
    tag += {4, 0, 0};
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((size >> shift) & 0x7F);
    tag.append(size, '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << tag << body;
}

// Gigabytes after the audio: zeros (a sparse tail), or a damaged stretch and then
// zeros; before it, a tag that is long but legal. Every format decodes the audio
// that is there and stops reading soon after it.
TEST(HugeFiles, AudioFollowedByGigabytesDecodesToTheAudio)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const double seconds = 3.0;
    const auto tone = analysis_test::sine(44100, seconds, 440.0, 0.3);
    const fs::path wav = dir.path() / "take.wav";
    analysis_test::write_wav(wav, {tone, tone}, 44100);

    enum class Tail { Zeros, DamagedThenZeros, LongTagThenZeros };
    for (const std::string ext : {"wav", "flac", "mp3", "m4a", "ogg", "opus"})
        for (Tail tail : {Tail::Zeros, Tail::DamagedThenZeros, Tail::LongTagThenZeros}) {
            if (tail == Tail::LongTagThenZeros && ext != "mp3")
                continue;  // an ID3 tag in front belongs to MP3
            const fs::path clip = encoded(wav, ext);
            const fs::path big = dir.path() / ("big." + ext);
            fs::copy_file(clip, big, fs::copy_options::overwrite_existing);
            if (tail == Tail::DamagedThenZeros)
                append_bytes(big, noise_bytes(256 * 1024));
            if (tail == Tail::LongTagThenZeros)
                prepend_id3(big, 8u << 20);
            fs::resize_file(big, FOUR_GIB);

            const auto audio = analysis::load_audio_mono(big.string());
            const double got = static_cast<double>(audio.samples.size()) / ANALYSIS_RATE;
            const int label = static_cast<int>(tail);
            EXPECT_GE(got, seconds - 0.05) << ext << " tail " << label;
            // Noise decoded as audio is fine, as long as the zeros end it.
            EXPECT_LT(got, tail == Tail::DamagedThenZeros ? seconds + 10.0 : seconds + 0.1)
                << ext << " tail " << label;
        }
}

// Gigabytes of zeros before any audio: the read gives up with a message rather than
// searching them all.
TEST(HugeFiles, NoAudioInTheFirstStretchGivesUpWithAMessage)
{
    analysis_test::TempDir dir;
    const fs::path path = dir.path() / "zeros.mp3";
    {
        std::ofstream(path, std::ios::binary).put('\0');
    }
    fs::resize_file(path, FOUR_GIB);
    // Audio at the very end, where no bounded read reaches.
    const auto tone = analysis_test::sine(22050, 1.0, 440.0, 0.3);
    const fs::path wav = dir.path() / "tone.wav";
    analysis_test::write_wav(wav, {tone}, 22050);
    {
        std::ifstream in(wav, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(FOUR_GIB - bytes.size()));
        out << bytes;
    }
    const std::string error = analysis_test::decode_error_of(path.string());
    EXPECT_NE(error.find("no audio found in the first"), std::string::npos) << error;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
}

std::atomic<int> stop_polls{0};
bool stop_after_a_few_polls() { return stop_polls.fetch_add(1) >= 3; }

// Ctrl-C in a scan reaches the decode under way: it ends with DecodeStopped, and
// the next decode without a stop check runs as usual.
TEST(DecodeStop, AStopCheckEndsTheDecodeUnderWay)
{
    analysis_test::TempDir dir;
    const fs::path wav = dir.path() / "long.wav";
    analysis_test::write_wav(wav, {analysis_test::sine(44100, 20.0, 440.0, 0.3)}, 44100);

    stop_polls = 0;
    analysis::set_decode_stop_check(&stop_after_a_few_polls);
    EXPECT_THROW(analysis::load_audio_mono(wav.string()), analysis::DecodeStopped);
    analysis::set_decode_stop_check(nullptr);
    EXPECT_GT(stop_polls.load(), 3);

    const auto audio = analysis::load_audio_mono(wav.string());
    EXPECT_EQ(audio.samples.size(), static_cast<std::size_t>(20 * ANALYSIS_RATE));
}

}  // namespace
