#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QSaveFile;

namespace tonvale {

// Set name → chord names, in insertion order.
using ChordSetMap = std::vector<std::pair<QString, QStringList>>;

class ChordSetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A save found a set the caller took for new already in the file: another window or
// program saved one of that name meanwhile. Nothing was written.
class ChordSetNameTaken : public ChordSetError {
public:
    ChordSetNameTaken(const QString& name, QStringList chords_on_disk);
    const QString& name() const { return name_; }
    const QStringList& chords_on_disk() const { return chords_; }

private:
    QString name_;
    QStringList chords_;
};

// The text line ending the file is written with: CR LF on Windows, LF elsewhere.
QByteArray native_line_ending();

// The file's bytes: two-space indentation, pure ASCII with \u escapes, no
// line break after the closing brace.
QByteArray serialize_chord_sets(const ChordSetMap& sets,
                                const QByteArray& line_ending = native_line_ending());

// UTF-8 JSON → sets. A repeated name keeps the later value at the first
// name's position. Throws ChordSetError saying what is wrong (a byte-order
// mark, bad UTF-8, bad JSON, or anything but an object of string arrays).
ChordSetMap parse_chord_sets(const QByteArray& bytes);

// Full Unicode case folding (ß → ss), which QString::toCaseFolded does not do.
QString full_case_fold(const QString& text);

// The names in combo order: by case-folded form in code point order, stable,
// no numeric ordering.
QStringList sorted_set_names(const ChordSetMap& sets);

const QStringList* find_set(const ChordSetMap& sets, const QString& name);
// A new name goes to the end; an existing one keeps its place.
void put_set(ChordSetMap& sets, const QString& name, const QStringList& chords);
bool remove_set(ChordSetMap& sets, const QString& name);

// "chord_sets.json" in the user's data folder (~/.local/share/tonvale on Linux),
// unless a ScopedChordSetsPath says otherwise. Beside the program only when the
// system names no such folder.
QString chord_sets_path();

// Where the file was kept before it moved to the user's data folder.
QString chord_sets_path_beside_program();

enum class ChordSetsMigration { NotNeeded, Copied, Failed };

struct ChordSetsMigrationResult {
    ChordSetsMigration outcome = ChordSetsMigration::NotNeeded;
    QString message;  // one line for standard output when something was done or failed
};

// Copies the file at `from` to `to` (creating its folder) when nothing is at `to`
// and a regular file is at `from`. Never overwrites `to` and never changes `from`;
// the bytes are copied as they are, so an unreadable file is backed up by the
// first save as usual.
ChordSetsMigrationResult migrate_chord_sets_file(const QString& from, const QString& to);

// At start: creates the folder of chord_sets_path(), where saves need it, and brings
// the file beside the program over, printing the line saying so.
void prepare_user_chord_sets();

// Points chord_sets_path() elsewhere for the lifetime of the guard (tests).
class ScopedChordSetsPath {
public:
    explicit ScopedChordSetsPath(const QString& path);
    ~ScopedChordSetsPath();
    ScopedChordSetsPath(const ScopedChordSetsPath&) = delete;
    ScopedChordSetsPath& operator=(const ScopedChordSetsPath&) = delete;

private:
    std::optional<QString> saved_;
};

// The largest chord-set file that is read; a bigger one is refused unread. Thousands of
// sets take a few hundred kilobytes; a file beyond this would stall the window's start.
inline constexpr qint64 MAX_CHORD_SETS_FILE_BYTES = 2 * 1024 * 1024;

// The whole content of a chord-set file. Only a regular file (or a link to one) is opened,
// without blocking, and at most MAX_CHORD_SETS_FILE_BYTES are read, so a pipe, a device or
// a huge file never stalls the program. nullopt when nothing is at path; throws
// ChordSetError saying why the file was refused or could not be read.
std::optional<QByteArray> read_chord_set_file(const QString& path);

// Why the chord-set file could not be loaded, for the user.
struct ChordSetLoadFailure {
    QString reason;
    // True when the next save copies the file aside before replacing it; false when the
    // thing at the path is not a regular file, which is never replaced.
    bool kept_as_backup = true;
};

// The changes a window made that the file has not taken yet: saves by name in order, and
// the names deleted.
struct ChordSetEdits {
    ChordSetMap changed;
    QStringList deleted;

    void put(const QString& name, const QStringList& chords);
    void remove(const QString& name);
    bool empty() const { return changed.empty() && deleted.isEmpty(); }
    void clear();
};

// The chord-set file on disk. Saves merge into what the file holds now, under a lock file
// beside it, so two windows or two running programs keep each other's sets. Writes replace
// the file atomically, and a file that cannot be read is copied aside before anything
// overwrites it.
class ChordSetStore {
public:
    // Writes the bytes into the open save file; returns false on failure.
    using Writer = std::function<bool(QSaveFile& file, const QByteArray& bytes)>;

    explicit ChordSetStore(QString path = chord_sets_path());

    const QString& path() const { return path_; }
    QString lock_path() const { return path_ + QStringLiteral(".lock"); }

    // A missing file is an empty map, silently. A file that cannot be read or understood
    // prints "Failed to load chord sets: …", gives an empty map and is kept as a backup
    // before the next save.
    ChordSetMap load();
    // Set by a load that failed, cleared by the next load or successful save.
    const std::optional<ChordSetLoadFailure>& load_failure() const { return load_failure_; }

    // Under the lock: reads the file as it is now, lays the sets of `changed` over it (an
    // existing name keeps its place, a new one is appended), removes the names in `deleted`,
    // writes the result and returns it. A name in `must_be_new` that the file already holds
    // throws ChordSetNameTaken, so the user can be asked first. Throws ChordSetError; the
    // file is then unchanged.
    ChordSetMap save(const ChordSetMap& changed, const QStringList& deleted = {},
                     const QStringList& must_be_new = {});

    bool backup_pending() const { return backup_pending_; }
    // Where an unreadable file goes: "<path>.bak", or "<path>.bak.N" when taken.
    QString next_backup_path() const;

    // How long a save waits for another program's lock before giving up.
    void set_lock_timeout_ms(int ms) { lock_timeout_ms_ = ms; }
    // Test seam: replaces the plain write, e.g. to fail part-way.
    void set_writer(Writer writer) { writer_ = std::move(writer); }
    // Test seam: runs inside a save, under the lock, between reading the file and writing it.
    void set_before_write(std::function<void()> hook) { before_write_ = std::move(hook); }

private:
    ChordSetMap _current_content();
    void _keep_unreadable_file();

    QString path_;
    bool backup_pending_ = false;
    std::optional<ChordSetLoadFailure> load_failure_;
    int lock_timeout_ms_ = 3000;
    Writer writer_;
    std::function<void()> before_write_;
};

}  // namespace tonvale
