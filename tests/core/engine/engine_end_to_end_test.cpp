#include "test_support.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"
#include "core/engine/portaudio_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

// ALSA's default PCM becomes a file: what the stream writes to the device lands in
// out.raw as raw samples in the stream's own format (mono 32-bit float here). The null
// slave takes data as fast as it comes, so no real time passes. The file is also ALSA's
// whole configuration, which keeps the system's plugin devices (JACK, PulseAudio) out:
// probing them is slow, and they leak from modules ALSA unloads again.
std::string make_file_device_home(const enginetest::TempDir& home, const std::string& raw_path)
{
    const std::string asoundrc = home.file(".asoundrc");
    std::ofstream(asoundrc) << "pcm.!default {\n"
                               "    type file\n"
                               "    slave.pcm \"null\"\n"
                               "    file \""
                            << raw_path
                            << "\"\n"
                               "    format \"raw\"\n"
                               "}\n"
                               "pcm.null { type null }\n";
    return asoundrc;
}

std::vector<float> read_raw_floats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<size_t>(std::max<std::streamoff>(0, in.tellg()));
    std::vector<float> samples(bytes / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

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
    const std::string asoundrc = make_file_device_home(home, raw_path);
    setenv("HOME", home.path().c_str(), 1);
    setenv("ALSA_CONFIG_PATH", asoundrc.c_str(), 1);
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

    const auto written = read_raw_floats(raw_path);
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
