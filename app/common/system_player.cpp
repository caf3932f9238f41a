#include "system_player.h"

#include "core/midi/midi_file.h"
#include "temp_dir.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryFile>
#include <QUrl>

namespace tonvale {

QString play_with_system_player(const theory::NoteStream& stream)
{
    // QTemporaryFile picks a fresh name atomically; we keep the file because
    // the external player reads it after we return.
    QTemporaryFile file(private_temp_path(QStringLiteral("play-XXXXXX.mid")));
    file.setAutoRemove(false);
    if (!file.open())
        throw SystemPlayerError(QStringLiteral("Cannot create a temporary MIDI file: %1")
                                    .arg(file.errorString())
                                    .toStdString());
    const QString path = file.fileName();
    file.close();

    theory::write_midi_file(stream, QFile::encodeName(path).toStdString());

    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw SystemPlayerError(
            QStringLiteral("No MIDI player could be started for %1").arg(path).toStdString());
    return path;
}

}  // namespace tonvale
