#pragma once

#include "core/midi_in/midi_input_backend.h"

#include <atomic>
#include <mutex>

namespace midi_in {

// The MIDI system through PortMidi. PortMidi keeps process-wide state, so one instance serves
// the whole program.
class PortMidiBackend final : public MidiInputBackend {
public:
    PortMidiBackend() = default;
    ~PortMidiBackend() override = default;
    PortMidiBackend(const PortMidiBackend&) = delete;
    PortMidiBackend& operator=(const PortMidiBackend&) = delete;

    bool is_initialised() const override;
    void initialise() override;
    int count() override;
    MidiDeviceInfo device_info(int index) override;
    std::unique_ptr<MidiInputStream> open_input(int device_id, int buffer_size) override;
    void terminate() override;

private:
    mutable std::mutex mutex_;
    std::atomic<bool> initialised_{false};
};

}  // namespace midi_in
