#pragma once

#include "core/midi_in/midi_input_backend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace midi_in {

// At most this many events are read in one pass; the rest wait for the next pass.
constexpr int MAX_EVENTS_PER_PASS = 16;
// Events PortMidi may queue between two passes.
constexpr int INPUT_BUFFER_SIZE = 1024;

struct NoteMessage {
    bool on;  // false for a note-off, including a note-on with velocity 0
    int note;
    int velocity;
};

// Note-on and note-off on any channel; every other message gives nothing.
std::optional<NoteMessage> decode_note_message(std::uint32_t message);

// Where decoded notes go. The timed calls carry when the note came, in nanoseconds on the
// steady clock; by default they drop the time.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    virtual void note_on(int note, int velocity) = 0;
    virtual void note_off(int note, int velocity) = 0;
    virtual void note_on_at(int note, int velocity, std::int64_t /*time_ns*/)
    {
        note_on(note, velocity);
    }
    virtual void note_off_at(int note, int velocity, std::int64_t /*time_ns*/)
    {
        note_off(note, velocity);
    }
};

// Nanoseconds on the steady clock, the clock the audio engine places notes against.
std::int64_t reader_clock_ns();

// When an event came: its own time stamp when it has one (milliseconds on the steady clock,
// as the backend stamps them, kept in 32 bits so they wrap), else read_ns, the time it was
// read. A stamp later than the read, or more than a few seconds before it, is not trusted.
std::int64_t event_time_ns(std::int32_t timestamp_ms, std::int64_t read_ns);

// One pass: if events are waiting, reads up to MAX_EVENTS_PER_PASS of them and hands their
// notes, with the time each came, to sink. Returns the number of events read.
int read_waiting_events(MidiInputStream& stream, NoteSink& sink,
                        const std::function<std::int64_t()>& clock_ns = reader_clock_ns);

// The reader's whole life: initialises the MIDI system when needed, opens device_id into inp,
// runs passes while running is set with pause() after each, and closes inp exactly once however
// it ends. An error prints its "[MIDI] Error: " line and ends the loop. Returns false after an
// error.
bool run_reader(MidiInputBackend& backend, int device_id, const std::atomic<bool>& running,
                NoteSink& sink, const std::function<void()>& pause,
                std::unique_ptr<MidiInputStream>& inp);

}  // namespace midi_in
