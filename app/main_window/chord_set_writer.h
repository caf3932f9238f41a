#pragma once

#include "chord_set_store.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <mutex>
#include <optional>

namespace tonvale {

// One save of a window's changes: what ChordSetStore::save takes.
struct ChordSetSaveRequest {
    ChordSetEdits edits;
    QStringList must_be_new;
};

struct ChordSetSaveResult {
    enum class Outcome { Saved, NameTaken, Failed };
    Outcome outcome = Outcome::Failed;
    ChordSetSaveRequest request;  // what was asked, to retry or put back
    ChordSetMap sets;             // Saved: the file as written
    QString name;                 // NameTaken: the set another window saved meanwhile
    QStringList chords_on_disk;   // NameTaken: its chords in the file
    QString message;              // Failed: why, for the user
};

// Runs chord-set saves on a thread of its own, so reading, merging and writing a large
// file never stalls the window. One save at a time; the result is reported by
// `finished` on the thread that owns this object.
class ChordSetWriter : public QObject {
    Q_OBJECT
public:
    explicit ChordSetWriter(QObject* parent = nullptr);
    // Waits for the save under way; its result is then dropped.
    ~ChordSetWriter() override;

    // Starts saving with a copy of `store` (its path, writer and hooks). Only when !busy().
    void start(const ChordSetStore& store, ChordSetSaveRequest request);
    // A save was started and its result not yet reported.
    bool busy() const { return busy_; }
    // Blocks until the save under way is done and reports its result before returning,
    // without running the event loop.
    void wait();

signals:
    void finished(const tonvale::ChordSetSaveResult& result);

private:
    void _deliver();

    QThreadPool pool_;
    bool busy_ = false;
    std::mutex mutex_;
    std::optional<ChordSetSaveResult> result_;  // guarded by mutex_
};

}  // namespace tonvale
