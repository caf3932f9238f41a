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
};

}  // namespace tonvale
