#pragma once

#include <QString>

namespace tonvale {

// Why a file cannot be a recording of the main window, or an empty text when it can:
// it must be a regular file (a FIFO, device or folder would block or never end the
// media player) that the decoders read and that holds some audio. Reads at most a
// fraction of a second of the file.
QString recording_problem(const QString& path);

// The message for a refused file: "'x.mp3' is not an audio file this program can read"
// and the reason on a line of its own.
QString refused_recording_message(const QString& path, const QString& reason);

}  // namespace tonvale
