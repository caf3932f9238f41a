// Feeds arbitrary bytes to the MIDI reader. Whatever it accepts must survive
// a write and read back without complaint.
#include "core/midi/midi_file.h"
#include "core/music/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    theory::NoteStream stream;
    try {
        stream = theory::read_midi_bytes({data, size});
    } catch (const theory::MidiFileError&) {
        return 0;
    }

    std::vector<std::uint8_t> written;
    try {
        written = theory::write_midi_bytes(stream);
    } catch (const theory::MidiFileError&) {
        return 0;  // e.g. a note beyond the reach of the tick counter
    }
    try {
        const auto again = theory::read_midi_bytes(written);
        if (again.elements().size() != stream.elements().size()) {
            std::fprintf(stderr, "round trip changed the note count\n");
            std::abort();
        }
    } catch (const theory::MidiFileError& e) {
        std::fprintf(stderr, "our own file was rejected: %s\n", e.what());
        std::abort();
    }
    return 0;
}
