#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace tonvale {

// One bar of the recording and the chord sounding longest in it ("N": none).
struct SongBar {
    double start = 0.0;  // seconds
    double end = 0.0;
    QString chord;
};

// What one finished analysis run hands to the main window.
struct AnalysisResult {
    int tempo = 0;
    QString key;
    QString mode;
    QStringList chords;            // the key's diatonic chords
    QVector<SongBar> song_bars{};  // the recording's own chords, bar by bar
    double confidence = 0.0;       // of the key, 0 … 1
    QString second_key = {};       // the runner-up key and its mode, empty when unknown
    QString second_mode = {};
};

}  // namespace tonvale
