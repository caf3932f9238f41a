#include "app/piano/instrument_loader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace piano {

namespace {

// Threads of their own: a load stuck on a slow disk must not hold up the threads the rest
// of the program shares. Joined at exit; loads are cancelled before that, so the wait is at
// most one file.
QThreadPool& loader_pool()
{
    static QThreadPool pool;
    static const bool sized = (pool.setMaxThreadCount(4), true);
    (void)sized;
    return pool;
}

using PartPromise = QPromise<std::shared_ptr<sound::SampleMap>>;

class PromiseControl final : public sound::LoadControl {
public:
    explicit PromiseControl(PartPromise& promise) : promise_(promise) {}
    bool cancelled() const override { return promise_.isCanceled(); }
    void progress(std::size_t done, std::size_t total) override
    {
        promise_.setProgressRange(0, static_cast<int>(total));
        promise_.setProgressValue(static_cast<int>(done));
    }
    void deliver(sound::SampleMap part) override
    {
        promise_.addResult(std::make_shared<sound::SampleMap>(std::move(part)));
    }

private:
    PartPromise& promise_;
};

}  // namespace

// What the worker hands back. Written by the worker before it finishes the promise, read
// on the GUI thread only after the watcher reports the finish.
struct InstrumentLoader::Job {
    QString name;
    int target_fs = 0;
    std::shared_ptr<sound::NoteSource> source;
    sound::SampleMap samples;
    std::string error;
    // GUI thread only: a part has already replaced the previous instrument.
    bool delivered = false;
};

InstrumentLoader::InstrumentLoader(Sink sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &InstrumentLoader::cancel);
}

InstrumentLoader::~InstrumentLoader() { cancel(); }

void InstrumentLoader::start(const QString& name, std::shared_ptr<sound::NoteSource> source,
                             int target_fs)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->name = name;
    job->target_fs = target_fs;
    job->source = source;
    auto promise = std::make_shared<PartPromise>();

    auto* watcher = new QFutureWatcher<Part>(this);
    watcher_ = watcher;
    loading_ = name;
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, watcher, name] {
        if (watcher == watcher_)
            emit progress(name, watcher->progressValue(), watcher->progressMaximum());
    });
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, job](int index) {
        if (watcher == watcher_)
            if (const Part part = watcher->resultAt(index))
                _deliver(job, std::move(*part));
    });
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, job] { _finish(watcher, job); });
    watcher->setFuture(promise->future());

    // The worker shares only the job and the promise, so it may outlive this loader.
    loader_pool().start([promise, job, source = std::move(source)] {
        promise->start();
        PromiseControl control(*promise);
        try {
            job->samples = source->load(job->target_fs, control);
        } catch (const std::exception& e) {
            job->error = e.what();
        }
        promise->finish();
    });
}

void InstrumentLoader::cancel()
{
    if (!watcher_)
        return;
    QFutureWatcher<Part>* watcher = std::exchange(watcher_, nullptr);
    loading_.clear();
    watcher->disconnect(this);
    watcher->cancel();
    watcher->deleteLater();
}

void InstrumentLoader::_deliver(const std::shared_ptr<Job>& job, sound::SampleMap samples)
{
    LoadedInstrument part{job->name, std::move(samples), job->target_fs, !job->delivered, {}};
    if (part.replace) {
        part.renderer = job->source->note_renderer(job->target_fs);
        part.even_levels = job->source->even_levels();
    }
    job->delivered = true;
    if (sink_)
        sink_(std::move(part));
}

void InstrumentLoader::_finish(QFutureWatcher<Part>* watcher, const std::shared_ptr<Job>& job)
{
    watcher->deleteLater();
    if (watcher != watcher_)
        return;
    watcher_ = nullptr;
    loading_.clear();
    if (!job->error.empty()) {
        emit failed(job->name, QString::fromStdString(job->error));
        return;
    }
    _deliver(job, std::move(job->samples));
    emit loaded(job->name);
}

bool InstrumentLoader::wait_until_idle(int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (busy() && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(this, &InstrumentLoader::loaded, &loop, &QEventLoop::quit);
        connect(this, &InstrumentLoader::failed, &loop, &QEventLoop::quit);
        // Short slices, so a cancel or a superseding start is noticed too.
        QTimer::singleShot(std::clamp<qint64>(deadline.remainingTime(), 0, 20), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    return !busy();
}

}  // namespace piano
