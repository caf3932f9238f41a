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

// Where decoded notes go.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    virtual void note_on(int note, int velocity) = 0;
    virtual void note_off(int note, int velocity) = 0;
};

// One pass: if events are waiting, reads up to MAX_EVENTS_PER_PASS of them and hands their
// notes to sink. Returns the number of events read.
int read_waiting_events(MidiInputStream& stream, NoteSink& sink);

// The reader's whole life: initialises the MIDI system when needed, opens device_id into inp,
// runs passes while running is set with pause() after each, and closes inp exactly once however
// it ends. An error prints its "[MIDI] Error: " line and ends the loop. Returns false after an
// error.
bool run_reader(MidiInputBackend& backend, int device_id, const std::atomic<bool>& running,
                NoteSink& sink, const std::function<void()>& pause,
                std::unique_ptr<MidiInputStream>& inp);

}  // namespace midi_in
