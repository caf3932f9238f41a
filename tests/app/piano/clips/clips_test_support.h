#pragma once

#include "app/piano/midi_drop_list.h"
#include "app/piano/piano_widget.h"

#include "core/midi/theory.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace clips_test {

std::string data_dir();

theory::Pitch pitch(const std::string& name);
std::vector<theory::Pitch> pitches(std::initializer_list<const char*> names);

// A stream of the given single notes, all at `offset`, each one quarter long.
void add_notes_at(theory::NoteStream& stream, double offset,
                  std::initializer_list<const char*> names);
void write_midi(const QString& path, const theory::NoteStream& stream);
void write_bytes(const QString& path, const QByteArray& bytes);
QByteArray read_bytes(const QString& path);

// Points the system temp folder (and with it the private temp folder) at a fresh folder for
// the guard's lifetime.
class ScopedTempFolder {
public:
    ScopedTempFolder();
    ~ScopedTempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool had_previous_;
};

// Takes the URLs the desktop would open, so no test starts an external player.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);
};

// Drag events as a drag from another application delivers them: drop() enters, moves and
// drops, and stops where the list refuses the drag.
bool drag_enter(QListWidget& list, QMimeData& mime);
bool drop(QListWidget& list, QMimeData& mime);

std::unique_ptr<QMimeData> file_drag(const QStringList& paths);
std::unique_ptr<QMimeData> text_drag(const QString& text);

piano::MidiClipItem* clip_at(piano::PianoWidget& panel, int row);

}  // namespace clips_test

void PrintTo(const QString& text, std::ostream* out);
