#pragma once

#include "core/music/note_stream.h"

#include <QString>

class QWidget;

namespace tonvale {

// Asks for a path with the save dialog (MIDI filter, `suggested_name` proposed) and
// writes the stream there. A write failure is shown as "Save Error" and never
// escapes. Returns the written path, or an empty string when cancelled or failed.
QString save_stream_with_dialog(QWidget* parent, const theory::NoteStream& stream,
                                const QString& caption, const QString& suggested_name);

}  // namespace tonvale
