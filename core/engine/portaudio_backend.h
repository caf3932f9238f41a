#pragma once

#include "core/engine/audio_backend.h"

#include <list>
#include <memory>

namespace sound {

// The real audio layer: PortAudio. PortAudio is initialised on first use, not on
// construction, so an engine that never plays opens nothing.
class PortAudioBackend final : public AudioBackend {
public:
    PortAudioBackend();
    // Stops the one-shot playbacks still sounding. Streams handed out must be gone by now.
    ~PortAudioBackend() override;
    PortAudioBackend(const PortAudioBackend&) = delete;
    PortAudioBackend& operator=(const PortAudioBackend&) = delete;

    std::vector<std::pair<int, DeviceInfo>> list_devices() override;
    int default_output_device() override;
    std::unique_ptr<OutputStream> open_output_stream(const StreamSettings& settings,
                                                     StreamCallback callback) override;
    // Plays on its own temporary stream, which is closed by a later call once it has
    // finished. Several one-shots may sound at once where the device allows it.
    void play_once(std::span<const float> buf, int sample_rate, std::optional<int> device) override;

    struct OneShot;

private:
    void ensure_initialized();
    void close_finished_one_shots();

    bool initialized_ = false;
    std::list<std::unique_ptr<OneShot>> one_shots_;
};

// The PortAudio backend every engine shares unless it is given another.
std::shared_ptr<AudioBackend> default_audio_backend();

}  // namespace sound
