#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace tonvale {

// The user's preferences (theme, window geometry, recent files), in an INI file of the
// user's configuration folder. Tests point QSettings' IniFormat user path at a
// temporary folder, so they never read or change the user's own.
std::unique_ptr<QSettings> open_settings();

// The recent recordings, newest first, at most `RECENT_FILES_MAX`.
inline constexpr int RECENT_FILES_MAX = 8;
QStringList recent_files();
// Puts the path first, dropping an older entry of the same path and the oldest beyond the limit.
void remember_recent_file(const QString& path);
// Removes a path that can no longer be opened.
void forget_recent_file(const QString& path);

}  // namespace tonvale
