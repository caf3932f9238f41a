#include "core/midi_in/midi_reader.h"

#include <array>
#include <cstdio>
#include <exception>

namespace midi_in {

std::optional<NoteMessage> decode_note_message(std::uint32_t message)
{
    const int kind = message_status(message) & 0xF0;
    const int note = message_data1(message);
    const int velocity = message_data2(message);
    if (kind == 0x90)
        return NoteMessage{velocity > 0, note, velocity};
    if (kind == 0x80)
        return NoteMessage{false, note, velocity};
    return std::nullopt;
}

int read_waiting_events(MidiInputStream& stream, NoteSink& sink)
{
    if (!stream.poll())
        return 0;
    std::array<MidiEvent, MAX_EVENTS_PER_PASS> events{};
    const int count = stream.read(events);
    for (int k = 0; k < count; ++k) {
        const auto note = decode_note_message(events[static_cast<size_t>(k)].message);
        if (!note)
            continue;
        if (note->on)
            sink.note_on(note->note, note->velocity);
        else
            sink.note_off(note->note, note->velocity);
    }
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
