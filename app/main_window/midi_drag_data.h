#pragma once

#include "core/music/note_stream.h"

#include <QString>

#include <memory>
#include <optional>

class QMimeData;

namespace tonvale {

inline const QString SINGLE_CHORD_FILE_NAME = QStringLiteral("single_chord.mid");
inline const QString PROGRESSION_FILE_NAME = QStringLiteral("progression.mid");

// Writes the stream as `file_name` into the private temp folder (replacing an
// earlier file of that name) and returns MIME data carrying only that file's
// local URL. Nothing is written for a stream without content. Any failure
// prints one "Error creating MIDI drag data: …" line and gives nullptr.
std::unique_ptr<QMimeData> create_midi_mime_data(const std::optional<theory::NoteStream>& stream,
                                                 const QString& file_name);

}  // namespace tonvale
