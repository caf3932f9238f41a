#pragma once

#include "core/music/note_stream.h"

#include <functional>
#include <vector>

namespace tonvale {

// One note of a stream in seconds, at a tempo.
struct TimedNote {
    int midi = 60;
    double start_s = 0.0;
    double length_s = 0.0;
};

// Every note of the stream's notes and chords, timed at `bpm` quarter notes a minute.
std::vector<TimedNote> timed_notes(const theory::NoteStream& stream, double bpm);

// A note rendered as mono samples at the mix's rate, held for `hold_s` and then released.
using NoteRender = std::function<std::vector<float>(int midi, double hold_s)>;

// The notes mixed into one mono buffer at `fs`, each rendered once and added at its start.
// Scaled down only when the sum would clip, so a chord keeps its balance.
std::vector<float> mix_notes(const std::vector<TimedNote>& notes, int fs, const NoteRender& render);

}  // namespace tonvale
