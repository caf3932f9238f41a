#include "signals.h"

#include "tests/fixtures/lying_audio.h"
#include "core/io/audio_decoder.h"
#include "core/io/errors.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using analysis::ANALYSIS_RATE;
using analysis::DecoderChoice;

using Channels = std::vector<std::vector<float>>;

// Writes channels in any format libsndfile writes (FLAC, Ogg Vorbis, float WAV).
void write_with_sndfile(const fs::path& path, int format, const Channels& channels, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& c : channels)
            interleaved.push_back(c[i]);
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(file);
}

std::vector<float> chord_tones(int rate, double seconds, std::initializer_list<int> notes)
{
    std::vector<float> x(static_cast<std::size_t>(rate * seconds), 0.0f);
    for (int m : notes)
        analysis_test::add_note(x, rate, 0.0, seconds, m, 0.15);
    return x;
}

double rms(std::span<const float> x)
{
    double s = 0.0;
    for (float v : x)
        s += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

struct SameAudioCase {
    std::string name;
    std::function<void(const fs::path&)> write;
    double tolerance;  // of the difference's RMS, relative to the signal's
};

// The light decoder stands in for FFmpeg on the formats it reads: the same length,
// loudness and samples, whatever the rate, channels and sample format.
TEST(LightDecoder, DecodesTheSameSamplesAsFfmpeg)
{
    const Channels stereo = {chord_tones(44100, 3.0, {48, 55, 64}),
                             chord_tones(44100, 3.0, {43, 59, 67})};
    std::vector<float> with_nan = chord_tones(22050, 2.0, {57, 60, 64});
    with_nan[500] = std::numeric_limits<float>::quiet_NaN();
    with_nan[9000] = -std::numeric_limits<float>::infinity();
    const SameAudioCase cases[] = {
        {"stereo 44.1 kHz 16-bit WAV",
         [&](const fs::path& p) { analysis_test::write_wav(p, stereo, 44100); }, 0.01},
        {"mono 8 kHz WAV, resampled up",
         [](const fs::path& p) {
             analysis_test::write_wav(p, {chord_tones(8000, 2.0, {50, 57, 62})}, 8000);
         },
         0.01},
        {"mono WAV at the analysis rate",
         [](const fs::path& p) {
             analysis_test::write_wav(p, {chord_tones(22050, 2.0, {45, 52})}, 22050);
         },
         1e-6},
        {"48 kHz stereo FLAC",
         [&](const fs::path& p) {
             write_with_sndfile(
                 p, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                 {chord_tones(48000, 2.0, {48, 52, 55}), chord_tones(48000, 2.0, {40, 47})}, 48000);
         },
         0.01},
        {"float WAV with samples that are not numbers",
         [&](const fs::path& p) {
             fixtures::write_file(
                 p.string(), fixtures::wav_bytes({3, 1, 22050, 32}, fixtures::float32(with_nan)));
         },
         1e-6},
    };
    analysis_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "clip.wav";
        c.write(path);
        const auto light = analysis::load_audio_mono_with(DecoderChoice::LightOnly, path.string());
        const auto ffmpeg =
            analysis::load_audio_mono_with(DecoderChoice::FfmpegOnly, path.string());
        EXPECT_EQ(light.rate, ANALYSIS_RATE);
        EXPECT_EQ(light.nonfinite, ffmpeg.nonfinite);
        ASSERT_NEAR(static_cast<double>(light.samples.size()),
                    static_cast<double>(ffmpeg.samples.size()), 2.0);
        const std::size_t n = std::min(light.samples.size(), ffmpeg.samples.size());
        // The resamplers' filters differ at the very ends; compare what lies between.
        const std::size_t edge = 256;
        std::vector<float> difference;
        for (std::size_t i = edge; i + edge < n; ++i)
            difference.push_back(light.samples[i] - ffmpeg.samples[i]);
        const double reference = rms(std::span(ffmpeg.samples).subspan(edge, n - 2 * edge));
        ASSERT_GT(reference, 0.01);
        EXPECT_LT(rms(difference) / reference, c.tolerance);
        EXPECT_NEAR(rms(light.samples), rms(ffmpeg.samples), 0.01 * rms(ffmpeg.samples));
    }
}

// The format is read from the content: a name says nothing.
TEST(LightDecoder, ReadsAFileWhateverItsName)
{
    analysis_test::TempDir dir;
    for (const char* name : {"take 1.mp3", "song", "voice.memo", "LOUD.WAV"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / name;
        write_with_sndfile(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                           {chord_tones(44100, 1.0, {60, 64, 67})}, 44100);
        const auto audio = analysis::load_audio_mono_with(DecoderChoice::LightOnly, path.string());
        EXPECT_NEAR(static_cast<double>(audio.samples.size()), ANALYSIS_RATE, 64.0);
        EXPECT_NEAR(rms(audio.samples), rms(chord_tones(ANALYSIS_RATE, 1.0, {60, 64, 67})), 0.05);
    }
}

// What the light decoder leaves alone goes to FFmpeg, so every file decodes as before.
TEST(LightDecoder, LeavesWhatItDoesNotReadToFfmpeg)
{
    analysis_test::TempDir dir;
    const auto tone = analysis_test::sine(44100, 1.0, 330.0, 0.3);
    const fs::path three = dir.path() / "three channels.odd";
    analysis_test::write_wav(three, {tone, tone, tone}, 44100);
    const fs::path text = dir.path() / "notes.wav";
    fixtures::write_file(text.string(), fixtures::Bytes(4000, 'x'));

    for (const fs::path& path : {three, text}) {
        SCOPED_TRACE(path.string());
        try {
            analysis::load_audio_mono_with(DecoderChoice::LightOnly, path.string());
            ADD_FAILURE() << "the light decoder read it";
        } catch (const analysis::DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string() + "' without FFmpeg"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_NEAR(static_cast<double>(analysis::load_audio_mono(three.string()).samples.size()),
                ANALYSIS_RATE, 64.0);
    EXPECT_THROW(analysis::load_audio_mono(text.string()), analysis::DecodeError);
}

struct LimitCase {
    DecoderChoice choice;
    int source_rate;
    int target_rate;
    double seconds;      // of the file
    double max_seconds;  // asked for
    std::size_t expected;
};

// Both decoders stop at the same sample and read a short file whole.
TEST(LightDecoder, StopsWhereFfmpegStops)
{
    analysis_test::TempDir dir;
    const LimitCase cases[] = {
        {DecoderChoice::LightOnly, 8000, 16000, 30.0, 10.0, 160000},
        {DecoderChoice::FfmpegOnly, 8000, 16000, 30.0, 10.0, 160000},
        {DecoderChoice::LightOnly, 44100, ANALYSIS_RATE, 3.0, 1.5, 33075},
        {DecoderChoice::FfmpegOnly, 44100, ANALYSIS_RATE, 3.0, 1.5, 33075},
        {DecoderChoice::LightOnly, ANALYSIS_RATE, ANALYSIS_RATE, 1.5, 90.0, 33075},
        {DecoderChoice::FfmpegOnly, ANALYSIS_RATE, ANALYSIS_RATE, 1.5, 90.0, 33075},
        {DecoderChoice::LightOnly, ANALYSIS_RATE, ANALYSIS_RATE, 2.0, 1.0, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.choice)) + " from " +
                     std::to_string(c.source_rate) + " Hz, " + std::to_string(c.max_seconds) +
                     " s");
        const fs::path path = dir.path() / "long.wav";
        analysis_test::write_wav(path, {analysis_test::sine(c.source_rate, c.seconds, 220.0, 0.3)},
                                 c.source_rate);
        const auto audio =
            analysis::load_audio_mono_with(c.choice, path.string(), c.target_rate, c.max_seconds);
        EXPECT_EQ(audio.samples.size(), c.expected);
        EXPECT_EQ(audio.rate, c.target_rate);
    }
}

bool have_ffmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// Encodes a WAV with the ffmpeg program; extra holds its output options.
void encode(const fs::path& wav, const fs::path& out, const std::string& extra)
{
    const std::string command =
        "ffmpeg -loglevel error -y -i '" + wav.string() + "' " + extra + " '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// MP3s, with or without a tag in front, decode to what FFmpeg makes of them:
// the encoder's delay and padding dropped the same way.
TEST(LightDecoder, DecodesMp3AsFfmpegDoes)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const fs::path wav = dir.path() / "music.wav";
    analysis_test::write_wav(
        wav, {chord_tones(44100, 3.0, {48, 55, 64}), chord_tones(44100, 3.0, {43, 59, 67})}, 44100);
    const std::pair<const char*, std::string> encodings[] = {
        {"plain.mp3", "-write_xing 0 -id3v2_version 0"},
        {"tagged.mp3", "-metadata title=Intro -id3v2_version 3"},
        {"mono 22 kHz.mp3", "-ac 1 -ar 22050"},
    };
    for (const auto& [name, options] : encodings) {
        SCOPED_TRACE(name);
        const fs::path mp3 = dir.path() / name;
        encode(wav, mp3, options);
        const auto light = analysis::load_audio_mono_with(DecoderChoice::LightOnly, mp3.string());
        const auto ffmpeg = analysis::load_audio_mono_with(DecoderChoice::FfmpegOnly, mp3.string());
        ASSERT_NEAR(static_cast<double>(light.samples.size()),
                    static_cast<double>(ffmpeg.samples.size()), 2.0);
        const std::size_t n = std::min(light.samples.size(), ffmpeg.samples.size());
        std::vector<float> difference;
        for (std::size_t i = 256; i + 256 < n; ++i)
            difference.push_back(light.samples[i] - ffmpeg.samples[i]);
        EXPECT_LT(rms(difference) / rms(ffmpeg.samples), 0.01);
    }
}

// AAC in MP4 decodes to what FFmpeg makes of it: the encoder's priming dropped as
// the edit list says, whether the movie box comes before or after the audio.
TEST(LightDecoder, DecodesM4aAsFfmpegDoes)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    struct Case {
        const char* name;
        int rate;
        int channels;
        double seconds;
        std::string options;
    };
    const Case cases[] = {
        {"stereo 44.1 kHz.m4a", 44100, 2, 3.0, "-c:a aac -b:a 160k"},
        {"mono 48 kHz.m4a", 48000, 1, 2.0, "-c:a aac"},
        {"stereo 48 kHz, movie first.m4a", 48000, 2, 2.5, "-c:a aac -movflags +faststart"},
        {"mono 22.05 kHz.mp4", 22050, 1, 2.0, "-c:a aac"},
        {"long enough to decode in two halves.m4a", 44100, 2, 7.0, "-c:a aac"},
        // Noise substitution fills bands with noise each decoder draws its own way,
        // which would be most of what a clip this short holds.
        {"shorter than a frame.m4a", 44100, 2, 0.015, "-c:a aac -aac_pns 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path wav = dir.path() / "music.wav";
        Channels channels = {chord_tones(c.rate, c.seconds, {48, 55, 64})};
        if (c.channels == 2)
            channels.push_back(chord_tones(c.rate, c.seconds, {43, 59, 67}));
        analysis_test::write_wav(wav, channels, c.rate);
        const fs::path m4a = dir.path() / c.name;
        encode(wav, m4a, c.options);
        // At the file's own rate: what is compared is the two AAC decoders, not resamplers.
        // Two threads, as for a file analysed alone; the analysis-rate check below has one.
        const auto light =
            analysis::load_audio_mono_with(DecoderChoice::LightOnly, m4a.string(), c.rate,
                                           analysis::DEFAULT_MAX_SECONDS, {.threads = 2});
        const auto ffmpeg =
            analysis::load_audio_mono_with(DecoderChoice::FfmpegOnly, m4a.string(), c.rate);
        ASSERT_NEAR(static_cast<double>(light.samples.size()),
                    static_cast<double>(ffmpeg.samples.size()), 2.0);
        const std::size_t n = std::min(light.samples.size(), ffmpeg.samples.size());
        std::vector<float> difference;
        for (std::size_t i = 0; i < n; ++i)
            difference.push_back(light.samples[i] - ffmpeg.samples[i]);
        EXPECT_LT(rms(difference), 0.01 * rms(ffmpeg.samples));
        EXPECT_NEAR(static_cast<double>(
                        analysis::load_audio_mono_with(DecoderChoice::LightOnly, m4a.string())
                            .samples.size()),
                    static_cast<double>(
                        analysis::load_audio_mono_with(DecoderChoice::FfmpegOnly, m4a.string())
                            .samples.size()),
                    2.0);
    }
}

// One of many files: FFmpeg is loaded once for all of them and decodes AAC faster,
// so the light decoder leaves m4a to it; other formats it still reads.
TEST(LightDecoder, LeavesM4aAmongManyFilesToFfmpeg)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const fs::path wav = dir.path() / "music.wav";
    analysis_test::write_wav(wav, {chord_tones(44100, 1.0, {50, 57, 62})}, 44100);
    const fs::path m4a = dir.path() / "music.m4a";
    encode(wav, m4a, "-c:a aac");
    analysis::DecodeHints many;
    many.many_files = true;
    try {
        analysis::load_audio_mono_with(DecoderChoice::LightOnly, m4a.string(), ANALYSIS_RATE,
                                       analysis::DEFAULT_MAX_SECONDS, many);
        ADD_FAILURE() << "the light decoder read it";
    } catch (const analysis::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("many files"), std::string::npos) << e.what();
    }
    EXPECT_NEAR(static_cast<double>(analysis::load_audio_mono(m4a.string(), ANALYSIS_RATE,
                                                              analysis::DEFAULT_MAX_SECONDS, many)
                                        .samples.size()),
                ANALYSIS_RATE, 600.0);  // the encoder's padding stays in, up to a frame
    EXPECT_NO_THROW(analysis::load_audio_mono_with(DecoderChoice::LightOnly, wav.string(),
                                                   ANALYSIS_RATE, analysis::DEFAULT_MAX_SECONDS,
                                                   many));
}

// What the MP4 reader does not take, FFmpeg still reads: another codec, a file cut
// short, several audio tracks, a damaged frame (in the half a second thread decodes).
TEST(LightDecoder, LeavesOtherMp4ToFfmpeg)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const fs::path wav = dir.path() / "music.wav";
    analysis_test::write_wav(
        wav, {chord_tones(44100, 6.0, {50, 57, 62}), chord_tones(44100, 6.0, {45, 52})}, 44100);
    struct Case {
        const char* name;
        std::string options;
        std::uintmax_t cut_to;  // bytes kept; 0 keeps all
        bool damaged = false;   // junk three quarters into the audio
    };
    const Case cases[] = {
        {"alac.m4a", "-c:a alac", 0},
        {"cut short.m4a", "-c:a aac -movflags +faststart", 20000},
        {"two tracks.m4a", "-map 0:a -map 0:a -c:a aac", 0},
        {"damaged.m4a", "-c:a aac", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path m4a = dir.path() / c.name;
        encode(wav, m4a, c.options);
        if (c.cut_to > 0)
            fs::resize_file(m4a, c.cut_to);
        if (c.damaged) {
            // The movie box comes last and is small: this is inside the audio.
            std::fstream file(m4a, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(fs::file_size(m4a) * 3 / 4));
            const std::string junk(600, '\x5a');
            file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        try {
            analysis::load_audio_mono_with(DecoderChoice::LightOnly, m4a.string(), ANALYSIS_RATE,
                                           analysis::DEFAULT_MAX_SECONDS, {.threads = 2});
            ADD_FAILURE() << "the light decoder read it";
        } catch (const analysis::DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("' without FFmpeg: "), std::string::npos)
                << e.what();
        }
        testing::internal::CaptureStderr();
        const auto audio = analysis::load_audio_mono(m4a.string());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_GT(audio.samples.size(), c.cut_to > 0 ? 1000u : 6 * ANALYSIS_RATE - 2048u);
    }
}

// A file analysed alone is decoded in stretches on several threads at once; the
// seams must not show: the same samples as one decoder gives, whatever the length
// header says, at the file's own rate and resampled.
TEST(LightDecoder, DecodesOnSeveralThreadsAsOnOne)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const fs::path wav = dir.path() / "music.wav";
    analysis_test::write_wav(
        wav, {chord_tones(44100, 9.0, {48, 55, 64}), chord_tones(44100, 9.0, {43, 59, 67})}, 44100);
    const std::pair<const char*, std::string> encodings[] = {
        {"constant rate, no length header.mp3", "-write_xing 0 -id3v2_version 0"},
        {"variable rate.mp3", "-q:a 4"},
        {"variable rate, no length header.mp3", "-q:a 4 -write_xing 0"},
        {"mono.mp3", "-ac 1"},
        {"aac.m4a", "-c:a aac"},
        {"stereo.flac", "-c:a flac"},
        {"mono.flac", "-c:a flac -ac 1"},
        {"pcm.wav", "-c:a pcm_s16le"},
    };
    for (const auto& [name, options] : encodings) {
        SCOPED_TRACE(name);
        const fs::path file = dir.path() / name;
        encode(wav, file, options);
        const auto one =
            analysis::load_audio_mono_with(DecoderChoice::LightOnly, file.string(), 44100,
                                           analysis::DEFAULT_MAX_SECONDS, {.threads = 1});
        const auto two =
            analysis::load_audio_mono_with(DecoderChoice::LightOnly, file.string(), 44100,
                                           analysis::DEFAULT_MAX_SECONDS, {.threads = 2});
        ASSERT_EQ(one.samples.size(), two.samples.size());
        // Without a length header the encoder's delay and padding stay in.
        EXPECT_NEAR(static_cast<double>(one.samples.size()), 9.0 * 44100, 0.05 * 44100);
        double worst = 0.0;
        for (std::size_t i = 0; i < one.samples.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::abs(one.samples[i] - two.samples[i])));
        // Noise substitution in AAC draws other noise in the second decoder.
        // FLAC is lossless: its halves join without a trace.
        const double allowed = file.extension() == ".m4a"   ? 0.02
                               : file.extension() == ".mp3" ? 1e-6
                                                            : 0.0;
        EXPECT_LE(worst, allowed);
        // Resampled, each thread's resampler starts a little before its stretch.
        const auto one_resampled =
            analysis::load_audio_mono_with(DecoderChoice::LightOnly, file.string(), ANALYSIS_RATE,
                                           analysis::DEFAULT_MAX_SECONDS, {.threads = 1});
        const auto many_resampled =
            analysis::load_audio_mono_with(DecoderChoice::LightOnly, file.string(), ANALYSIS_RATE,
                                           analysis::DEFAULT_MAX_SECONDS, {.threads = 3});
        ASSERT_EQ(one_resampled.samples.size(), many_resampled.samples.size());
        double worst_resampled = 0.0;
        for (std::size_t i = 0; i < one_resampled.samples.size(); ++i)
            worst_resampled =
                std::max(worst_resampled, static_cast<double>(std::abs(one_resampled.samples[i] -
                                                                       many_resampled.samples[i])));
        EXPECT_LE(worst_resampled, std::max(allowed, 1e-4));
        // And where less is asked for, the halves split what is asked for.
        const auto part = analysis::load_audio_mono_with(DecoderChoice::LightOnly, file.string(),
                                                         44100, 6.0, {.threads = 2});
        EXPECT_EQ(part.samples.size(), 6u * 44100);
    }
}

// A damaged MP3 still decodes, and the decoders print nothing: standard error is
// the command line's, for its own messages. MP3 inside a WAV is FFmpeg's too.
TEST(LightDecoder, DamagedMp3DecodesQuietly)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const fs::path wav = dir.path() / "music.wav";
    analysis_test::write_wav(wav, {chord_tones(44100, 4.0, {50, 57, 62})}, 44100);
    struct Case {
        const char* name;
        std::string options;
        bool light_reads_it;
    };
    const Case cases[] = {
        {"damaged.mp3", "", true},
        {"damaged mp3 inside.wav", "-c:a libmp3lame -f wav", false},
    };
    for (const auto& [name, options, light_reads_it] : cases) {
        SCOPED_TRACE(name);
        const fs::path mp3 = dir.path() / name;
        encode(wav, mp3, options);
        {
            std::fstream file(mp3, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(fs::file_size(mp3) / 2));
            const std::string junk(700, '\x5a');
            file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        testing::internal::CaptureStderr();
        const auto audio = analysis::load_audio_mono(mp3.string());
        if (light_reads_it)
            EXPECT_NO_THROW(analysis::load_audio_mono_with(DecoderChoice::LightOnly, mp3.string()));
        else
            EXPECT_THROW(analysis::load_audio_mono_with(DecoderChoice::LightOnly, mp3.string()),
                         analysis::DecodeError);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "");
        EXPECT_NEAR(static_cast<double>(audio.samples.size()), 4.0 * ANALYSIS_RATE,
                    0.1 * ANALYSIS_RATE);
    }
}

// The light decoder mixes MP3 to mono inside libmpg123, with a gain that depends on
// the channels; a stream that changes them midway is FFmpeg's, which mixes each part
// by its own shape.
TEST(LightDecoder, LeavesMp3WhoseChannelsChangeToFfmpeg)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const fs::path mono_wav = dir.path() / "mono.wav";
    const fs::path stereo_wav = dir.path() / "stereo.wav";
    analysis_test::write_wav(mono_wav, {chord_tones(44100, 1.0, {50, 57, 62})}, 44100);
    analysis_test::write_wav(
        stereo_wav, {chord_tones(44100, 1.0, {48, 55}), chord_tones(44100, 1.0, {52, 60})}, 44100);
    const fs::path mono = dir.path() / "mono.mp3";
    const fs::path stereo = dir.path() / "stereo.mp3";
    encode(mono_wav, mono, "-write_xing 0 -id3v2_version 0");
    encode(stereo_wav, stereo, "-write_xing 0 -id3v2_version 0");
    const fs::path joined = dir.path() / "mono then stereo.mp3";
    {
        std::ofstream out(joined, std::ios::binary);
        for (const fs::path& part : {mono, stereo})
            out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    try {
        analysis::load_audio_mono_with(DecoderChoice::LightOnly, joined.string());
        ADD_FAILURE() << "the light decoder read it";
    } catch (const analysis::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("without FFmpeg"), std::string::npos) << e.what();
    }
    EXPECT_NEAR(static_cast<double>(analysis::load_audio_mono(joined.string()).samples.size()),
                2.0 * ANALYSIS_RATE, 0.1 * ANALYSIS_RATE);
}

// AAC in ADTS frames also starts with sync bits; it is FFmpeg's, whatever its name.
TEST(LightDecoder, LeavesAacNamedMp3ToFfmpeg)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    analysis_test::TempDir dir;
    const fs::path wav = dir.path() / "music.wav";
    analysis_test::write_wav(wav, {chord_tones(44100, 2.0, {50, 57, 62})}, 44100);
    const fs::path aac = dir.path() / "really aac.mp3";
    encode(wav, aac, "-c:a aac -f adts");
    EXPECT_THROW(analysis::load_audio_mono_with(DecoderChoice::LightOnly, aac.string()),
                 analysis::DecodeError);
    EXPECT_NEAR(static_cast<double>(analysis::load_audio_mono(aac.string()).samples.size()),
                2.0 * ANALYSIS_RATE, 0.05 * ANALYSIS_RATE);
}

}  // namespace
