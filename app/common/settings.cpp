/*
 * Keeps the user's INI settings and the recent-files list, which is stored under one key, newest
 * first.
 */
#include "settings.h"

#include <QSettings>

namespace tonvale {

namespace {
const QString RECENT_KEY = QStringLiteral("files/recent");
}

std::unique_ptr<QSettings> open_settings()
{
    // Each call builds its own QSettings object for the same user-scoped INI file.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("tonvale"), QStringLiteral("tonvale"));
}

QStringList recent_files() { return open_settings()->value(RECENT_KEY).toStringList(); }

void remember_recent_file(const QString& path)
{
    QStringList files = recent_files();
    files.removeAll(path);
    files.prepend(path);
    // Example: with 8 paths stored, a new path makes 9 and the oldest is dropped; remembering a
    // path already listed only moves it to the front.
    while (files.size() > RECENT_FILES_MAX)
        files.removeLast();
    open_settings()->setValue(RECENT_KEY, files);
}

void forget_recent_file(const QString& path)
{
    QStringList files = recent_files();
    files.removeAll(path);
    open_settings()->setValue(RECENT_KEY, files);
}

}  // namespace tonvale
