/*
 * Checks where the chord sets file lives and how an older file beside the program is copied once
 * into the user's data folder. chord_sets_path follows XDG_DATA_HOME and the application name
 * unless a ScopedChordSetsPath redirects it for a scope. migrate_chord_sets_file copies only when
 * the target is absent and never changes the old file, reporting Copied, NotNeeded or Failed with
 * a message. prepare_user_chord_sets creates the data folder and prints that message. Files are
 * compared as raw bytes, and ScopedUserDataFolder swaps the environment and application name for
 * one test and restores both afterwards.
 */
#include "app/main_window/chord_set_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

using namespace tonvale;

namespace {

// A missing or unreadable file gives a marker rather than empty bytes, so it never equals an
// expected empty file.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT here returns only from this helper, not from the calling test.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Points the user's data folder at a scratch folder and names the program as
// the real one is named, for one test.
class ScopedUserDataFolder {
public:
    // had_env_ is kept apart from saved_env_ because qgetenv gives empty bytes both when the
    // variable is unset and when it is set to nothing, and the destructor must restore the right
    // one of the two.
    ScopedUserDataFolder()
        : saved_env_(qgetenv("XDG_DATA_HOME")),
          had_env_(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
          saved_name_(QCoreApplication::applicationName())
    {
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
        // With this name the data path ends in /tonvale/chord_sets.json, which the first test
        // expects.
        QCoreApplication::setApplicationName(QStringLiteral("tonvale"));
    }
    ~ScopedUserDataFolder()
    {
        if (had_env_)
            qputenv("XDG_DATA_HOME", saved_env_);
        else
            qunsetenv("XDG_DATA_HOME");
        QCoreApplication::setApplicationName(saved_name_);
    }
    QString path() const { return dir_.path(); }

private:
    // Declared first, dir_ exists before the constructor body reads its path and is destroyed only
    // after the destructor body has restored the environment.
    QTemporaryDir dir_;
    QByteArray saved_env_;
    bool had_env_;
    QString saved_name_;
};

class UserChordSets : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only program_folder is created in SetUp, so new_path's data/tonvale folders do not exist
    // until the copy or a test makes them.
    QString program_folder = dir.filePath("bin");
    QString old_path = program_folder + "/chord_sets.json";
    QString new_path = dir.filePath("data/tonvale/chord_sets.json");
    // An indented JSON object holding one set, Verse, with C and G; comparing bytes shows the copy
    // is exact.
    const QByteArray old_bytes = "{\n  \"Verse\": [\n    \"C\",\n    \"G\"\n  ]\n}";

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(program_folder)); }
};

}  // namespace

TEST_F(UserChordSets, FileLivesInTheUsersDataFolderUnlessRedirected)
{
    ScopedUserDataFolder data;
    const QString expected = data.path() + "/tonvale/chord_sets.json";
    // The default is the scratch data folder plus /tonvale/chord_sets.json.
    EXPECT_EQ(chord_sets_path(), expected);
    {
        // The redirect lasts only for this block; the check after it shows the default path
        // returns.
        ScopedChordSetsPath redirect(dir.filePath("elsewhere.json"));
        EXPECT_EQ(chord_sets_path(), dir.filePath("elsewhere.json"));
        EXPECT_EQ(ChordSetStore().path(), dir.filePath("elsewhere.json"));
    }
    EXPECT_EQ(chord_sets_path(), expected);
    // The path beside the program depends only on the program's folder, not on the data folder.
    EXPECT_EQ(chord_sets_path_beside_program(),
              QCoreApplication::applicationDirPath() + "/chord_sets.json");
}

TEST_F(UserChordSets, FileBesideTheProgramIsCopiedOnceAndLeftAsItWas)
{
    write_bytes(old_path, old_bytes);
    const ChordSetsMigrationResult first = migrate_chord_sets_file(old_path, new_path);
    // Copied even though data/tonvale did not exist beforehand, so the copy makes the missing
    // folders itself.
    EXPECT_EQ(first.outcome, ChordSetsMigration::Copied);
    EXPECT_EQ(first.message, "Copied the chord sets from " + old_path + " to " + new_path +
                                 "; the old file is left as it was");
    EXPECT_EQ(read_bytes(new_path), old_bytes);
    EXPECT_EQ(read_bytes(old_path), old_bytes);
    EXPECT_EQ(ChordSetStore(new_path).load(), (ChordSetMap{{"Verse", {"C", "G"}}}));

    // Later starts find the user's file and leave it alone, whatever the old one holds now.
    ChordSetStore(new_path).save({{"Tag", {"Am"}}});
    const QByteArray saved = read_bytes(new_path);
    write_bytes(old_path, "{\"Old\": [\"D\"]}");
    // The old file now holds different sets, yet the target already exists, so nothing is copied
    // and the saved bytes stay.
    const ChordSetsMigrationResult second = migrate_chord_sets_file(old_path, new_path);
    EXPECT_EQ(second.outcome, ChordSetsMigration::NotNeeded);
    EXPECT_EQ(second.message, "");
    EXPECT_EQ(read_bytes(new_path), saved);
}

TEST_F(UserChordSets, NothingToCopyOrSomethingAlreadyThereIsLeftAlone)
{
    struct Case {
        const char* name;
        bool old_exists;
        QByteArray user_file;  // empty: none
    };
    const Case cases[] = {
        {"no file anywhere", false, {}},
        {"only the user's file", false, "{}"},
        {"both files", true, "{\"Mine\": []}"},
        {"both files, the user's empty", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(old_path);
        QFile::remove(new_path);
        if (c.old_exists)
            write_bytes(old_path, old_bytes);
        // An empty user_file normally means no file; the name ending in "empty" marks the one case
        // that writes an empty file, so "both files, the user's empty" creates new_path with no
        // bytes while "no file anywhere" creates nothing.
        const bool user_file = c.user_file.size() > 0 || std::string(c.name).ends_with("empty");
        if (user_file) {
            // The data folder is made by hand because SetUp makes only the program folder.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(new_path).path()));
            write_bytes(new_path, c.user_file);
        }
        const ChordSetsMigrationResult got = migrate_chord_sets_file(old_path, new_path);
        EXPECT_EQ(got.outcome, ChordSetsMigration::NotNeeded);
        EXPECT_EQ(got.message, "");
        if (user_file)
            EXPECT_EQ(read_bytes(new_path), c.user_file);
        else
            EXPECT_FALSE(QFileInfo::exists(new_path));
    }

    // Without a user's data folder the file stays where it is, and is its own target.
    write_bytes(old_path, old_bytes);
    // The target names the old file through bin/.., so it already exists and nothing is copied
    // over it.
    EXPECT_EQ(migrate_chord_sets_file(old_path, program_folder + "/../bin/chord_sets.json").outcome,
              ChordSetsMigration::NotNeeded);
    EXPECT_EQ(read_bytes(old_path), old_bytes);
}

TEST_F(UserChordSets, DamagedFileIsCopiedAsItIsAndBackedUpByTheFirstSave)
{
    const QByteArray damaged = "{\"Verse\": [\"C\", oops";
    write_bytes(old_path, damaged);
    // The damaged JSON is copied byte for byte without being checked.
    EXPECT_EQ(migrate_chord_sets_file(old_path, new_path).outcome, ChordSetsMigration::Copied);
    EXPECT_EQ(read_bytes(new_path), damaged);

    ChordSetStore store(new_path);
    ::testing::internal::CaptureStdout();
    // The damaged file loads as an empty map.
    EXPECT_TRUE(store.load().empty());
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    store.save({{"Tag", {"Am"}}});
    ::testing::internal::GetCapturedStdout();
    // The first save keeps the damaged content in a .bak file beside the user's file.
    EXPECT_EQ(read_bytes(new_path + ".bak"), damaged);
    EXPECT_EQ(read_bytes(old_path), damaged);
}

TEST_F(UserChordSets, SomethingThatIsNotAFileIsReportedAndNotCopied)
{
    ASSERT_TRUE(QDir().mkpath(old_path));  // a folder where the file was
    const ChordSetsMigrationResult folder = migrate_chord_sets_file(old_path, new_path);
    EXPECT_EQ(folder.outcome, ChordSetsMigration::Failed);
    // Only the prefix is fixed; the reason after the colon comes from the failed copy.
    EXPECT_TRUE(folder.message.startsWith("Could not copy the chord sets from " + old_path +
                                          " to " + new_path + ": "))
        << folder.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(new_path));

    ASSERT_TRUE(QDir(old_path).removeRecursively());
    // The folder is swapped for a named pipe with owner-only read and write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(old_path).constData(), 0600), 0);
    // A pipe nobody writes to must not stall the start.
    EXPECT_EQ(migrate_chord_sets_file(old_path, new_path).outcome, ChordSetsMigration::Failed);
    EXPECT_FALSE(QFileInfo::exists(new_path));
}

TEST_F(UserChordSets, ReadOnlyProgramFolderNoLongerMatters)
{
    write_bytes(old_path, old_bytes);
    // Write permission on the program folder is removed, so any write beside the program would
    // fail; it is given back before the checks.
    ASSERT_EQ(::chmod(QFile::encodeName(program_folder).constData(), 0555), 0);
    ASSERT_EQ(migrate_chord_sets_file(old_path, new_path).outcome, ChordSetsMigration::Copied);

    ChordSetStore store(new_path);
    store.load();
    // save returns the whole map: the loaded Verse set together with the new Tag set.
    const ChordSetMap saved = store.save({{"Tag", {"Am"}}});
    ::chmod(QFile::encodeName(program_folder).constData(), 0755);

    EXPECT_EQ(saved, (ChordSetMap{{"Verse", {"C", "G"}}, {"Tag", {"Am"}}}));
    EXPECT_EQ(ChordSetStore(new_path).load(), saved);
    // Nothing is written beside the program: no lock, no temporary file, no backup.
    EXPECT_EQ(
        QDir(program_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"chord_sets.json"});
    EXPECT_EQ(read_bytes(old_path), old_bytes);
}

TEST_F(UserChordSets, StartCreatesTheDataFolderAndSaysWhenItCopies)
{
    ScopedUserDataFolder data;
    const QString beside = chord_sets_path_beside_program();
    // A file already beside the test program would be copied by the first call and break its
    // expectations.
    ASSERT_FALSE(QFileInfo::exists(beside)) << "a stray file beside the test program";

    ::testing::internal::CaptureStdout();
    // With no old file, the first call prints nothing, creates the tonvale folder and writes no
    // chord sets file.
    prepare_user_chord_sets();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(QFileInfo(data.path() + "/tonvale").isDir());
    EXPECT_FALSE(QFileInfo::exists(chord_sets_path()));

    write_bytes(beside, old_bytes);
    ::testing::internal::CaptureStdout();
    // Called twice, but the message appears once, because the second call finds the copy already
    // in place.
    prepare_user_chord_sets();
    prepare_user_chord_sets();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The file beside the program is removed before the checks, so a failure does not leave it
    // there for later runs.
    QFile::remove(beside);
    EXPECT_EQ(out, ("Copied the chord sets from " + beside + " to " + chord_sets_path() +
                    "; the old file is left as it was\n")
                       .toStdString());
    EXPECT_EQ(read_bytes(chord_sets_path()), old_bytes);
}
