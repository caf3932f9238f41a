/*
 * Tests loading a folder of sample files into a map from key to mono buffer, both through
 * AudioEngine::load_dir and through load_sample_dir called directly. Files are keyed by their note
 * name, spelled sharp when the theory flag is on. Samples are mixed to mono, resampled to the
 * output rate, capped at 30 seconds, and NaN samples become silence. Each entry that is refused
 * gets one "Failed to load" line on stdout while the other files still load. Progress and
 * cancellation go through LoadControl, and SampleFolderSource is checked to give the same map as
 * the engine.
 */
#include "test_support.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"
#include "core/sound/note_source.h"
#include "core/sound/sample_loading.h"

#include "tests/fixtures/lying_audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include <sys/stat.h>

using enginetest::TempDir;
using enginetest::write_wav;

namespace {

class SampleLoading : public ::testing::Test {
protected:
    // output_defaults() is global, so it is reset before and after each test; a test that sets the
    // sample rate cannot leak it into the next.
    void SetUp() override { sound::output_defaults() = sound::OutputDefaults{}; }
    void TearDown() override { sound::output_defaults() = sound::OutputDefaults{}; }

    // A backend with no devices whose stream opening throws, so any attempt to reach a device
    // would fail the test.
    struct NoDevice : sound::AudioBackend {
        std::vector<std::pair<int, sound::DeviceInfo>> list_devices() override { return {}; }
        int default_output_device() override { return -1; }
        std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings&,
                                                                sound::StreamCallback) override
        {
            throw sound::AudioBackendError("no device");
        }
        void play_once(std::span<const float>, int, std::optional<int>) override {}
    };

    // Loading never touches the device.
    sound::AudioEngine engine{44100, std::make_shared<NoDevice>()};
    TempDir dir;

    // Warnings and failures are printed to stdout, so each load captures it for the checks.
    std::string load_and_capture()
    {
        ::testing::internal::CaptureStdout();
        engine.load_dir(dir.path().string());
        return ::testing::internal::GetCapturedStdout();
    }
};

// Keys come back in the map's iteration order, which the expected vectors follow, for example
// "A#2" before "C#4".
std::vector<std::string> keys_of(const sound::SampleMap& samples)
{
    std::vector<std::string> keys;
    for (const auto& [key, buf] : samples)
        keys.push_back(key);
    return keys;
}

TEST_F(SampleLoading, StereoFileBecomesTheMeanOfItsChannels)
{
    // Six interleaved values make three stereo frames: (0.5, -0.25), (0.25, 0.75) and (-1, 0).
    // Their means are 0.125, 0.5 and -0.5.
    write_wav(dir.file("C4.wav"), {0.5f, -0.25f, 0.25f, 0.75f, -1.0f, 0.0f}, 2, 44100);
    EXPECT_EQ(load_and_capture(), "");
    ASSERT_EQ(keys_of(engine.samples), std::vector<std::string>{"C4"});
    const auto& c4 = engine.samples["C4"];
    ASSERT_EQ(c4.size(), 3u);
    EXPECT_NEAR(c4[0], 0.125f, 1e-4);
    EXPECT_NEAR(c4[1], 0.5f, 1e-4);
    EXPECT_NEAR(c4[2], -0.5f, 1e-4);
}

TEST_F(SampleLoading, FileAt48000IsResampledToTheOutputRate)
{
    // One second at 48 kHz should become about 44,100 samples, and the measured pitch must stay
    // within 0.2 Hz of 440.
    write_wav(dir.file("A4.wav"), enginetest::sine(440.0, 48000, 48000), 1, 48000);
    load_and_capture();
    EXPECT_EQ(engine.samples_fs, 44100);
    EXPECT_NEAR(static_cast<double>(engine.samples["A4"].size()), 44100.0, 2.0);
    EXPECT_NEAR(enginetest::estimate_frequency(engine.samples["A4"], 44100), 440.0, 0.2);
}

TEST_F(SampleLoading, FilesFollowTheRateOfAnOpenStream)
{
    // With the default output rate at 48000, samples_fs follows it, so one second recorded at 44.1
    // kHz grows to about 48,000 samples.
    sound::output_defaults().sample_rate = 48000;
    write_wav(dir.file("A4.wav"), enginetest::sine(440.0, 44100, 44100), 1, 44100);
    load_and_capture();
    EXPECT_EQ(engine.samples_fs, 48000);
    EXPECT_NEAR(static_cast<double>(engine.samples["A4"].size()), 48000.0, 2.0);
}

TEST_F(SampleLoading, SpellingsOfOneNoteShareItsKeyAndTheLaterListedWins)
{
    write_wav(dir.file("C4.WAV"), std::vector<float>(10, 0.25f), 1, 44100);
    write_wav(dir.file("c4.wav"), std::vector<float>(10, -0.5f), 1, 44100);
    load_and_capture();
    ASSERT_EQ(keys_of(engine.samples), std::vector<std::string>{"C4"});
    const auto order = enginetest::listing_order(dir.path());
    // Both spellings map to the key "C4". Which one wins depends on the folder's listing order, so
    // the expected value is taken from the file listed last.
    const float expected = order.back() == "c4.wav" ? -0.5f : 0.25f;
    EXPECT_NEAR(engine.samples["C4"][0], expected, 1e-4);
}

TEST_F(SampleLoading, FlatNamedFileIsKeyedByTheSharpName)
{
    // Flat names are stored under their sharp equivalents: Db4 becomes C#4 and Bb2 becomes A#2.
    write_wav(dir.file("Db4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    write_wav(dir.file("Bb2.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    load_and_capture();
    EXPECT_EQ(keys_of(engine.samples), (std::vector<std::string>{"A#2", "C#4"}));
}

TEST_F(SampleLoading, WithoutTheTheoryFacilityKeysAreTheBareNames)
{
    // With the theory flag off, the key is the file's stem unchanged, including its letter case.
    engine.use_theory = false;
    write_wav(dir.file("Db4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    write_wav(dir.file("c4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    load_and_capture();
    EXPECT_EQ(keys_of(engine.samples), (std::vector<std::string>{"Db4", "c4"}));
}

TEST_F(SampleLoading, BrokenFileIsReportedAndTheOthersLoad)
{
    write_wav(dir.file("C4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    write_wav(dir.file("E4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    // Only D4.wav is a broken WAV. notes.txt and F4.wav.bak do not end in .wav, so they are
    // skipped without any message.
    std::ofstream(dir.file("D4.wav")) << "not a wave file";
    std::ofstream(dir.file("notes.txt")) << "skipped";
    std::ofstream(dir.file("F4.wav.bak")) << "skipped";

    const std::string out = load_and_capture();
    EXPECT_EQ(keys_of(engine.samples), (std::vector<std::string>{"C4", "E4"}));
    const std::string prefix = "Failed to load " + dir.file("D4.wav") + ": ";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    // Together with the single newline, this requires a non-empty reason after the prefix.
    EXPECT_GT(out.size(), prefix.size() + 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// Every one of these once hung the piano's start or took gigabytes; now each gets its line
// and the good file still loads.
TEST_F(SampleLoading, HostileFilesAreRefusedWithTheirReason)
{
    // C4.wav is the only good file. The others are a FIFO, a directory, a link to a character
    // device, a 1 Hz WAV, FLAC content under a .wav name, and a 200-channel WAV.
    write_wav(dir.file("C4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    ASSERT_EQ(::mkfifo(dir.file("D4.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("E4.wav"));
    std::filesystem::create_symlink("/dev/zero", dir.file("F4.wav"));
    fixtures::write_file(dir.file("G4.wav"),
                         fixtures::wav_bytes({1, 1, 1, 16}, fixtures::pcm16(4000)));
    // The FLAC bytes carry the same 1 Hz refusal as the WAV, so the content decides how the file
    // is decoded, not the extension.
    fixtures::write_file(dir.file("A4.wav"), fixtures::flac_bytes({1, 1, 1024}));
    fixtures::write_file(dir.file("B4.wav"),
                         fixtures::wav_bytes({1, 200, 44100, 16}, fixtures::pcm16(4000)));

    const std::string out = load_and_capture();
    EXPECT_EQ(keys_of(engine.samples), (std::vector<std::string>{"C4"}));
    const std::pair<std::string, std::string> refused[] = {
        {"D4.wav", "it is a FIFO, not a regular file"},
        {"E4.wav", "it is a directory, not a regular file"},
        {"F4.wav", "it is a character device, not a regular file"},
        {"G4.wav", "sample rate 1 Hz is outside 4000-768000 Hz"},
        {"A4.wav", "sample rate 1 Hz is outside 4000-768000 Hz"},
        {"B4.wav", "200 channels are more than 64"},
    };
    for (const auto& [name, reason] : refused) {
        const std::string prefix = "Failed to load " + dir.file(name) + ": ";
        const auto at = out.find(prefix);
        ASSERT_NE(at, std::string::npos) << name << "\n" << out;
        // If the line has no newline, end is npos and substr takes the rest of the output.
        const auto end = out.find('\n', at);
        EXPECT_NE(out.substr(at, end - at).find(reason), std::string::npos)
            << out.substr(at, end - at);
    }
    // Six newlines means exactly one line per refused file and nothing for C4.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6) << out;
}

TEST_F(SampleLoading, LongAndLyingFilesKeepAtMostThirtySeconds)
{
    // 31 s at 8 kHz, and a FLAC whose header claims 2^31 samples but holds 1024.
    fixtures::write_file(dir.file("C4.wav"),
                         fixtures::wav_bytes({1, 1, 8000, 16}, fixtures::pcm16(31 * 8000)));
    fixtures::write_file(dir.file("D4.wav"), fixtures::flac_bytes({44100, 1, 1ull << 31, 256, 4}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    fixtures::write_file(
        dir.file("E4.wav"),
        fixtures::wav_bytes({3, 1, 44100, 32}, fixtures::float32({0.5f, nan, 0.5f, nan})));

    const std::string out = load_and_capture();
    // 31 s at 8 kHz is cut to 30 s and resampled to 44.1 kHz, giving 30 * 44,100 = 1,323,000
    // samples.
    EXPECT_EQ(engine.samples["C4"].size(), 30u * 44100u);
    // The size claimed in the header does not decide the length; only the 1024 samples actually
    // decoded are kept, with no message.
    EXPECT_EQ(engine.samples["D4"].size(), 1024u);
    EXPECT_EQ(engine.samples["E4"], (sound::Buffer{0.5f, 0.0f, 0.5f, 0.0f}));
    EXPECT_NE(
        out.find("[AudioEngine] " + dir.file("C4.wav") + ": only the first 30 seconds are kept"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("[AudioEngine] " + dir.file("E4.wav") +
                       ": 2 samples that are not numbers were read as silence"),
              std::string::npos)
        << out;
    // Two newlines: one for the 30-second cut and one for the two NaN samples.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST_F(SampleLoading, MissingFolderLeavesNoSamples)
{
    write_wav(dir.file("C4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
    load_and_capture();
    ASSERT_EQ(engine.samples.size(), 1u);
    ::testing::internal::CaptureStdout();
    // A missing folder prints nothing and clears the samples already loaded instead of keeping
    // them.
    engine.load_dir(dir.file("no such instrument"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(engine.samples.empty());
}

// A file stem, the theory flag and the key expected for them.
struct KeyCase {
    const char* base;
    bool use_theory;
    const char* key;
};

class SampleKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SampleKey, NamesTheNoteByItsSharpSpelling)
{
    EXPECT_EQ(sound::sample_key(GetParam().base, GetParam().use_theory), GetParam().key);
}

// Covers enharmonics that cross an octave (Cb4 to B3, B#3 to C4), a double sharp (F##2 to G2), a
// lower-case note name, octaves beyond the piano's range, and names that are not notes, including
// the empty name, which come back unchanged.
INSTANTIATE_TEST_SUITE_P(Engine, SampleKey,
                         ::testing::Values(KeyCase{"C#4", true, "C#4"}, KeyCase{"Db4", true, "C#4"},
                                           KeyCase{"Cb4", true, "B3"}, KeyCase{"B#3", true, "C4"},
                                           KeyCase{"E#4", true, "F4"}, KeyCase{"F##2", true, "G2"},
                                           KeyCase{"a0", true, "A0"}, KeyCase{"C8", true, "C8"},
                                           KeyCase{"Db9", true, "C#9"},
                                           KeyCase{"C#12", true, "C#12"},
                                           KeyCase{"kick", true, "kick"}, KeyCase{"", true, ""},
                                           KeyCase{"Db4", false, "Db4"}));

TEST(SampleFiles, WavExtensionInAnyLetterCase)
{
    // The extension is matched in any letter case but must be exactly ".wav" at the end of the
    // name; ".wav" alone counts, while "wav" without the dot does not.
    EXPECT_TRUE(sound::is_wav_name("C4.wav"));
    EXPECT_TRUE(sound::is_wav_name("C4.WaV"));
    EXPECT_TRUE(sound::is_wav_name(".wav"));
    EXPECT_FALSE(sound::is_wav_name("C4.wave"));
    EXPECT_FALSE(sound::is_wav_name("C4.flac"));
    EXPECT_FALSE(sound::is_wav_name("wav"));
}

// Records progress and cancels after a given number of files.
class CountingControl final : public sound::LoadControl {
public:
    explicit CountingControl(std::size_t cancel_after = SIZE_MAX) : cancel_after_(cancel_after) {}
    // Cancels once the number of progress reports reaches the limit; the default of SIZE_MAX never
    // cancels.
    bool cancelled() const override { return reports.size() >= cancel_after_; }
    void progress(std::size_t done, std::size_t total) override
    {
        reports.emplace_back(done, total);
    }
    std::vector<std::pair<std::size_t, std::size_t>> reports;

private:
    std::size_t cancel_after_;
};

TEST_F(SampleLoading, EntriesThatAreNotFilesAreNeverOpened)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    const Case cases[] = {
        {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the entry made by one case cannot affect the next.
        TempDir case_dir;
        write_wav(case_dir.file("C4.wav"), std::vector<float>(10, 0.25f), 1, 44100);
        c.make(case_dir.file("D4.wav"));
        ::testing::internal::CaptureStdout();
        const sound::SampleMap samples =
            sound::load_sample_dir(case_dir.path().string(), 44100, true);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(keys_of(samples), std::vector<std::string>{"C4"});
        const std::string prefix = "Failed to load " + case_dir.file("D4.wav") + ": it is ";
        EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
        // The message names the entry's kind between "it is " and ", not a regular file".
        EXPECT_TRUE(out.ends_with(", not a regular file\n")) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    }
}

TEST_F(SampleLoading, ProgressCountsTheWavFilesAndACancelStopsTheLoad)
{
    for (const char* name : {"C4.wav", "D4.wav", "E4.wav"})
        write_wav(dir.file(name), std::vector<float>(10, 0.25f), 1, 44100);
    std::ofstream(dir.file("notes.txt")) << "not counted";

    CountingControl all;
    EXPECT_EQ(sound::load_sample_dir(dir.path().string(), 44100, true, &all).size(), 3u);
    // Progress is reported once for each .wav file, with a total of 3; notes.txt is not counted.
    EXPECT_EQ(all.reports,
              (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));

    CountingControl cancelled_after_one(1);
    EXPECT_TRUE(
        sound::load_sample_dir(dir.path().string(), 44100, true, &cancelled_after_one).empty());
    EXPECT_EQ(cancelled_after_one.reports.size(), 1u);
}

TEST_F(SampleLoading, FolderSourceLoadsLikeTheEngine)
{
    // 4800 samples at 48 kHz, so both paths also resample and convert the flat name to a sharp
    // key.
    write_wav(dir.file("Db4.wav"), enginetest::sine(440.0, 48000, 4800), 1, 48000);
    load_and_capture();
    CountingControl control;
    sound::SampleFolderSource source(dir.path().string(), true);
    // The source, given the same folder and theory flag, must build exactly the map load_dir
    // built, and report progress once for its single file.
    EXPECT_EQ(source.load(44100, control), engine.samples);
    EXPECT_EQ(control.reports.size(), 1u);
}

}  // namespace
