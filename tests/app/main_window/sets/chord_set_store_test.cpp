/*
 * Exercises ChordSetStore, which keeps named chord sets in one JSON file, through loading, atomic
 * saving, backups of damaged files, refusal of non-regular or oversize files, and locking between
 * stores. Each fixture test gets a fresh temporary folder, a path inside it and a store on that
 * path, and the store does nothing until a test calls load or save. Load failures are checked by
 * capturing stdout, which is why load_capturing wraps load. Several tests put a second store on
 * the same path to stand for another window or program, and one starts the CHORD_SET_SAVER program
 * twice as real processes.
 */
#include "app/main_window/chord_set_store.h"
#include "sets_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/stat.h>

using namespace tonvale;
using tonvale::test::read_bytes;
using tonvale::test::write_bytes;

namespace {

class ChordSetStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members initialise in declaration order, so dir already exists when its file path is taken.
    QString path = dir.filePath("chord_sets.json");
    // Built from path, which is why path must be declared before it.
    ChordSetStore store{path};

    const ChordSetMap verse_tag{{"Verse", {"C", "G"}}, {"Tag", {"Am"}}};
    // The exact bytes a save of verse_tag writes: two-space indentation, no trailing newline, and
    // keys in the map's own order (Verse before Tag), not sorted.
    const QByteArray verse_tag_bytes = "{\n  \"Verse\": [\n    \"C\",\n    \"G\"\n  ],\n"
                                       "  \"Tag\": [\n    \"Am\"\n  ]\n}";

    // Returns the loaded sets and hands back everything load printed, so a test can require
    // silence or exactly one failure line.
    ChordSetMap load_capturing(std::string& out)
    {
        ::testing::internal::CaptureStdout();
        ChordSetMap sets = store.load();
        out = ::testing::internal::GetCapturedStdout();
        return sets;
    }
};

// Writer handed to set_writer: it writes half the bytes into the save file and reports failure,
// like a write cut off part-way; for 10 bytes it writes 5.
bool fail_half_way(QSaveFile& file, const QByteArray& bytes)
{
    file.write(bytes.left(bytes.size() / 2));
    return false;
}

}  // namespace

// A missing file is not a failure: nothing is printed, no backup is armed, and load does not
// create the file.
TEST_F(ChordSetStoreTest, MissingFileIsEmptyAndSilent)
{
    std::string out;
    EXPECT_TRUE(load_capturing(out).empty());
    EXPECT_EQ(out, "");
    EXPECT_FALSE(store.backup_pending());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ChordSetStoreTest, SaveCreatesTheFileAndLoadReadsItBack)
{
    store.save(verse_tag);
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
    // A second store reads from disk, so the result cannot come from the first store's memory.
    ChordSetStore again(path);
    EXPECT_EQ(again.load(), verse_tag);
    // No temporary file of the atomic write is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chord_sets.json"});
}

// ScopedChordSetsPath redirects the path only for its scope; the default ChordSetStore constructor
// picks up the redirect, and leaving the block restores the data-folder path.
TEST_F(ChordSetStoreTest, DefaultPathIsInTheUsersDataFolderUnlessRedirected)
{
    const QString users =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/chord_sets.json";
    EXPECT_EQ(chord_sets_path(), users);
    {
        ScopedChordSetsPath redirect(path);
        EXPECT_EQ(chord_sets_path(), path);
        EXPECT_EQ(ChordSetStore().path(), path);
    }
    EXPECT_EQ(chord_sets_path(), users);
}

TEST_F(ChordSetStoreTest, UnreadableFilesPrintOneLineAndGiveNoSets)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case, named by what it breaks, is a file that exists but cannot be used; every one must
    // give no sets, one printed line and an armed backup.
    const Case cases[] = {
        {"not json", "{\"A\": [\"C\"]"},         {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"not utf-8", "{\"\xFF\": []}"},         {"top-level array", "[[\"C\"]]"},
        {"set as text", "{\"Verse\": \"C G\"}"}, {"number in a set", "{\"Verse\": [\"C\", 7]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.bytes);
        std::string out;
        EXPECT_TRUE(load_capturing(out).empty());
        // rfind from position 0 can only match at the start, so this checks a prefix.
        EXPECT_EQ(out.rfind("Failed to load chord sets: ", 0), 0u) << out;
        // Exactly one newline means the whole report is a single line.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // The backup is armed by the failed load even though nothing has been written yet.
        EXPECT_TRUE(store.backup_pending());
        // Loading never writes.
        EXPECT_EQ(read_bytes(path), c.bytes);
    }
}

// Mend: the write goes through a temporary file and a rename, so a failure
// part-way leaves the previous file as it was.
TEST_F(ChordSetStoreTest, FailedWriteLeavesTheOldFileIntact)
{
    // A first good save gives the old file that the failing save must not touch.
    store.save(verse_tag);
    store.set_writer(fail_half_way);
    // The writer's false return surfaces from save as ChordSetError.
    EXPECT_THROW(store.save({{"Other", {"D"}}}), ChordSetError);
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
    // The half-written temporary file is removed as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chord_sets.json"});
}

TEST_F(ChordSetStoreTest, FolderThatCannotTakeTheFileIsAnError)
{
    // The parent folder does not exist; save must throw with a non-empty message and must not
    // create the folder.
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
    // The first backup name is the file path with .bak appended.
    EXPECT_EQ(store.next_backup_path(), path + ".bak");

    ::testing::internal::CaptureStdout();
    store.save(verse_tag);
    const std::string saved_out = ::testing::internal::GetCapturedStdout();
    // The save announces the backup on stdout, naming the .bak file.
    EXPECT_NE(saved_out.find(".bak"), std::string::npos);
    EXPECT_EQ(read_bytes(path + ".bak"), damaged);
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
    // Only the first save after a failed load backs up; success clears the flag.
    EXPECT_FALSE(store.backup_pending());

    // Later saves overwrite as usual and make no second backup.
    store.save({{"Tag", {"Am"}}});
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
    // With .bak taken, the damaged copy goes to .bak.2 and the older backup stays as it was.
    EXPECT_EQ(read_bytes(path + ".bak.2"), "not json");
}

TEST_F(ChordSetStoreTest, DamagedFileGoneBeforeTheSaveNeedsNoBackup)
{
    write_bytes(path, "not json");
    std::string out;
    load_capturing(out);
    // The backup copies what is on disk at save time; with the file gone there is nothing to copy
    // and the save goes ahead.
    QFile::remove(path);
    store.save(verse_tag);
    EXPECT_FALSE(QFileInfo::exists(path + ".bak"));
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
}

TEST_F(ChordSetStoreTest, BackupThatCannotBeMadeStopsTheWrite)
{
    // A folder in the file's place cannot be read, nor copied aside.
    ASSERT_TRUE(QDir(dir.path()).mkdir("chord_sets.json"));
    // Content inside the folder lets the test prove the failed save left it alone.
    write_bytes(path + "/keep.txt", "user data");
    std::string out;
    load_capturing(out);
    EXPECT_EQ(out.rfind("Failed to load chord sets: ", 0), 0u) << out;
    ASSERT_TRUE(store.backup_pending());
    EXPECT_THROW(store.save(verse_tag), ChordSetError);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(read_bytes(path + "/keep.txt"), "user data");
    // The backup stays pending after the thrown save, so a later save tries again.
    EXPECT_TRUE(store.backup_pending());
}

namespace {

// What a refused chord-set file must do: load nothing, say why, and leave the thing alone.
struct RefusedCase {
    const char* name;
    // Creates the object under test at the given path.
    std::function<void(const QString& path)> make;
    // Matched as a substring, so it must appear in both stdout and load_failure's reason.
    const char* reason;   // part of the printed line and of the load failure
    bool kept_as_backup;  // a regular file is copied aside on save; anything else is refused
};

void make_fifo(const QString& path)
{
    // ASSERT in a void helper returns only from the helper; the failure is still recorded for the
    // calling test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void link_to(const QString& path, const char* target)
{
    ASSERT_TRUE(QFile::link(QString::fromUtf8(target), path));
}

void make_sparse(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // resize extends the empty file to size without writing any bytes.
    ASSERT_TRUE(file.resize(size));
}

}  // namespace

TEST_F(ChordSetStoreTest, NonRegularAndOversizeFilesAreRefusedWithoutReading)
{
    // Pipes, character devices reached through links and folders are refused by type, the oversize
    // file by size; only the oversize file is a regular file and so is kept as backup.
    const RefusedCase cases[] = {
        {"named pipe", make_fifo, "a FIFO, not a regular file", false},
        {"link to /dev/zero", [](const QString& p) { link_to(p, "/dev/zero"); },
         "a character device, not a regular file", false},
        {"link to /dev/null", [](const QString& p) { link_to(p, "/dev/null"); },
         "a character device, not a regular file", false},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); },
         "a directory, not a regular file", false},
        {"one byte over the limit",
         [](const QString& p) { make_sparse(p, MAX_CHORD_SETS_FILE_BYTES + 1); },
         "it is larger than the limit of 2097152 bytes", true},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, since every object needs the same file name.
        QTemporaryDir case_dir;
        const QString case_path = case_dir.filePath("chord_sets.json");
        c.make(case_path);
        ChordSetStore refused(case_path);

        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(refused.load().empty());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Failed to load chord sets: ", 0), 0u) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        ASSERT_TRUE(refused.load_failure().has_value());
        EXPECT_TRUE(refused.load_failure()->reason.contains(c.reason))
            << refused.load_failure()->reason.toStdString();
        EXPECT_EQ(refused.load_failure()->kept_as_backup, c.kept_as_backup);

        ::testing::internal::CaptureStdout();
        if (c.kept_as_backup) {
            // The oversize file is copied whole to .bak and replaced by the new sets.
            EXPECT_EQ(refused.save(verse_tag), verse_tag);
            EXPECT_EQ(QFileInfo(case_path + ".bak").size(), MAX_CHORD_SETS_FILE_BYTES + 1);
            EXPECT_EQ(read_bytes(case_path), verse_tag_bytes);
        } else {
            EXPECT_THROW(refused.save(verse_tag), ChordSetError);
            // The pipe, device link or folder stays in place, and isFile is false for all of them.
            EXPECT_FALSE(QFileInfo(case_path).isFile());
            EXPECT_FALSE(QFileInfo::exists(case_path + ".bak"));
        }
        ::testing::internal::GetCapturedStdout();
        // The lock file is gone after every save, whether it succeeded or threw.
        EXPECT_FALSE(QFileInfo::exists(refused.lock_path()));
    }
}

TEST_F(ChordSetStoreTest, FileOfExactlyTheLimitIsRead)
{
    QByteArray bytes = "{\"Verse\": [\"C\"]}";
    // Pads with spaces to exactly MAX_CHORD_SETS_FILE_BYTES; trailing whitespace is valid JSON, so
    // a file of the limit itself is accepted.
    bytes.append(QByteArray(MAX_CHORD_SETS_FILE_BYTES - bytes.size(), ' '));
    write_bytes(path, bytes);
    std::string out;
    EXPECT_EQ(load_capturing(out), (ChordSetMap{{"Verse", {"C"}}}));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(store.load_failure().has_value());
}

TEST_F(ChordSetStoreTest, ReadingReportsMissingAsNothingAndRefusalsAsErrors)
{
    // A missing file, or a missing folder above it, gives nullopt rather than an error.
    EXPECT_EQ(read_chord_set_file(path), std::nullopt);
    EXPECT_EQ(read_chord_set_file(dir.filePath("no/such/folder/chord_sets.json")), std::nullopt);
    write_bytes(path, "{}");
    EXPECT_EQ(read_chord_set_file(path), QByteArray("{}"));
    // A link to a regular file is read through.
    ASSERT_TRUE(QFile::link(path, dir.filePath("linked.json")));
    EXPECT_EQ(read_chord_set_file(dir.filePath("linked.json")), QByteArray("{}"));
    make_fifo(dir.filePath("pipe.json"));
    // A pipe throws instead of giving nullopt, unlike a missing file.
    EXPECT_THROW(read_chord_set_file(dir.filePath("pipe.json")), ChordSetError);
}

// Two windows, or two running programs, each with its own store on one file.
TEST_F(ChordSetStoreTest, SavesOfTwoStoresKeepEachOthersSets)
{
    ChordSetStore other(path);
    store.load();
    other.load();

    store.save({{"Verse", {"C", "G"}}});
    // other merges its one change into what is on disk, so it returns store's Verse plus its own
    // Tag, and the file equals verse_tag byte for byte.
    EXPECT_EQ(other.save({{"Tag", {"Am"}}}), verse_tag);
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);

    // Each store's own change wins only for its own name; the other's sets keep their places.
    const ChordSetMap after_both{{"Verse", {"F"}}, {"Tag", {"Am"}}, {"Bridge", {"Dm"}}};
    other.save({{"Verse", {"F"}}});
    // store still holds Verse as C G in memory, yet its save only adds Bridge; Verse stays F from
    // other and new names go after the existing ones.
    EXPECT_EQ(store.save({{"Bridge", {"Dm"}}}), after_both);
    EXPECT_EQ(parse_chord_sets(read_bytes(path)), after_both);
}

TEST_F(ChordSetStoreTest, DeletionInOneStoreIsNotUndoneByTheOthersLaterSave)
{
    store.save(verse_tag);
    ChordSetStore other(path);
    ASSERT_EQ(other.load(), verse_tag);

    // The second argument lists names to delete.
    store.save({}, {"Verse"});
    // The other store still holds Verse in memory, but it saves only its own change.
    EXPECT_EQ(other.save({{"Bridge", {"Dm"}}}), (ChordSetMap{{"Tag", {"Am"}}, {"Bridge", {"Dm"}}}));
    EXPECT_EQ(parse_chord_sets(read_bytes(path)),
              (ChordSetMap{{"Tag", {"Am"}}, {"Bridge", {"Dm"}}}));
    // Deleting a name the file no longer has is no error.
    EXPECT_EQ(other.save({}, {"Verse"}), (ChordSetMap{{"Tag", {"Am"}}, {"Bridge", {"Dm"}}}));
}

TEST_F(ChordSetStoreTest, SaveWaitsForTheLockAndGivesUpNamingIt)
{
    // A first good save gives the content that the failing save must leave unchanged.
    store.save(verse_tag);
    QLockFile held(store.lock_path());
    // tryLock(0) takes the lock at once or fails without waiting.
    ASSERT_TRUE(held.tryLock(0));
    // With 50 ms, the save gives up quickly while held keeps the lock.
    store.set_lock_timeout_ms(50);
    try {
        store.save({{"Other", {"D"}}});
        ADD_FAILURE() << "saved while the lock was held";
    } catch (const ChordSetError& e) {
        // The error message must contain the lock file's path.
        EXPECT_NE(std::string(e.what()).find(store.lock_path().toStdString()), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);

    held.unlock();
    store.save({{"Other", {"D"}}});
    // After unlock the same save goes through and Other holds D.
    EXPECT_EQ(find_set(parse_chord_sets(read_bytes(path)), "Other")->join(' '), "D");
}

TEST_F(ChordSetStoreTest, LockOfAProgramThatDiedIsTakenOver)
{
    // The lock file a crash leaves: this program's own lock file, naming a process that
    // no longer runs.
    QByteArray left_behind;
    {
        QLockFile own(store.lock_path());
        ASSERT_TRUE(own.tryLock(0));
        // The lock is released when own leaves scope; its contents are kept to build a stale copy.
        left_behind = read_bytes(store.lock_path());
    }
    QProcess gone;
    // true exits at once, so its process id names a process that is no longer running.
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 gone_pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // The first line holds the process id; everything from its newline on is kept as it was.
    const qsizetype first_line = left_behind.indexOf('\n');
    ASSERT_GT(first_line, 0);
    write_bytes(store.lock_path(), QByteArray::number(gone_pid) + left_behind.mid(first_line));

    // The save must take the stale lock over within two seconds.
    store.set_lock_timeout_ms(2000);
    EXPECT_NO_THROW(store.save(verse_tag));
    EXPECT_EQ(read_bytes(path), verse_tag_bytes);
    // After the save the taken-over lock is removed too.
    EXPECT_FALSE(QFileInfo::exists(store.lock_path()));
}

TEST(ChordSetEdits, LaterEditOfANameReplacesTheEarlier)
{
    ChordSetEdits edits;
    edits.put("Verse", {"C"});
    edits.put("Tag", {"Am"});
    // A remove after a put moves the name from changed to deleted; a later put moves it back, so
    // the last edit of a name wins.
    edits.remove("Verse");
    EXPECT_EQ(edits.changed, (ChordSetMap{{"Tag", {"Am"}}}));
    EXPECT_EQ(edits.deleted, QStringList{"Verse"});
    edits.put("Verse", {"D"});
    EXPECT_EQ(edits.changed, (ChordSetMap{{"Tag", {"Am"}}, {"Verse", {"D"}}}));
    EXPECT_TRUE(edits.deleted.isEmpty());
    edits.clear();
    EXPECT_TRUE(edits.empty());
}

// Two running programs saving at the same time: each saves its sets one by one, as a user
// would, and none is lost.
TEST_F(ChordSetStoreTest, TwoProgramsSavingAtOnceLoseNoSet)
{
    constexpr int per_program = 25;
    QProcess first;
    QProcess second;
    // Each process saves per_program sets named by its prefix and an index, from "first 0" to
    // "first 24".
    first.start(CHORD_SET_SAVER, {path, "first", QString::number(per_program)});
    second.start(CHORD_SET_SAVER, {path, "second", QString::number(per_program)});
    ASSERT_TRUE(first.waitForFinished(60000)) << first.errorString().toStdString();
    ASSERT_TRUE(second.waitForFinished(60000)) << second.errorString().toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    const ChordSetMap saved = parse_chord_sets(read_bytes(path));
    // 50 sets in all; a save that read the file without the lock and wrote afterwards would drop
    // the other program's sets.
    EXPECT_EQ(saved.size(), 2u * per_program);
    for (int i = 0; i < per_program; ++i) {
        EXPECT_NE(find_set(saved, QStringLiteral("first %1").arg(i)), nullptr) << i;
        EXPECT_NE(find_set(saved, QStringLiteral("second %1").arg(i)), nullptr) << i;
    }
    // No lock file is left once both programs have finished.
    EXPECT_FALSE(QFileInfo::exists(store.lock_path()));
}

// One store paused between its read and its write: a second store's save meanwhile must
// wait for the lock (here it gives up at once), never write in between, or the first
// store's write would drop what it saved.
TEST_F(ChordSetStoreTest, ASaveBetweenAnotherSavesReadAndWriteNeverGoesThrough)
{
    store.save({{"Verse", {"C"}}});
    ChordSetStore other(path);
    // Timeout 0 makes other give up at once, since it runs on the same thread as the store that
    // holds the lock.
    other.set_lock_timeout_ms(0);
    bool other_saved = false;
    // The hook runs inside store's save, after it read the file and before it writes.
    store.set_before_write([&] {
        try {
            other.save({{"Bridge", {"Dm"}}});
            other_saved = true;
        } catch (const ChordSetError&) {
        }
    });
    store.save({{"Tag", {"Am"}}});
    const ChordSetMap on_disk = parse_chord_sets(read_bytes(path));
    EXPECT_FALSE(other_saved) << "saved while another save held the lock";
    if (other_saved) {
        EXPECT_NE(find_set(on_disk, "Bridge"), nullptr) << "a save reported done was lost";
    }
    // Only store's sets are on disk.
    EXPECT_EQ(on_disk, (ChordSetMap{{"Verse", {"C"}}, {"Tag", {"Am"}}}));
}

TEST_F(ChordSetStoreTest, ANameTakenMeanwhileIsReportedAndNothingWritten)
{
    store.save(verse_tag);
    const QByteArray before = read_bytes(path);
    ChordSetStore stale(path);
    try {
        // The third argument lists names the caller takes for new; Verse is on disk, so save
        // throws ChordSetNameTaken with the name and the chords found there, and writes nothing.
        stale.save({{"Verse", {"F"}}}, {}, {"Verse"});
        ADD_FAILURE() << "saved over a set it took for new";
    } catch (const ChordSetNameTaken& taken) {
        EXPECT_EQ(taken.name(), "Verse");
        EXPECT_EQ(taken.chords_on_disk(), (QStringList{"C", "G"}));
    }
    EXPECT_EQ(read_bytes(path), before);
    // A name only differing in case is another set.
    EXPECT_EQ(stale.save({{"verse", {"F"}}}, {}, {"verse"}).size(), 3u);
}

// Names are kept as typed: "Verse" and "verse" are two sets, and each goes alone.
TEST_F(ChordSetStoreTest, NamesAreCaseSensitive)
{
    // Three names that differ only in case are three separate sets.
    store.save({{"Verse", {"C"}}, {"verse", {"Am"}}, {"VERSE", {"G"}}});
    struct Case {
        const char* deleted;
        ChordSetMap left;
    };
    // The cases run in order on one file: verse goes first, then Verse, and vErSe matches no name,
    // leaving VERSE alone.
    const Case cases[] = {{"verse", {{"Verse", {"C"}}, {"VERSE", {"G"}}}},
                          {"Verse", {{"VERSE", {"G"}}}},
                          {"vErSe", {{"VERSE", {"G"}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        EXPECT_EQ(store.save({}, {c.deleted}), c.left);
        EXPECT_EQ(parse_chord_sets(read_bytes(path)), c.left);
    }
    ChordSetMap sets{{"Verse", {"C"}}};
    // put_set adds a name that differs only in case instead of replacing Verse.
    put_set(sets, "verse", {"Am"});
    EXPECT_EQ(sets.size(), 2u);
    EXPECT_EQ(*find_set(sets, "Verse"), QStringList{"C"});
    // remove_set gives false when no name matches exactly.
    EXPECT_FALSE(remove_set(sets, "VERSE"));
}
