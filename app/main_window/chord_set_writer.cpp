#include "chord_set_writer.h"

#include <QMetaObject>

#include <exception>
#include <utility>

namespace tonvale {

namespace {

ChordSetSaveResult run_save(ChordSetStore store, ChordSetSaveRequest request)
{
    ChordSetSaveResult result;
    try {
        result.sets = store.save(request.edits.changed, request.edits.deleted, request.must_be_new);
        result.outcome = ChordSetSaveResult::Outcome::Saved;
    } catch (const ChordSetNameTaken& taken) {
        result.outcome = ChordSetSaveResult::Outcome::NameTaken;
        result.name = taken.name();
        result.chords_on_disk = taken.chords_on_disk();
    } catch (const ChordSetError& e) {
        result.message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // Out of memory or the like: reported as a failed save, never lost on the thread.
        result.message = QString::fromUtf8(e.what());
    }
    result.request = std::move(request);
    return result;
}

}  // namespace

ChordSetWriter::ChordSetWriter(QObject* parent) : QObject(parent)
{
    // One thread: saves never overtake each other.
    pool_.setMaxThreadCount(1);
}

ChordSetWriter::~ChordSetWriter() { pool_.waitForDone(); }

void ChordSetWriter::start(const ChordSetStore& store, ChordSetSaveRequest request)
{
    Q_ASSERT(!busy_);
    busy_ = true;
    pool_.start([this, store, request = std::move(request)]() mutable {
        ChordSetSaveResult result = run_save(std::move(store), std::move(request));
        {
            const std::lock_guard lock(mutex_);
            result_ = std::move(result);
        }
        // wait() may have reported it already; then this finds nothing.
        QMetaObject::invokeMethod(this, &ChordSetWriter::_deliver, Qt::QueuedConnection);
    });
}

void ChordSetWriter::wait()
{
    pool_.waitForDone();
    _deliver();
}

void ChordSetWriter::_deliver()
{
    std::optional<ChordSetSaveResult> result;
    {
        const std::lock_guard lock(mutex_);
        result.swap(result_);
    }
    if (!result)
        return;
    // A receiver may start the next save at once.
    busy_ = false;
    emit finished(*result);
}

}  // namespace tonvale
