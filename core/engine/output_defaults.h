#pragma once

#include <optional>

namespace sound {

enum class SampleFormat { Float32 };

// "high" asks for the device's default high output latency: stable output over low delay.
enum class Latency { High, Low };

// An unset half means the system's default device for that direction.
struct DevicePair {
    std::optional<int> input;
    std::optional<int> output;
};

inline constexpr int FALLBACK_SAMPLE_RATE = 44100;

// The output settings every engine and the one-shot playback share. Touched on the GUI
// thread only.
struct OutputDefaults {
    SampleFormat sample_format = SampleFormat::Float32;
    int block_size = 512;
    Latency latency = Latency::High;
    std::optional<int> sample_rate;  // the rate of the first stream that opened
    DevicePair device;

    int sample_rate_or_default() const { return sample_rate.value_or(FALLBACK_SAMPLE_RATE); }
};

OutputDefaults& output_defaults();

}  // namespace sound
