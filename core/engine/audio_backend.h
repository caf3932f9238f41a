#pragma once

#include "core/engine/output_defaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sound {

// A failure of the audio layer; what() is the layer's own error text.
class AudioBackendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeviceInfo {
    std::string name;
    int max_output_channels = 0;
    double default_high_output_latency = 0.0;
    double default_low_output_latency = 0.0;
    double default_sample_rate = 0.0;
};

// Streams are mono and 32-bit float.
struct StreamSettings {
    int device_index = -1;
    int sample_rate = FALLBACK_SAMPLE_RATE;
    int frames_per_buffer = 512;
    Latency latency = Latency::High;
};

// Fills `frames` mono samples. Runs on the device's own thread: it must not block,
// allocate, free or print.
using StreamCallback = std::function<void(float* out, unsigned long frames)>;

// A started output stream. Destroying it stops and closes it; the callback does not run
// after the destructor returns.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual bool is_active() const = 0;
};

// The audio layer the engine talks to, so the device and rate fallbacks can be driven
// without a sound card.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Every device in index order, as (index, information). Throws AudioBackendError.
    virtual std::vector<std::pair<int, DeviceInfo>> list_devices() = 0;
    // The system's default output device, or -1 when there is none. Throws AudioBackendError.
    virtual int default_output_device() = 0;
    // Opens and starts a stream that pulls its blocks from callback. Throws AudioBackendError.
    virtual std::unique_ptr<OutputStream> open_output_stream(const StreamSettings& settings,
                                                             StreamCallback callback) = 0;
    // Plays buf once at sample_rate on device (the default output when unset) and returns at
    // once. Throws AudioBackendError.
    virtual void play_once(std::span<const float> buf, int sample_rate,
                           std::optional<int> device) = 0;
};

}  // namespace sound
