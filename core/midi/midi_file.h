#pragma once

#include "core/music/note_stream.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace theory {

// Ticks per quarter note of every file we write.
inline constexpr int MIDI_TICKS_PER_QUARTER = 480;
inline constexpr int MIDI_DEFAULT_VELOCITY = 90;

// Standard MIDI File, format 1: a conductor track (tempo, else 120 BPM; time
// signature when present) and one note track on channel 1 with every note and
// chord tone at MIDI_DEFAULT_VELOCITY. Times are rounded to the nearest tick;
// a negative offset is written at 0 and a note shorter than one tick lasts one
// tick. Throws MidiFileError when the file cannot be written (with the
// system's reason), or when the stream holds what a MIDI file cannot (a pitch
// outside 0–127, a time signature whose denominator is not a power of two, a
// tempo that is not positive, a time beyond the tick counter's reach). A tempo
// slower than a MIDI file can state (about 3.6 BPM) is written as the slowest.
std::vector<std::uint8_t> write_midi_bytes(const NoteStream& stream);
void write_midi_file(const NoteStream& stream, const std::filesystem::path& path);

// Formats 0, 1 and 2, all tracks merged into one flat stream of notes (pitches
// in sharp spelling) ordered by onset, offsets and durations in quarter notes;
// every track of a format 2 file starts at 0. Running status, note-on with
// velocity 0 as note-off, notes of one key and channel paired first in first
// out; a note still sounding when its track ends stops at the track's last
// event. The earliest tempo and time signature become the stream's; unusable
// ones, system-exclusive and other meta events are skipped, and so are chunks
// of unknown kinds. Throws MidiFileError saying what is wrong with malformed
// input (and the system's reason when the file cannot be read); never reads
// past the buffer. Only regular files of at most 16 MiB are read (a FIFO or a
// device is refused without waiting on it).
//
// Memory: besides the file's bytes, about 72 bytes per note at the peak (a
// 24-byte record while reading, then the stream's 48-byte element, reserved
// once), and 16 bytes per note still sounding while a track is read.
inline constexpr std::uintmax_t MIDI_MAX_FILE_BYTES = 16 * 1024 * 1024;
NoteStream read_midi_bytes(std::span<const std::uint8_t> bytes);
NoteStream read_midi_file(const std::filesystem::path& path);

}  // namespace theory
