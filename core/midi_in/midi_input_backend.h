#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace midi_in {

// A failure of the MIDI system; what() is the system's own error text.
class MidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MidiDeviceInfo {
    std::string interface_name;
    std::string name;  // the bytes the driver reports, not necessarily valid UTF-8
    bool input = false;
    bool output = false;
    bool opened = false;
};

// One short MIDI message packed as status | data1 << 8 | data2 << 16.
struct MidiEvent {
    std::uint32_t message = 0;
    std::int32_t timestamp = 0;
};

constexpr int message_status(std::uint32_t message) { return static_cast<int>(message & 0xFF); }
constexpr int message_data1(std::uint32_t message)
{
    return static_cast<int>((message >> 8) & 0xFF);
}
constexpr int message_data2(std::uint32_t message)
{
    return static_cast<int>((message >> 16) & 0xFF);
}
constexpr std::uint32_t make_message(int status, int data1, int data2)
{
    return (static_cast<std::uint32_t>(status) & 0xFF) |
           ((static_cast<std::uint32_t>(data1) & 0xFF) << 8) |
           ((static_cast<std::uint32_t>(data2) & 0xFF) << 16);
}

// An open input stream. Only the thread that opened it uses it.
class MidiInputStream {
public:
    virtual ~MidiInputStream() = default;
    // True when events are waiting.
    virtual bool poll() = 0;
    // Reads up to events.size() waiting events; returns how many were read.
    virtual int read(std::span<MidiEvent> events) = 0;
    virtual void close() = 0;
};

// The MIDI system as the piano uses it. Every call may throw MidiError. initialise,
// is_initialised and terminate may be called from any thread; the implementation serialises
// them.
class MidiInputBackend {
public:
    virtual ~MidiInputBackend() = default;
    virtual bool is_initialised() const = 0;
    virtual void initialise() = 0;
    virtual int count() = 0;
    virtual MidiDeviceInfo device_info(int index) = 0;
    virtual std::unique_ptr<MidiInputStream> open_input(int device_id, int buffer_size) = 0;
    virtual void terminate() = 0;
};

// The backend a new piano panel uses: PortMidi unless a test installed another.
std::shared_ptr<MidiInputBackend> default_backend();
// Installs a replacement and returns the previous one (nullptr restores PortMidi).
std::shared_ptr<MidiInputBackend>
install_default_backend(std::shared_ptr<MidiInputBackend> backend);

// Decodes UTF-8 and drops every byte that is not part of a well-formed sequence.
std::string drop_invalid_utf8(std::string_view bytes);

}  // namespace midi_in
