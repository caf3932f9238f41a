#pragma once

#include "core/music/note_stream.h"

#include <QString>

#include <stdexcept>

namespace tonvale {

class SystemPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the stream to a uniquely named .mid in the private temp folder and
// hands it to the desktop's default MIDI handler. Returns at once with the
// written path; throws (SystemPlayerError, TempDirError, theory::MidiFileError)
// when the file cannot be written or no handler takes it.
QString play_with_system_player(const theory::NoteStream& stream);

}  // namespace tonvale
