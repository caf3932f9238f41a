#include "tonvale_gui.h"

#include "analyzer_worker.h"
#include "app/common/dialogs.h"
#include "key_spelling.h"
#include "practice_player.h"
#include "progression_panel.h"
#include "song_chords_strip.h"
#include "timeline_widget.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace tonvale {

namespace {

// The run is over but its outcome belongs to a recording that is no longer
// loaded: nothing of it is shown, only the controls of a running analysis go.
void end_dropped_run(TonvaleGUI& window)
{
    window.analysis_progress->setVisible(false);
    window.analyze_button->setEnabled(true);
}

}  // namespace

void TonvaleGUI::run_analysis()
{
    if (!current_audio_file) {
        dialogs().warning(this, QStringLiteral("Cannot Analyze"),
                          QStringLiteral("Load audio first."));
        return;
    }
    if (_analysis_runs.running()) {
        // A player state change enables the button again during a run; the
        // running job keeps its thread and a second one is not started.
        analyze_button->setEnabled(false);
        dialogs().information(this, QStringLiteral("Analysis Running"),
                              QStringLiteral("An analysis is already running."));
        return;
    }

    analyze_button->setEnabled(false);
    analysis_progress->setValue(0);
    analysis_progress->setVisible(true);

    // No parent: the thread is released by its own finished signal, and the
    // window's bookkeeping waits for it if the window goes first.
    auto* thread = new QThread();
    auto* worker = new AnalyzerWorker(*current_audio_file);
    _thread = thread;
    _worker = worker;
    worker->moveToThread(thread);
    const AnalysisRuns::Ticket ticket = _analysis_runs.begin(thread);

    connect(thread, &QThread::started, worker, &AnalyzerWorker::run);
    connect(worker, &AnalyzerWorker::progress, this, [this](int percent, const QString& step) {
        analysis_progress->setFormat(step);
        analysis_progress->setValue(percent);
    });
    connect(worker, &AnalyzerWorker::finished, this, [this, ticket](const AnalysisResult& result) {
        if (_analysis_runs.end(ticket))
            _on_analysis_finished(result);
        else
            end_dropped_run(*this);
    });
    connect(worker, &AnalyzerWorker::error, this, [this, ticket](const QString& message) {
        if (_analysis_runs.end(ticket))
            _on_analysis_error(message);
        else
            end_dropped_run(*this);
    });
    connect(worker, &AnalyzerWorker::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &AnalyzerWorker::finished, worker, &QObject::deleteLater);
    connect(worker, &AnalyzerWorker::error, thread, &QThread::quit);
    connect(worker, &AnalyzerWorker::error, worker, &QObject::deleteLater);

    thread->start();
}

void TonvaleGUI::_on_analysis_finished(const AnalysisResult& result)
{
    analysis_result = result;
    tempo_label->setText(QStringLiteral("Tempo: %1 BPM").arg(result.tempo));
    progression_panel->set_chords(result.chords);
    _show_key(result);
    analysis_progress->setVisible(false);
    analyze_button->setEnabled(true);
    dialogs().information(this, QStringLiteral("Analysis Complete"), QStringLiteral("Success!"));
}

void TonvaleGUI::_show_key(const AnalysisResult& result)
{
    const auto key = key_from_names(result.key.toStdString(), result.mode.toStdString());
    progression_panel->set_key(key);
    // One spelling for the key everywhere: "Bb Minor" and Ab, Eb, Bb in its bars.
    const auto spelled_key = [](const QString& tonic, const QString& mode) {
        const auto k = key_from_names(tonic.toStdString(), mode.toStdString());
        return k ? QString::fromStdString(key_display_name(*k)) : tonic + QLatin1Char(' ') + mode;
    };
    key_label->setText(QStringLiteral("Key: ") + spelled_key(result.key, result.mode));
    const auto second =
        key_from_names(result.second_key.toStdString(), result.second_mode.toStdString());
    const QString second_tonic =
        second ? QString::fromStdString(pitch_class_name(second->tonic, key_uses_flats(*second)))
               : result.second_key;
    key_detail_label->setText(key_detail_text(result.confidence, second_tonic, result.second_mode));
    key_detail_label->setToolTip(
        QStringLiteral("How sure the key estimate is, and the next most likely key"));

    QVector<SongBar> bars = result.song_bars;
    if (key) {
        const bool flats = key_uses_flats(*key);
        for (SongBar& bar : bars)
            if (bar.chord != QStringLiteral("N"))
                bar.chord =
                    QString::fromStdString(respell_chord_name(bar.chord.toStdString(), 0, flats));
    }
    song_chords_strip->set_bars(bars);
    _show_timeline_song(result);
}

void TonvaleGUI::_show_timeline_song(const AnalysisResult& result)
{
    // The timeline shows what is heard: under a pitch shift, its chords and key move with
    // it. The strip and the key label keep describing the recording as it is.
    const int shift = practice_player->pitch();
    auto key = key_from_names(result.key.toStdString(), result.mode.toStdString());
    if (key)
        key = transposed_key(*key, shift);
    QVector<SongBar> bars = result.song_bars;
    for (SongBar& bar : bars) {
        if (bar.chord == QStringLiteral("N"))
            continue;
        const std::string name = bar.chord.toStdString();
        const bool flats = key ? key_uses_flats(*key) : name_prefers_flats(name);
        bar.chord = QString::fromStdString(respell_chord_name(name, shift, flats));
    }
    timeline->set_song(bars, 4, key ? QString::fromStdString(key_display_name(*key)) : QString());
}

void TonvaleGUI::_on_analysis_error(const QString& message)
{
    dialogs().critical(this, QStringLiteral("Analysis Error"),
                       QStringLiteral("Failed to analyze audio:\n") + message);
    song_chords_strip->clear();
    analysis_progress->setVisible(false);
    analyze_button->setEnabled(true);
}

}  // namespace tonvale
