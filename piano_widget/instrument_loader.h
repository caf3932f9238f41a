#pragma once

#include "piano_widget/sound/note_source.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

template <typename T>
class QFutureWatcher;

namespace piano {

// A finished instrument, handed over on the GUI thread.
struct LoadedInstrument {
    QString name;
    sound::SampleMap samples;
    int samples_fs = 0;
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
    void _finish(QFutureWatcher<void>* watcher, const std::shared_ptr<Job>& job);

    Sink sink_;
    QFutureWatcher<void>* watcher_ = nullptr;
    QString loading_;
};

}  // namespace piano
