/*
 * Checks private_temp_dir_in, which creates or reuses a folder named tonvale-<uid> under a given
 * base. It throws TempDirError when that name is a symbolic link, a plain file, or a folder whose
 * permissions are not owner-only. Each case uses a fresh QTemporaryDir as its base.
 */
#include "app/common/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using tonvale::private_temp_dir_in;
using tonvale::TempDirError;

namespace {
QString expected_path(const QTemporaryDir& base)
{
    return QDir(base.path()).filePath(QStringLiteral("tonvale-%1").arg(::getuid()));
}
}  // namespace

TEST(PrivateTempDir, CreatesOwnerOnlyFolderAndReusesIt)
{
    QTemporaryDir base;
    const QString first = private_temp_dir_in(base.path());
    EXPECT_EQ(first, expected_path(base));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0700 means the owner alone may read, write
    // and enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call finds the folder it made and returns the same path without error.
    EXPECT_EQ(private_temp_dir_in(base.path()), first);
}

TEST(PrivateTempDir, RefusesSymbolicLink)
{
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    // The link points at a real folder, and it is still refused.
    ASSERT_TRUE(QFile::link(elsewhere.path(), expected_path(base)));
    EXPECT_THROW(private_temp_dir_in(base.path()), TempDirError);
}

TEST(PrivateTempDir, RefusesPlainFileAndOpenPermissions)
{
    {
        QTemporaryDir base;
        QFile f(expected_path(base));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        EXPECT_THROW(private_temp_dir_in(base.path()), TempDirError);
    }
    {
        QTemporaryDir base;
        const QByteArray p = QFile::encodeName(expected_path(base));
        ASSERT_EQ(::mkdir(p.constData(), 0700), 0);
        // mkdir's mode is narrowed by the umask, while chmod sets 0777 exactly, so the folder
        // really is open to all.
        ASSERT_EQ(::chmod(p.constData(), 0777), 0);
        EXPECT_THROW(private_temp_dir_in(base.path()), TempDirError);
    }
}
