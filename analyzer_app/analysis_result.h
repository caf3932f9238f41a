#pragma once

#include <QString>
#include <QStringList>

namespace tonvale {

// What one finished analysis run hands to the main window.
struct AnalysisResult {
    int tempo = 0;
    QString key;
    QString mode;
    QStringList chords;
    double confidence = 0.0;  // of the key, 0 … 1
    QString second_key = {};  // the runner-up key and its mode, empty when unknown
    QString second_mode = {};
};

}  // namespace tonvale
