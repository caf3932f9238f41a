#include "test_support.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"
#include "core/engine/portaudio_backend.h"
#include "tests/support/alsa_file_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

size_t index_of_peak(const std::vector<float>& x)
{
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::abs(x[i]) > std::abs(x[best]))
            best = i;
    return best;
}

TEST(EngineEndToEnd, PlayedNoteReachesTheAlsaDevice)
{
    enginetest::TempDir home;
    const std::string raw_path = home.file("out.raw");
    // What the stream writes lands in out.raw as mono 32-bit floats; the null slave takes
    // them as fast as they come, so no real time passes.
    tonvale::test::route_alsa_to_file(home.path().string(), raw_path);
    sound::output_defaults() = sound::OutputDefaults{};

    auto backend = std::make_shared<sound::PortAudioBackend>();
    try {
        const auto devices = backend->list_devices();
        if (std::none_of(devices.begin(), devices.end(),
                         [](const auto& d) { return d.second.max_output_channels > 0; }))
            GTEST_SKIP() << "no ALSA output device";
    } catch (const sound::AudioBackendError& e) {
        GTEST_SKIP() << "PortAudio unavailable: " << e.what();
    }

    // An instrument of one short A4 whose decay makes the peak unique, so its place in the
    // output is certain.
    enginetest::TempDir instrument;
    std::vector<float> note = enginetest::sine(440.0, 44100, 8820);
    for (size_t i = 0; i < note.size(); ++i)
        note[i] *= std::exp(-static_cast<float>(i) / 2000.0f);
    enginetest::write_wav(instrument.file("A4.wav"), note, 1, 44100);

    auto engine = std::make_unique<sound::AudioEngine>(44100, backend);
    engine->load_dir(instrument.path().string());
    ASSERT_TRUE(engine->samples.contains("A4"));
    const auto params = sound::default_piano_params();

    ::testing::internal::CaptureStdout();
    engine->play("A4", params);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (!engine->stream)
        GTEST_SKIP() << "no ALSA device could be opened: " << out;
    EXPECT_EQ(out.rfind("[AudioEngine] Opened stream on device ", 0), 0u) << out;
    EXPECT_EQ(engine->fs, 44100);

    const auto expected = *engine->render_note("A4", params);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.reset();

    const auto written = tonvale::test::read_raw_floats(raw_path);
    ASSERT_GT(written.size(), expected.size());
    const size_t peak = index_of_peak(written);
    const size_t expected_peak = index_of_peak(expected);
    ASSERT_GE(peak, expected_peak);
    const size_t start = peak - expected_peak;
    ASSERT_LE(start + expected.size(), written.size());
    // Two renders of a note differ only in their dither (1e-6).
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(written[start + i], std::tanh(1.1f * expected[i]), 1e-5f) << i;
    for (size_t i = 0; i < start; ++i)
        ASSERT_EQ(written[i], 0.0f) << i;
}

}  // namespace
