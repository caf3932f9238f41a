/*
 * Drives AudioEngine against a fake backend to pin down how a note reaches the output. A note with
 * no usable sample does nothing, and no output device means a one-shot fallback for every note.
 * Candidate devices are tried in preference order at two rates each, an opened stream is reused
 * until it stops, and a stream at another rate resamples the stored instrument. The fixture resets
 * the process-wide output defaults around each test, because the engine reads its remembered
 * device from them and writes back the device and rate it opened.
 */
#include "test_support.h"
#include "tests/support/fake_audio_backend.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"

#include <gtest/gtest.h>

#include <cmath>

using enginetest::FakeBackend;
using sound::AudioEngine;

namespace {

constexpr double A4_HZ = 440.0;

class EngineStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound::output_defaults() = sound::OutputDefaults{};
        backend = std::make_shared<FakeBackend>();
        engine = std::make_unique<AudioEngine>(44100, backend);
        // One second of A4 at the engine's rate, as a loaded instrument would hold it.
        engine->samples["A4"] = enginetest::sine(A4_HZ, 44100, 44100);
        // This matches the engine's rate, so no resampling happens until a stream opens at another
        // rate.
        engine->samples_fs = 44100;
    }
    void TearDown() override
    {
        // The engine goes first, so the reset of the shared defaults is what later tests see.
        engine.reset();
        sound::output_defaults() = sound::OutputDefaults{};
    }

    // Returns exactly what play printed, so tests can require a message or, with an empty string,
    // silence.
    std::string play_and_capture(const std::string& key = "A4")
    {
        ::testing::internal::CaptureStdout();
        engine->play(key, params);
        return ::testing::internal::GetCapturedStdout();
    }

    std::shared_ptr<FakeBackend> backend;
    std::unique_ptr<AudioEngine> engine;
    sound::PianoParams params = sound::default_piano_params();
};

TEST_F(EngineStream, NoteWithoutSampleOpensNothingAndSaysNothing)
{
    backend->add_output_device(0);
    EXPECT_EQ(play_and_capture("C4"), "");
    // No sample means no device enumeration, no open attempt and no fallback.
    EXPECT_EQ(backend->list_calls, 0);
    EXPECT_TRUE(backend->attempts.empty());
    EXPECT_TRUE(backend->one_shots.empty());
    EXPECT_EQ(engine->stream, nullptr);
}

TEST_F(EngineStream, EmptySampleIsTreatedAsNoSample)
{
    backend->add_output_device(0);
    engine->samples["C4"] = {};
    EXPECT_EQ(play_and_capture("C4"), "");
    EXPECT_TRUE(backend->attempts.empty());
    // The fallback in value_or is one sample long, so the check passes only if render_note returns
    // an empty buffer rather than nothing.
    EXPECT_EQ(engine->render_note("C4", params).value_or(sound::Buffer{1.0f}).size(), 0u);
}

TEST_F(EngineStream, NoOutputDeviceFallsBackToOneShotOnEveryNote)
{
    backend->add_output_device(0, 0);  // an input-only device does not count
    // Nothing is remembered between notes: each one enumerates again and falls back to a one-shot
    // of the whole one-second sample at 44100 with no device chosen.
    for (int note = 1; note <= 2; ++note) {
        EXPECT_EQ(play_and_capture(), "[AudioEngine] No output-capable audio devices found.\n");
        ASSERT_EQ(backend->one_shots.size(), static_cast<size_t>(note));
        EXPECT_EQ(backend->one_shots.back().sample_rate, 44100);
        EXPECT_EQ(backend->one_shots.back().device, std::nullopt);
        EXPECT_EQ(backend->one_shots.back().buf.size(), 44100u);
    }
    EXPECT_EQ(backend->list_calls, 2);
    EXPECT_TRUE(backend->attempts.empty());
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(sound::output_defaults().sample_rate, std::nullopt);
}

TEST_F(EngineStream, FailedDeviceQueryIsReportedAndCountsAsNoDevice)
{
    backend->list_error = "Host API not found";
    // A query failure is printed, then handled like an empty device list.
    EXPECT_EQ(play_and_capture(), "[AudioEngine] Device query failed: Host API not found\n"
                                  "[AudioEngine] No output-capable audio devices found.\n");
    EXPECT_EQ(backend->one_shots.size(), 1u);
}

TEST_F(EngineStream, FailedOneShotPrintsItsLine)
{
    backend->one_shot_error = "Device unavailable";
    EXPECT_EQ(play_and_capture(), "[AudioEngine] No output-capable audio devices found.\n"
                                  "[AudioEngine] Fallback playback failed: Device unavailable\n");
}

TEST_F(EngineStream, OneShotGoesToTheRememberedOutputDevice)
{
    // The remembered output is used for the one-shot even though the fake lists no device.
    sound::output_defaults().device.output = 4;
    play_and_capture();
    ASSERT_EQ(backend->one_shots.size(), 1u);
    EXPECT_EQ(backend->one_shots[0].device, 4);
}

struct PreferenceCase {
    const char* name;
    int default_device;
    std::optional<int> remembered_output;
    // These are the devices to be tried, in order; each is tried at 44100 and then at 48000.
    std::vector<int> expected_order;
};

class DevicePreference : public EngineStream,
                         public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(DevicePreference, TriesDevicesInPreferenceOrderWithBothRates)
{
    const PreferenceCase& c = GetParam();
    // Device 0 has no output channels, so it never appears in any order.
    backend->add_output_device(0, 0);
    backend->add_output_device(1);
    backend->add_output_device(2);
    backend->add_output_device(3);
    backend->default_device = c.default_device;
    sound::output_defaults().device.output = c.remembered_output;
    // Every open fails, so each candidate is attempted and recorded.
    backend->accepts = [](int, int) { return false; };

    const std::string out = play_and_capture();

    std::vector<std::pair<int, int>> expected;
    for (int device : c.expected_order) {
        expected.emplace_back(device, 44100);
        expected.emplace_back(device, 48000);
    }
    EXPECT_EQ(backend->attempts, expected);
    EXPECT_EQ(out, "[AudioEngine] Failed to open the persistent output stream on any device.\n"
                   "[AudioEngine] Last error: Invalid sample rate\n");
    EXPECT_EQ(backend->one_shots.size(), 1u);
    EXPECT_EQ(engine->_last_open_error, "Invalid sample rate");
}

// With no default the order is ascending, and a default of 3 leads. A remembered 2 leads, with the
// rest, 3 included, in ascending order. A remembered -1 leads nothing and the default gets no
// place ahead either, giving 1, 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Engine, DevicePreference,
    ::testing::Values(PreferenceCase{"NoDefaultDevice", -1, std::nullopt, {1, 2, 3}},
                      PreferenceCase{"SystemDefaultFirst", 3, std::nullopt, {3, 1, 2}},
                      PreferenceCase{"RememberedDeviceFirst", 3, 2, {2, 1, 3}},
                      PreferenceCase{"RememberedMinusOneIgnored", 3, -1, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineStream, NoLastErrorLineWhenTheErrorTextIsEmpty)
{
    backend->add_output_device(0);
    backend->accepts = [](int, int) { return false; };
    // An empty failure text leaves out the Last error line.
    backend->open_error = "";
    EXPECT_EQ(play_and_capture(),
              "[AudioEngine] Failed to open the persistent output stream on any device.\n");
}

TEST_F(EngineStream, OpensOnTheDefaultDeviceWithTheOutputDefaults)
{
    backend->add_output_device(0);
    backend->add_output_device(5);
    backend->default_device = 5;
    EXPECT_EQ(play_and_capture(), "[AudioEngine] Opened stream on device 5 @ 44100 Hz\n");
    ASSERT_EQ(backend->opened.size(), 1u);
    // The stream takes the defaults' 512-frame block and high latency, and the device and rate it
    // opened with are written back as the remembered ones.
    EXPECT_EQ(backend->opened[0].frames_per_buffer, 512);
    EXPECT_EQ(backend->opened[0].latency, sound::Latency::High);
    EXPECT_EQ(engine->output_device_index, 5);
    EXPECT_EQ(sound::output_defaults().sample_rate, 44100);
    EXPECT_EQ(sound::output_defaults().device.output, 5);
    EXPECT_TRUE(backend->one_shots.empty());

    // An active stream is reused without another enumeration.
    EXPECT_EQ(play_and_capture(), "");
    // The second play reused the stream: still one enumeration and one open.
    EXPECT_EQ(backend->list_calls, 1);
    EXPECT_EQ(backend->opened.size(), 1u);
}

TEST_F(EngineStream, DeviceThatOnlyOpensAt48000PlaysTheFirstNoteAtTruePitch)
{
    backend->add_output_device(0);
    backend->default_device = 0;
    // 44100 is refused and 48000 accepted, so the engine must switch its rate before the first
    // note plays.
    backend->accepts = [](int, int rate) { return rate == 48000; };

    EXPECT_EQ(play_and_capture(), "[AudioEngine] Opened stream on device 0 @ 48000 Hz\n");
    EXPECT_EQ(backend->attempts, (std::vector<std::pair<int, int>>{{0, 44100}, {0, 48000}}));
    EXPECT_EQ(engine->fs, 48000);
    EXPECT_EQ(sound::output_defaults().sample_rate, 48000);

    const auto played = backend->pull_until_silent();
    // One second of A4 becomes about 48000 frames, within a 512-frame block, and keeps 440 Hz.
    EXPECT_NEAR(static_cast<double>(played.size()), 48000.0, 512.0);
    EXPECT_NEAR(enginetest::estimate_frequency(played, 48000), A4_HZ, 0.5);

    // The stored instrument now matches the stream, so later notes need no more work.
    EXPECT_EQ(engine->samples_fs, 48000);
    // The stored sample was resampled to the stream rate: about 48000 frames, give or take 16.
    EXPECT_NEAR(static_cast<double>(engine->samples["A4"].size()), 48000.0, 16.0);
}

TEST_F(EngineStream, BufferQueuedDirectlyKeepsItsPitchWhenTheStreamOpensAtAnotherRate)
{
    backend->add_output_device(0);
    backend->accepts = [](int, int rate) { return rate == 48000; };
    ::testing::internal::CaptureStdout();
    // A buffer added directly is taken as 44100-rate audio, so 22050 frames, half a second, should
    // come out as about 24000 at 48000.
    engine->add_voice(enginetest::sine(A4_HZ, 44100, 22050));
    ::testing::internal::GetCapturedStdout();

    const auto played = backend->pull_until_silent();
    EXPECT_NEAR(static_cast<double>(played.size()), 24000.0, 512.0);
    EXPECT_NEAR(enginetest::estimate_frequency(played, 48000), A4_HZ, 0.5);
}

TEST_F(EngineStream, StoppedStreamIsReopenedByTheFullProcedure)
{
    backend->add_output_device(0);
    backend->add_output_device(1);
    // The first note opens a stream at 48000, since 44100 is refused everywhere.
    backend->accepts = [](int, int rate) { return rate == 48000; };
    play_and_capture();
    ASSERT_EQ(engine->fs, 48000);
    backend->pull_until_silent();

    backend->stop_stream();
    backend->attempts.clear();
    // Now the only device that works is device 1, and only at 44100.
    backend->accepts = [](int device, int rate) { return device == 1 && rate == 44100; };

    EXPECT_EQ(play_and_capture(), "[AudioEngine] Opened stream on device 1 @ 44100 Hz\n");
    EXPECT_EQ(backend->list_calls, 2);
    // The stopped stream was closed before the new one opened.
    EXPECT_EQ(backend->streams_closed, 1);
    // fs was 48000, so 48000 is tried first; the device that worked before leads.
    EXPECT_EQ(backend->attempts,
              (std::vector<std::pair<int, int>>{{0, 48000}, {0, 44100}, {1, 48000}, {1, 44100}}));
    // The engine's rate follows the new stream back to 44100.
    EXPECT_EQ(engine->fs, 44100);
    EXPECT_EQ(sound::output_defaults().device.output, 1);

    const auto played = backend->pull_until_silent();
    EXPECT_NEAR(enginetest::estimate_frequency(played, 44100), A4_HZ, 0.5);
}

TEST_F(EngineStream, MasterGainSetsThePeakOfLaterNotesOnly)
{
    backend->add_output_device(0);
    engine->samples["A4"] = enginetest::sine(A4_HZ, 44100, 300);
    auto peak = [](const std::vector<float>& x) {
        float m = 0.0f;
        for (float s : x)
            m = std::max(m, std::abs(s));
        return m;
    };
    play_and_capture();
    engine->master_gain = 0.1;
    play_and_capture();
    // Both start in the same block on the same waveform: 0.9 + 0.1 peaks at 1.0, so the
    // first note kept the gain it was rendered with.
    const auto both = backend->pull();
    engine->master_gain = 0.5;
    play_and_capture();
    const auto third = backend->pull();
    // The checks expect the output to pass through tanh(1.1x), so peaks are compared after that
    // curve. The third note, pulled alone, peaks at 0.5 before it.
    EXPECT_NEAR(peak(both), std::tanh(1.1 * 1.0), 1e-4);
    EXPECT_NEAR(peak(third), std::tanh(1.1 * 0.5), 1e-4);
}

TEST_F(EngineStream, EvenLevelsBringsNotesToTheCommonLevelAfterTheChain)
{
    auto rms = [](const sound::Buffer& x) {
        double sum = 0.0;
        for (const float v : x)
            sum += static_cast<double>(v) * v;
        return std::sqrt(sum / static_cast<double>(x.size()));
    };
    // For each gain, the chain alone leaves the RMS above 0.6 of the gain. Even levels puts it at
    // gain times 10 to the power of minus EVEN_LEVEL_BELOW_PEAK_DB over 20, to within a thousandth
    // of the gain (4e-4 at 0.4).
    for (const double gain : {0.9, 0.4}) {
        engine->master_gain = gain;
        engine->even_levels = false;
        const auto chain_only = engine->render_note("A4", params);
        engine->even_levels = true;
        const auto even = engine->render_note("A4", params);
        ASSERT_TRUE(chain_only && even);
        // A held sine leaves the chain about 3 dB below its peak; the common level is lower.
        EXPECT_GT(rms(*chain_only), gain * 0.6);
        EXPECT_NEAR(rms(*even), gain * std::pow(10.0, -sound::EVEN_LEVEL_BELOW_PEAK_DB / 20.0),
                    1e-3 * gain);
    }
}

}  // namespace
