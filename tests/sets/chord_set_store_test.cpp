/*
 * Tests ChordSetStore, which keeps named chord lists in a JSON file, using a fresh temporary
 * folder for each test. The fixture's store points at chord_sets.json in that folder. A failed
 * load prints one line to stdout, which load_capturing collects, and sets backup_pending. The next
 * save first copies the damaged file aside under a .bak name that never replaces an existing
 * backup, and only then writes. set_writer replaces the write step, so tests can make a save fail
 * part-way.
 */
#include "analyzer_app/chord_set_store.h"
#include "sets_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace tonvale;
using tonvale::test::read_bytes;
using tonvale::test::write_bytes;

namespace {

class ChordSetStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir and used by store, so these members must stay declared in this order: dir,
    // then path, then store.
    QString path = dir.filePath("chord_sets.json");
    ChordSetStore store{path};

    const ChordSetMap verse_tag{{"Verse", {"C", "G"}}, {"Tag", {"Am"}}};
    // The exact bytes that save(verse_tag) writes: two-space indent, sets in insertion order, and
    // no trailing newline.
    const QByteArray verse_tag_bytes = "{\n  \"Verse\": [\n    \"C\",\n    \"G\"\n  ],\n"
                                       "  \"Tag\": [\n    \"Am\"\n  ]\n}";

    // Runs load with stdout captured, so tests can check the message a failed load prints.
    ChordSetMap load_capturing(std::string& out)
    {
        ::testing::internal::CaptureStdout();
        ChordSetMap sets = store.load();
        out = ::testing::internal::GetCapturedStdout();
        return sets;
    }
};

// A writer hook that writes half of the bytes and then reports failure, so the save must throw
// with a partial temporary file on disk.
bool fail_half_way(QSaveFile& file, const QByteArray& bytes)
{
    file.write(bytes.left(bytes.size() / 2));
    return false;
}

}  // namespace

TEST_F(ChordSetStoreTest, MissingFileIsEmptyAndSilent)
{
    std::string out;
    EXPECT_TRUE(load_capturing(out).empty());
    EXPECT_EQ(out, "");
    EXPECT_FALSE(store.backup_pending());
    // Loading a missing file does not create it.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ChordSetStoreTest, SaveCreatesTheFileAndLoadReadsItBack)
{
    store.save(verse_tag);
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
    ChordSetStore again(path);
    EXPECT_EQ(again.load(), verse_tag);
    // No temporary file of the atomic write is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chord_sets.json"});
}

TEST_F(ChordSetStoreTest, DefaultPathIsBesideTheProgramUnlessRedirected)
{
    EXPECT_EQ(chord_sets_path(), QCoreApplication::applicationDirPath() + "/chord_sets.json");
    {
        // While redirect lives, both chord_sets_path and a default-constructed store use path; the
        // default comes back once it goes out of scope.
        ScopedChordSetsPath redirect(path);
        EXPECT_EQ(chord_sets_path(), path);
        EXPECT_EQ(ChordSetStore().path(), path);
    }
    EXPECT_EQ(chord_sets_path(), QCoreApplication::applicationDirPath() + "/chord_sets.json");
}

TEST_F(ChordSetStoreTest, UnreadableFilesPrintOneLineAndGiveNoSets)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case is rejected for a different reason: broken syntax, a leading byte-order mark,
    // invalid UTF-8, a top-level array, a set given as a string, and a number inside a set.
    const Case cases[] = {
        {"not json", "{\"A\": [\"C\"]"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"not utf-8", "{\"\xFF\": []}"},
        {"top-level array", "[[\"C\"]]"},
        {"set as text", "{\"Verse\": \"C G\"}"},
        {"number in a set", "{\"Verse\": [\"C\", 7]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.bytes);
        std::string out;
        EXPECT_TRUE(load_capturing(out).empty());
        // rfind from position 0 checks that the output starts with this prefix.
        EXPECT_EQ(out.rfind("Failed to load chord sets: ", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // Each failed load leaves a backup pending for the next save.
        EXPECT_TRUE(store.backup_pending());
        // Loading never writes.
        EXPECT_EQ(read_bytes(path), c.bytes);
    }
}

// Mend: the write goes through a temporary file and a rename, so a failure
// part-way leaves the previous file as it was.
TEST_F(ChordSetStoreTest, FailedWriteLeavesTheOldFileIntact)
{
    store.save(verse_tag);
    store.set_writer(fail_half_way);
    EXPECT_THROW(store.save({{"Other", {"D"}}}), ChordSetError);
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chord_sets.json"});
}

TEST_F(ChordSetStoreTest, FolderThatCannotTakeTheFileIsAnError)
{
    // The parent folder does not exist; save throws with a non-empty message and does not create
    // the folder.
    ChordSetStore nowhere(dir.filePath("missing/chord_sets.json"));
    try {
        nowhere.save(verse_tag);
        ADD_FAILURE() << "no error";
    } catch (const ChordSetError& e) {
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

// Mend: after a failed load, the first write keeps the damaged file beside it.
TEST_F(ChordSetStoreTest, DamagedFileIsKeptAsBackupBeforeTheFirstSave)
{
    const QByteArray damaged = "{\"Verse\": [\"C\", \"G\"], oops";
    write_bytes(path, damaged);
    std::string out;
    load_capturing(out);
    ASSERT_TRUE(store.backup_pending());
    // The first free backup name is the file's path plus .bak.
    EXPECT_EQ(store.next_backup_path(), path + ".bak");

    ::testing::internal::CaptureStdout();
    store.save(verse_tag);
    const std::string saved_out = ::testing::internal::GetCapturedStdout();
    // Making the backup prints its name to stdout.
    EXPECT_NE(saved_out.find(".bak"), std::string::npos);
    EXPECT_EQ(read_bytes(path + ".bak"), damaged);
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
    EXPECT_FALSE(store.backup_pending());

    // Later saves overwrite as usual and make no second backup.
    store.save({{"Tag", {"Am"}}});
    // Exactly two files remain, so the second save made no further backup.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"chord_sets.json", "chord_sets.json.bak"}));
}

TEST_F(ChordSetStoreTest, ExistingBackupIsNeverOverwritten)
{
    write_bytes(path + ".bak", "older backup");
    write_bytes(path, "not json");
    std::string out;
    load_capturing(out);
    store.save(verse_tag);
    EXPECT_EQ(read_bytes(path + ".bak"), "older backup");
    // With .bak already taken, the damaged file goes to .bak.2.
    EXPECT_EQ(read_bytes(path + ".bak.2"), "not json");
}

TEST_F(ChordSetStoreTest, DamagedFileGoneBeforeTheSaveNeedsNoBackup)
{
    write_bytes(path, "not json");
    std::string out;
    load_capturing(out);
    // The damaged file is removed between the load and the save, so nothing is left to copy and
    // the save writes without a backup.
    QFile::remove(path);
    store.save(verse_tag);
    EXPECT_FALSE(QFileInfo::exists(path + ".bak"));
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
}

TEST_F(ChordSetStoreTest, BackupThatCannotBeMadeStopsTheWrite)
{
    // A folder in the file's place cannot be read, nor copied aside.
    ASSERT_TRUE(QDir(dir.path()).mkdir("chord_sets.json"));
    write_bytes(path + "/keep.txt", "user data");
    std::string out;
    load_capturing(out);
    EXPECT_EQ(out.rfind("Failed to load chord sets: ", 0), 0u) << out;
    ASSERT_TRUE(store.backup_pending());
    // The copy cannot be made, so save throws before writing; the folder and its contents stay as
    // they were, and the backup stays pending.
    EXPECT_THROW(store.save(verse_tag), ChordSetError);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(read_bytes(path + "/keep.txt"), "user data");
    EXPECT_TRUE(store.backup_pending());
}
