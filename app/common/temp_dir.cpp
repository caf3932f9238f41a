/*
 * Creates or checks a per-user folder, named with the numeric user id, inside a base temp folder.
 * It throws TempDirError unless the path is a real folder that the current user owns and that only
 * the owner can access. private_temp_dir and private_temp_path apply the same check to the system
 * temp path.
 */
#include "temp_dir.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvale {

namespace {
QString folder_name() { return QStringLiteral("tonvale-%1").arg(::getuid()); }

[[noreturn]] void refuse(const QString& path, const char* why)
{
    throw TempDirError(QStringLiteral("Refusing to use temporary folder %1: %2")
                           .arg(path, QString::fromUtf8(why))
                           .toStdString());
}
}  // namespace

QString private_temp_dir_in(const QString& base)
{
    const QString path = QDir(base).filePath(folder_name());
    const QByteArray native = QFile::encodeName(path);

    // Mode 0700 gives the owner alone access. EEXIST is accepted because an existing folder goes
    // through the same checks below as a new one.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw TempDirError(QStringLiteral("Cannot create temporary folder %1: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                               .toStdString());

    struct stat st {};
    // lstat does not follow a symbolic link at the path, so the link itself is seen and refused.
    if (::lstat(native.constData(), &st) != 0)
        throw TempDirError(QStringLiteral("Cannot inspect temporary folder %1: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                               .toStdString());
    if (S_ISLNK(st.st_mode))
        refuse(path, "it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        refuse(path, "it is not a folder");
    if (st.st_uid != ::getuid())
        refuse(path, "it belongs to another user");
    // Any group or other permission bit fails the check, even read-only access.
    if ((st.st_mode & 0077) != 0)
        refuse(path, "other users can access it");
    return path;
}

QString private_temp_dir() { return private_temp_dir_in(QDir::tempPath()); }

QString private_temp_path(const QString& file_name)
{
    return QDir(private_temp_dir()).filePath(file_name);
}

}  // namespace tonvale
