#pragma once

#include "analysis_result.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace tonvale {

// The step texts a run reports, in order.
inline const QString STEP_LOADING = QStringLiteral("Loading audio…");
inline const QString STEP_TEMPO = QStringLiteral("Estimating tempo…");
inline const QString STEP_KEY = QStringLiteral("Estimating key…");
inline const QString STEP_CHORDS = QStringLiteral("Generating chords…");

// The seven triads of the major or natural-minor scale on `key` (a name of KEYS),
// each root in its simplest spelling: C# Major gives C#, D#m, Fm, F#, G#, A#m, Cdim;
// F Major has Bb. Any mode other than "Major" counts as minor. Without the
// music-theory facility: "<key>maj", "<key>m" whatever the mode.
QStringList diatonic_chord_names(const QString& key, const QString& mode, bool with_theory);

// Below this the key is shown as a guess.
inline constexpr double LOW_KEY_CONFIDENCE = 0.3;

// The quiet line beside the key: the confidence in whole percent and the
// runner-up key, "72 % — or C Major"; below LOW_KEY_CONFIDENCE it begins "Low
// confidence: ". Without a runner-up only the confidence is given.
QString key_detail_text(double confidence, const QString& second_key, const QString& second_mode);

// One analysis run: decodes the recording, estimates tempo and key and names the
// diatonic chords. Lives on its own thread; reports only through its signals.
class AnalyzerWorker : public QObject {
    Q_OBJECT
public:
    // Reads the availability flags now, on the GUI thread, so the run never
    // touches state the GUI thread may write.
    explicit AnalyzerWorker(const QString& filepath, QObject* parent = nullptr);

    const QString filepath;

    QStringList _generate_diatonic_chords(const QString& key, const QString& mode) const;

public slots:
    // Ends by emitting exactly one of finished or error.
    void run();

signals:
    void progress(int percent, const QString& step);
    void finished(const tonvale::AnalysisResult& result);
    void error(const QString& message);

private:
    AnalysisResult _analyze();

    bool has_analysis_;
    bool has_theory_;
};

}  // namespace tonvale
