#pragma once

#include "core/sound/note_source.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

template <typename T>
class QFutureWatcher;

namespace piano {

// An instrument's notes, handed over on the GUI thread: the whole table, or for a source
// that delivers early, its first part (replace) and then the further parts.
struct LoadedInstrument {
    QString name;
    sound::SampleMap samples;
    int samples_fs = 0;
    // The notes replace the previous instrument; otherwise they join the notes before them.
    bool replace = true;
    // With replace: renders a note that has not arrived yet (empty for folder instruments).
    sound::NoteRenderer renderer;
    // With replace: the notes are brought to a common level as they play.
    bool even_levels = false;
};

// Loads instruments on a worker thread so the window never waits on a file. Only the latest
// start is delivered: starting again, or cancelling, drops the running load and its result.
// The table crosses to the GUI thread whole, where the sink installs it.
class InstrumentLoader : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(LoadedInstrument)>;

    explicit InstrumentLoader(Sink sink, QObject* parent = nullptr);
    ~InstrumentLoader() override;

    void start(const QString& name, std::shared_ptr<sound::NoteSource> source, int target_fs);
    void cancel();
    bool busy() const { return watcher_ != nullptr; }
    // The instrument being loaded; empty when idle.
    const QString& loading_name() const { return loading_; }

    // Runs the event loop until no load is running; false when timeout_ms passed first.
    bool wait_until_idle(int timeout_ms);

signals:
    void progress(const QString& name, int done, int total);
    // After the sink has installed the instrument.
    void loaded(const QString& name);
    // The source failed as a whole; the previous instrument stays.
    void failed(const QString& name, const QString& error);

private:
    struct Job;
    using Part = std::shared_ptr<sound::SampleMap>;
    void _deliver(const std::shared_ptr<Job>& job, sound::SampleMap samples);
    void _finish(QFutureWatcher<Part>* watcher, const std::shared_ptr<Job>& job);

    Sink sink_;
    QFutureWatcher<Part>* watcher_ = nullptr;
    QString loading_;
};

}  // namespace piano
