#pragma once

#include "core/music/note_stream.h"

#include <optional>

namespace tonvale {

// What the progression list and its panel ask of the window that holds them: the window's
// MIDI effects and stream, and the analysed song's tempo. The window implements it, so the
// panels never depend on the window class itself.
class ProgressionHost {
public:
    // The stream after the window's MIDI effects (or unchanged when they are off).
    virtual theory::NoteStream apply_midi_effects(const theory::NoteStream& stream) const = 0;
    // Every parsable entry as a whole-note chord after the effects; nothing when none parses.
    virtual std::optional<theory::NoteStream> create_progression_stream() const = 0;
    // The tempo an analysis found; nothing before one found it.
    virtual std::optional<double> song_tempo_bpm() const = 0;

protected:
    ~ProgressionHost() = default;
};

}  // namespace tonvale
