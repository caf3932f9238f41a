#pragma once

#include "theory/music/note_stream.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace theory {

// Ticks per quarter note of every file we write.
inline constexpr int MIDI_TICKS_PER_QUARTER = 480;
inline constexpr int MIDI_DEFAULT_VELOCITY = 90;

// Standard MIDI File, format 1: a conductor track (tempo, else 120 BPM; time
// signature when present) and one note track. Throws MidiFileError when the
// file cannot be written.
std::vector<std::uint8_t> write_midi_bytes(const NoteStream& stream);
void write_midi_file(const NoteStream& stream, const std::filesystem::path& path);

// Formats 0, 1 and 2, all tracks merged into one flat stream of notes (pitches
// in sharp spelling) ordered by onset, offsets and durations in quarter notes.
// The first tempo and time signature become the stream's. Throws MidiFileError
// saying what is wrong with malformed input; never reads past the buffer.
NoteStream read_midi_bytes(std::span<const std::uint8_t> bytes);
NoteStream read_midi_file(const std::filesystem::path& path);

}  // namespace theory
