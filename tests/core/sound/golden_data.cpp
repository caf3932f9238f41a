/*
 * Supplies the golden tests with their data: it reads JSON and raw float files from the data
 * folder fixed at build time, rebuilds each named input signal from its formula at 44100 Hz, and
 * turns a JSON object of parameters into a PianoParams table. make_input and input_channels must
 * agree on names, because the tests check each input's length against the manifest as frames times
 * channels.
 */
#include "golden_data.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace sound_test {

// TONVALE_SOUND_TEST_DATA is a macro supplied by the build, and it must expand to something
// convertible to std::string.
std::string data_dir() { return TONVALE_SOUND_TEST_DATA; }

nlohmann::json load_json(const std::string& relative_path)
{
    std::ifstream in(data_dir() + "/" + relative_path);
    // A missing file throws with the relative path in the message rather than handing an empty
    // stream to the parser.
    if (!in)
        throw std::runtime_error("missing test data " + relative_path);
    return nlohmann::json::parse(in);
}

sound::Buffer read_f32(const std::string& relative_path)
{
    std::ifstream in(data_dir() + "/" + relative_path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("missing test data " + relative_path);
    // The stream opens at the end (ate), so tellg gives the file size in bytes; trailing bytes
    // short of a whole float are dropped by the division below.
    const auto bytes = static_cast<size_t>(in.tellg());
    sound::Buffer x(bytes / sizeof(float));
    in.seekg(0);
    // Bytes are copied straight into the floats, so the file's layout must match the host's float
    // format.
    in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * 4));
    return x;
}

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// A 0.02 offset plus four partials of 440 Hz that decay together with a 0.25 s time constant; at t
// = 0.25 s the partials are at exp(-1) ≈ 0.37 of their start.
sound::Buffer tone(size_t n)
{
    sound::Buffer x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        x[i] = static_cast<float>(0.02 + std::exp(-t / 0.25) *
                                             (0.5 * std::sin((TWO_PI * 440.0) * t) +
                                              0.25 * std::sin((TWO_PI * 880.0) * t + 0.3) +
                                              0.12 * std::sin((TWO_PI * 1320.0) * t + 1.1) +
                                              0.06 * std::sin((TWO_PI * 3520.0) * t + 2.0)));
    }
    return x;
}

sound::Buffer short_250()
{
    sound::Buffer x(250);
    for (int i = 0; i < 250; ++i)
        x[i] = static_cast<float>(0.05 + 0.8 * (1.0 - i / 250.0) *
                                             std::sin((TWO_PI * 1000.0) * (i / 44100.0)));
    return x;
}

// Interleaves 1000 frames, and any value but 3 gives two channels, so stereo_1000 holds 2000
// samples and three_ch_1000 holds 3000.
sound::Buffer multichannel(int channels)
{
    sound::Buffer x;
    for (int i = 0; i < 1000; ++i) {
        const double t = i / 44100.0;
        x.push_back(static_cast<float>(0.7 * std::sin((TWO_PI * 440.0) * t)));
        x.push_back(static_cast<float>(0.3 * std::sin((TWO_PI * 660.0) * t + 0.5) - 0.1));
        if (channels == 3)
            x.push_back(static_cast<float>(0.5 * std::cos((TWO_PI * 220.0) * t)));
    }
    return x;
}

}  // namespace

sound::Buffer make_input(const std::string& name)
{
    // 35280 and 26460 samples are 0.8 s and 0.6 s at 44100 Hz.
    if (name == "tone_0p8s")
        return tone(35280);
    if (name == "tone_0p6s")
        return tone(26460);
    if (name == "short_250")
        return short_250();
    if (name == "stereo_1000")
        return multichannel(2);
    if (name == "three_ch_1000")
        return multichannel(3);
    throw std::runtime_error("unknown input " + name);
}

int input_channels(const std::string& name)
{
    if (name == "stereo_1000")
        return 2;
    if (name == "three_ch_1000")
        return 3;
    return 1;
}

sound::PianoParams params_from_json(const nlohmann::json& object)
{
    sound::PianoParams p;
    for (const auto& [key, value] : object.items()) {
        // Integers are tested before the general number case, so 3 stays an int and 3.5 becomes a
        // double; arrays, objects and null are skipped.
        if (value.is_boolean())
            p[key] = value.get<bool>();
        else if (value.is_number_integer())
            p[key] = value.get<int>();
        else if (value.is_number())
            p[key] = value.get<double>();
        else if (value.is_string())
            p[key] = value.get<std::string>();
    }
    return p;
}

}  // namespace sound_test
