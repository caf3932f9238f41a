/*
 * Picks the recording to open from the command-line arguments and returns either an absolute path
 * or a one-line message. A file: URL is accepted only when it is local and names no other host,
 * and it is turned into a path. The path must exist and must not be a folder.
 */
#include "startup_arguments.h"

#include <QFileInfo>
#include <QUrl>

namespace tonvale {

StartupRecording recording_to_open(const QStringList& arguments)
{
    StartupRecording result;
    if (arguments.isEmpty())
        return result;

    const QString& given = arguments.front();
    QString path = given;
    if (given.startsWith(QStringLiteral("file:"))) {
        const QUrl url(given);
        // file://host/… names a file on another machine.
        const bool on_this_machine =
            url.host().isEmpty() || url.host() == QStringLiteral("localhost");
        if (!url.isLocalFile() || !on_this_machine) {
            result.message = QStringLiteral("Cannot open '%1': not a local file").arg(given);
            return result;
        }
        path = url.toLocalFile();
    }

    const QFileInfo info(path);
    // An empty path, such as one from an empty argument, counts as missing. Messages quote the
    // argument as given, URL included.
    if (path.isEmpty() || !info.exists())
        result.message = QStringLiteral("Cannot open '%1': no such file").arg(given);
    else if (info.isDir())
        result.message = QStringLiteral("Cannot open '%1': it is a folder").arg(given);
    else
        result.path = info.absoluteFilePath();

    // An error message takes priority. With a valid path and further arguments, the path is kept
    // and the message only says the rest are ignored.
    if (result.message.isEmpty() && arguments.size() > 1)
        result.message =
            QStringLiteral("Opening only '%1'; one recording is loaded at a time").arg(given);
    return result;
}

}  // namespace tonvale
