/*
 * Implements MidiInputBackend on PortMidi and turns every negative PortMidi result into a
 * MidiError that carries the host's or PortMidi's text. initialise and terminate share a mutex and
 * an atomic flag, so Pm_Initialize and Pm_Terminate run once per change of state; is_initialised
 * reads the flag without the lock. open_input stamps events with a steady-clock millisecond timer
 * and hands the stream to PortMidiInputStream, which closes it through close() or its destructor.
 */
#include "core/midi_in/portmidi_backend.h"

#include <portmidi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

namespace midi_in {

namespace {

std::string error_text(PmError error)
{
    if (error == pmHostError) {
        std::array<char, PM_HOST_ERROR_MSG_LEN> text{};
        Pm_GetHostErrorText(text.data(), static_cast<unsigned int>(text.size()));
        // Host text is preferred when the host supplied any; an empty buffer falls back to
        // PortMidi's generic text.
        if (text[0] != '\0')
            return text.data();
    }
    const char* text = Pm_GetErrorText(error);
    return text ? text : "unknown PortMidi error " + std::to_string(static_cast<int>(error));
}

void check(PmError error)
{
    // Successful calls return 0 or positive values (pmGotData is 1), so only negative codes throw.
    if (error < 0)
        throw MidiError(error_text(error));
}

// Stamps events on the steady clock in milliseconds (wrapping in 32 bits), the clock the audio
// engine places notes against; it also spares PortMidi its own timer thread.
PmTimestamp steady_milliseconds(void*)
{
    using namespace std::chrono;
    // The cast to the 32-bit PmTimestamp wraps, which event_time_ns undoes by taking ages in 32
    // bits.
    return static_cast<PmTimestamp>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class PortMidiInputStream final : public MidiInputStream {
public:
    explicit PortMidiInputStream(PortMidiStream* stream) : stream_(stream) {}
    ~PortMidiInputStream() override
    {
        if (stream_)
            Pm_Close(stream_);
    }
    PortMidiInputStream(const PortMidiInputStream&) = delete;
    PortMidiInputStream& operator=(const PortMidiInputStream&) = delete;

    bool poll() override
    {
        const PmError result = Pm_Poll(stream_);
        check(result);
        return result == pmGotData;
    }

    int read(std::span<MidiEvent> events) override
    {
        std::array<PmEvent, 64> buffer{};
        // At most 64 events per call, and never more than the caller's span holds.
        const auto wanted = static_cast<int>(std::min(events.size(), buffer.size()));
        const int got = Pm_Read(stream_, buffer.data(), wanted);
        // Pm_Read returns a negative error code on failure. min(got, 0) turns a success count into
        // 0, which check ignores.
        check(static_cast<PmError>(std::min(got, 0)));
        for (int k = 0; k < got; ++k)
            events[static_cast<size_t>(k)] = {
                static_cast<std::uint32_t>(buffer[static_cast<size_t>(k)].message),
                buffer[static_cast<size_t>(k)].timestamp};
        return got;
    }

    void close() override
    {
        // The member is nulled before Pm_Close, so the destructor cannot close the stream a second
        // time, even when Pm_Close throws.
        PortMidiStream* stream = std::exchange(stream_, nullptr);
        if (stream)
            check(Pm_Close(stream));
    }

private:
    PortMidiStream* stream_;
};

}  // namespace

bool PortMidiBackend::is_initialised() const { return initialised_.load(); }

void PortMidiBackend::initialise()
{
    std::lock_guard lock(mutex_);
    // The flag is tested under the lock, so two racing calls cannot both run Pm_Initialize.
    if (initialised_.load())
        return;
    check(Pm_Initialize());
    initialised_.store(true);
}

int PortMidiBackend::count() { return Pm_CountDevices(); }

MidiDeviceInfo PortMidiBackend::device_info(int index)
{
    const PmDeviceInfo* info = Pm_GetDeviceInfo(index);
    // A null result, for example an index out of range, becomes an invalid-device MidiError.
    if (!info)
        throw MidiError(error_text(pmInvalidDeviceId));
    MidiDeviceInfo result;
    result.interface_name = info->interf ? info->interf : "";
    result.name = info->name ? info->name : "";
    result.input = info->input != 0;
    result.output = info->output != 0;
    result.opened = info->opened != 0;
    return result;
}

std::unique_ptr<MidiInputStream> PortMidiBackend::open_input(int device_id, int buffer_size)
{
    PortMidiStream* stream = nullptr;
    // No driver info and no time info are passed; steady_milliseconds is the time procedure.
    check(Pm_OpenInput(&stream, device_id, nullptr, buffer_size, steady_milliseconds, nullptr));
    return std::make_unique<PortMidiInputStream>(stream);
}

void PortMidiBackend::terminate()
{
    std::lock_guard lock(mutex_);
    if (!initialised_.load())
        return;
    // The flag is cleared before Pm_Terminate, so it stays false even if Pm_Terminate throws.
    initialised_.store(false);
    check(Pm_Terminate());
}

}  // namespace midi_in
