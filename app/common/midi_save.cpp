/*
 * Asks for a .mid path through the shared dialogs and writes a note stream there, turning any
 * exception from the writer into an error box.
 */
#include "midi_save.h"

#include "core/midi/midi_file.h"
#include "dialogs.h"

#include <QFile>

#include <exception>

namespace tonvale {

QString save_stream_with_dialog(QWidget* parent, const theory::NoteStream& stream,
                                const QString& caption, const QString& suggested_name)
{
    const QString path =
        dialogs().save_file(parent, caption, suggested_name, QStringLiteral("MIDI Files (*.mid)"));
    // An empty path means the user cancelled, so nothing is written.
    if (path.isEmpty())
        return {};
    try {
        // encodeName gives the path in the file-system's local encoding, so non-ASCII names reach
        // the writer intact.
        theory::write_midi_file(stream, QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        dialogs().critical(parent, QStringLiteral("Save Error"),
                           QStringLiteral("Failed to write MIDI file:\n") +
                               QString::fromUtf8(e.what()));
        return {};
    }
    return path;
}

}  // namespace tonvale
