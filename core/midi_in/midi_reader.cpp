/*
 * Turns raw short MIDI messages from a MidiInputStream into timed note-on and note-off calls on a
 * NoteSink. run_reader drives the loop: it initialises the backend when needed, opens the stream,
 * and alternates read_waiting_events and pause until running is cleared or an exception escapes,
 * then closes the stream. Each pass stamps its whole batch with one clock reading, and
 * event_time_ns prefers an event's own millisecond stamp when it is recent.
 */
#include "core/midi_in/midi_reader.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>

namespace midi_in {

std::optional<NoteMessage> decode_note_message(std::uint32_t message)
{
    // Masking off the low nibble drops the channel, so all 16 channels match.
    const int kind = message_status(message) & 0xF0;
    const int note = message_data1(message);
    const int velocity = message_data2(message);
    if (kind == 0x90)
        return NoteMessage{velocity > 0, note, velocity};
    if (kind == 0x80)
        return NoteMessage{false, note, velocity};
    return std::nullopt;
}

namespace {

constexpr std::int64_t NS_PER_MS = 1'000'000;
// An older stamp than this belongs to some other clock.
constexpr std::int64_t MAX_STAMP_AGE_MS = 5'000;

}  // namespace

std::int64_t reader_clock_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t event_time_ns(std::int32_t timestamp_ms, std::int64_t read_ns)
{
    // A zero stamp is taken to mean the event carries no stamp.
    if (timestamp_ms == 0)
        return read_ns;
    const std::int64_t read_ms = read_ns / NS_PER_MS;
    // Both in 32 bits, so the age survives the stamp's wrap-around.
    const auto age_ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(read_ms) -
                                                  static_cast<std::uint32_t>(timestamp_ms));
    // A negative age means the stamp lies after the read.
    if (age_ms < 0 || age_ms > MAX_STAMP_AGE_MS)
        return read_ns;
    return (read_ms - age_ms) * NS_PER_MS;
}

int read_waiting_events(MidiInputStream& stream, NoteSink& sink,
                        const std::function<std::int64_t()>& clock_ns)
{
    if (!stream.poll())
        return 0;
    std::array<MidiEvent, MAX_EVENTS_PER_PASS> events{};
    const int count = stream.read(events);
    // The clock is read after read() returns, so genuine stamps are not later than it.
    const std::int64_t read_ns = clock_ns();
    for (int k = 0; k < count; ++k) {
        const MidiEvent& event = events[static_cast<size_t>(k)];
        const auto note = decode_note_message(event.message);
        if (!note)
            continue;
        const std::int64_t time_ns = event_time_ns(event.timestamp, read_ns);
        if (note->on)
            sink.note_on_at(note->note, note->velocity, time_ns);
        else
            sink.note_off_at(note->note, note->velocity, time_ns);
    }
    // The count includes non-note events that were skipped.
    return count;
}

bool run_reader(MidiInputBackend& backend, int device_id, const std::atomic<bool>& running,
                NoteSink& sink, const std::function<void()>& pause,
                std::unique_ptr<MidiInputStream>& inp)
{
    bool ok = true;
    try {
        if (!backend.is_initialised())
            backend.initialise();
        inp = backend.open_input(device_id, INPUT_BUFFER_SIZE);
        while (running.load()) {
            read_waiting_events(*inp, sink);
            pause();
        }
    } catch (const std::exception& e) {
        std::printf("[MIDI] Error: %s\n", e.what());
        std::fflush(stdout);
        ok = false;
    }
    // This runs after a normal end and after an error alike. Close errors are swallowed, and the
    // reset leaves the caller's inp null on return.
    if (inp) {
        try {
            inp->close();
        } catch (const std::exception&) {
        }
        inp.reset();
    }
    return ok;
}

}  // namespace midi_in
