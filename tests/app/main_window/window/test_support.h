#pragma once

#include "core/music/note_stream.h"
#include "tests/support/recording_dialogs.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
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

// Answers like RecordingDialogs and also keeps the arguments it records not:
// the proposed folder or name and the filter of file dialogs, the pre-filled
// text of text input.
class ArgumentRecordingDialogs final : public Dialogs {
public:
    RecordingDialogs replies;
    QStringList proposed;  // dir of file dialogs, pre-filled text of text input
    QStringList filters;

    void information(QWidget* p, const QString& t, const QString& x) override
    {
        replies.information(p, t, x);
    }
    void warning(QWidget* p, const QString& t, const QString& x) override
    {
        replies.warning(p, t, x);
    }
    void critical(QWidget* p, const QString& t, const QString& x) override
    {
        replies.critical(p, t, x);
    }
    bool question(QWidget* p, const QString& t, const QString& x) override
    {
        return replies.question(p, t, x);
    }
    QString open_file(QWidget* p, const QString& c, const QString& dir, const QString& f) override
    {
        proposed << dir;
        filters << f;
        return replies.open_file(p, c, dir, f);
    }
    QString save_file(QWidget* p, const QString& c, const QString& dir, const QString& f) override
    {
        proposed << dir;
        filters << f;
        return replies.save_file(p, c, dir, f);
    }
    std::optional<QString> text_input(QWidget* p, const QString& t, const QString& l,
                                      const QString& text) override
    {
        proposed << text;
        return replies.text_input(p, t, l, text);
    }
};

// Installs an ArgumentRecordingDialogs for the lifetime of the guard.
class ScopedArgumentDialogs {
public:
    ScopedArgumentDialogs()
    {
        auto recorder = std::make_unique<ArgumentRecordingDialogs>();
        recorder_ = recorder.get();
        previous_ = install_dialogs(std::move(recorder));
    }
    ~ScopedArgumentDialogs() { install_dialogs(std::move(previous_)); }
    ArgumentRecordingDialogs* operator->() { return recorder_; }

private:
    ArgumentRecordingDialogs* recorder_;
    std::unique_ptr<Dialogs> previous_;
};

// Each chord or note as its pitch names with octave, e.g. "C4 E4 G4".
std::vector<std::string> spelled(const theory::NoteStream& stream);
// Each chord or note as its sorted MIDI numbers.
std::vector<std::vector<int>> midi_numbers(const theory::NoteStream& stream);
std::vector<double> offsets(const theory::NoteStream& stream);

}  // namespace tonvale::test
