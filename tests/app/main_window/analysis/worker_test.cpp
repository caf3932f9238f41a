/*
 * Tests the analysis worker, the naming of diatonic chords and the bookkeeping of analysis runs.
 * run_on_thread moves an AnalyzerWorker onto its own QThread. The thread's started signal triggers
 * run. A receiver living on the test thread logs progress, finished and error. Either finished or
 * error both quits the thread and deletes the worker. The tests then check the order of the
 * progress steps, the decoding error, that availability flags are read when the worker is made,
 * the spellings for all 24 keys, and how a load makes a running analysis stale.
 */
#include "app/common/availability.h"
#include "app/main_window/analysis_runs.h"
#include "app/main_window/analyzer_worker.h"
#include "audio_fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tonvale;
using namespace tonvale::test;

namespace {

// Runs a worker on its own thread, wired the way the main window wires it, and
// returns its signals in arrival order.
QStringList run_on_thread(const QString& path)
{
    QStringList log;
    // context lives on the test thread, so the logging lambdas run queued there, in arrival order.
    // They stop being called once context goes out of scope at return.
    QObject context;
    auto* thread = new QThread();
    auto* worker = new AnalyzerWorker(path);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &AnalyzerWorker::run);
    QObject::connect(worker, &AnalyzerWorker::progress, &context,
                     [&log](int percent, const QString& step) {
                         log << QString("progress %1 %2").arg(percent).arg(step);
                     });
    QObject::connect(worker, &AnalyzerWorker::finished, &context, [&log](const AnalysisResult& r) {
        log << QString("finished %1 %2 %3").arg(r.key, r.mode, r.chords.join(' '));
    });
    QObject::connect(worker, &AnalyzerWorker::error, &context,
                     [&log](const QString& message) { log << "error " + message; });
    QObject::connect(worker, &AnalyzerWorker::finished, thread, &QThread::quit);
    QObject::connect(worker, &AnalyzerWorker::error, thread, &QThread::quit);
    QObject::connect(worker, &AnalyzerWorker::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &AnalyzerWorker::error, worker, &QObject::deleteLater);
    // watched becomes null only after deleteLater has run on the worker thread. Waiting for it
    // makes sure the worker is gone before its thread is deleted.
    const QPointer<AnalyzerWorker> watched = worker;
    thread->start();
    // The quit request comes through this thread's event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread->isFinished() && watched.isNull(); }, 120000));
    // isFinished has already been seen, so wait returns at once. It still ensures the thread has
    // fully stopped before the QThread is deleted.
    thread->wait();
    delete thread;
    return log;
}

}  // namespace

TEST(AnalyzerWorker, ReportsItsStepsThenTheResultInOrderAcrossThreads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.wav");
    ASSERT_TRUE(write_wav(path, synthesize(c_major_cadence(), 22050), 22050));
    EXPECT_EQ(run_on_thread(path),
              (QStringList{"progress 5 Loading audio…", "progress 20 Estimating tempo…",
                           "progress 50 Estimating key…", "progress 75 Generating chords…",
                           "finished C Major C Dm Em F G Am Bdim"}));
}

TEST(AnalyzerWorker, DecodingFailureStopsTheReportsAndNamesTheKind)
{
    // The path does not exist, so the worker reports the loading step and then an error. No later
    // progress step appears.
    const QStringList log = run_on_thread("/nonexistent/folder/song.m4a");
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "progress 5 Loading audio…");
    EXPECT_TRUE(log[1].startsWith("error Analysis error: DecodeError: ")) << log[1].toStdString();
    EXPECT_TRUE(log[1].contains("song.m4a"));
}

TEST(AnalyzerWorker, FlagsAreReadWhenTheWorkerIsMade)
{
    std::unique_ptr<AnalyzerWorker> worker;
    {
        // Both flags come back when this block ends. The worker made inside the block keeps the
        // values it read at construction.
        ScopedFlag no_analysis(HAS_ANALYSIS, false);
        ScopedFlag no_theory(HAS_THEORY, false);
        worker = std::make_unique<AnalyzerWorker>("x.wav");
    }
    QStringList errors;
    QObject::connect(worker.get(), &AnalyzerWorker::error, [&](const QString& m) { errors << m; });
    worker->run();
    EXPECT_EQ(errors, QStringList{"The audio-analysis facility is not installed."});
    // Made without the theory facility, the worker gives only the major and minor names of the
    // root, here "Dmaj" and "Dm".
    EXPECT_EQ(worker->_generate_diatonic_chords("D", "Major"), (QStringList{"Dmaj", "Dm"}));
}

TEST(DiatonicChords, AllTwentyFourKeysMatchTheReferenceSpellings)
{
    QFile file(QStringLiteral(TONVALE_ANALYSIS_APP_DATA "/diatonic_keys.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray keys = QJsonDocument::fromJson(file.readAll()).object()["diatonic"].toArray();
    // 12 roots in Major and in Minor give 24 entries.
    ASSERT_EQ(keys.size(), 24);
    AnalyzerWorker worker("unused.wav");
    for (const QJsonValue& entry : keys) {
        const QJsonObject k = entry.toObject();
        QStringList expected;
        for (const QJsonValue& name : k["chords"].toArray())
            expected << name.toString();
        const QString key = k["key"].toString();
        const QString mode = k["mode"].toString();
        EXPECT_EQ(worker._generate_diatonic_chords(key, mode), expected)
            << key.toStdString() << " " << mode.toStdString();
    }
}

TEST(DiatonicChords, WithoutTheTheoryFacilityEveryKeyGivesMajAndMinorWhateverTheMode)
{
    // Each of the 12 roots is checked in both modes. The mode makes no difference when the theory
    // facility is off.
    for (const char* key : {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"})
        for (const char* mode : {"Major", "Minor"})
            EXPECT_EQ(diatonic_chord_names(key, mode, false),
                      (QStringList{QString(key) + "maj", QString(key) + "m"}))
                << key << " " << mode;
}

TEST(DiatonicChords, AnyModeOtherThanMajorCountsAsMinor)
{
    // "Dorian" is not "Major", so it gives the same chords as "Minor".
    EXPECT_EQ(diatonic_chord_names("A", "Dorian", true), diatonic_chord_names("A", "Minor", true));
}

TEST(AnalysisRuns, OneRunAtATimeAndLoadsMakeItsOutcomeStale)
{
    AnalysisRuns runs;
    EXPECT_FALSE(runs.running());
    // The ticket returned by begin names this run. end uses it to report whether the run's outcome
    // is still current.
    auto ticket = runs.begin(nullptr);
    EXPECT_TRUE(runs.running());
    EXPECT_TRUE(runs.end(ticket));
    EXPECT_FALSE(runs.running());

    ticket = runs.begin(nullptr);
    // A recording loaded during a run leaves the run going. Its ticket is no longer current, so
    // end returns false, though it still ends the run.
    runs.recording_loaded();
    EXPECT_TRUE(runs.running());
    EXPECT_FALSE(runs.end(ticket));
    EXPECT_FALSE(runs.running());

    // After a stale run has ended, a new run is current again.
    EXPECT_TRUE(runs.end(runs.begin(nullptr)));
}
