#pragma once

#include "theory/music/note_stream.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <string>
#include <vector>

namespace tonvale::test {

// Points the system temp folder at a fresh folder for one test, so the drag
// files and player files of the tests never touch the user's own.
class ScopedTempRoot {
public:
    ScopedTempRoot();
    ~ScopedTempRoot();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool had_value_;
};

// Takes the place of the desktop's file handler, recording every URL opened.
class FileUrlRecorder : public QObject {
    Q_OBJECT
public:
    FileUrlRecorder();
    ~FileUrlRecorder() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);
};

// Each chord or note as its pitch names with octave, e.g. "C4 E4 G4".
std::vector<std::string> spelled(const theory::NoteStream& stream);
// Each chord or note as its sorted MIDI numbers.
std::vector<std::vector<int>> midi_numbers(const theory::NoteStream& stream);
std::vector<double> offsets(const theory::NoteStream& stream);

}  // namespace tonvale::test
