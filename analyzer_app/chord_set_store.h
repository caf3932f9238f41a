#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// "chord_sets.json" beside the program, unless a ScopedChordSetsPath says otherwise.
QString chord_sets_path();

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

// The chord-set file on disk. Writes replace the file atomically, and a file
// that failed to load is copied aside before anything overwrites it.
class ChordSetStore {
public:
    // Writes the bytes into the open save file; returns false on failure.
    using Writer = std::function<bool(QSaveFile& file, const QByteArray& bytes)>;

    explicit ChordSetStore(QString path = chord_sets_path());

    const QString& path() const { return path_; }

    // A missing file is an empty map, silently. A file that cannot be read
    // or understood prints "Failed to load chord sets: …", gives an empty map
    // and is kept as a backup before the next save.
    ChordSetMap load();

    // Throws ChordSetError; the old file is then unchanged.
    void save(const ChordSetMap& sets);

    bool backup_pending() const { return backup_pending_; }
    // Where the unreadable file goes: "<path>.bak", or "<path>.bak.N" when taken.
    QString next_backup_path() const;

    // Test seam: replaces the plain write, e.g. to fail part-way.
    void set_writer(Writer writer) { writer_ = std::move(writer); }

private:
    void _keep_unreadable_file();

    QString path_;
    bool backup_pending_ = false;
    Writer writer_;
};

}  // namespace tonvale
