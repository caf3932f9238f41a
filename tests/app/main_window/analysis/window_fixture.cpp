/*
 * Implements the WindowTest helpers. Recordings are written into the fixture's temporary folder. A
 * load queues a reply for the recorded open-file dialog and then starts the window's own load. The
 * chord editor list is read or replaced as plain chord names.
 */
#include "window_fixture.h"

#include "app/main_window/chord_progression_list.h"

#include <QPointer>
#include <QTest>
#include <QThread>

namespace tonvale::test {

QString WindowTest::wav(const QString& name, const std::vector<float>& samples, int rate)
{
    const QString path = dir.filePath(name);
    // A failed write only marks the test as failed, so the path is still returned and the caller
    // goes on to load a file that may be missing or partial.
    EXPECT_TRUE(write_wav(path, samples, rate)) << path.toStdString();
    return path;
}

QString WindowTest::cadence(const QString& name, const ChordSequence& sequence)
{
    return wav(name, synthesize(sequence, FIXTURE_RATE));
}

void WindowTest::load(const QString& path)
{
    // The reply has to be queued before load_audio_file runs, because that call takes the file
    // from the open-file dialog.
    dialogs->file_replies.push_back(path);
    window->load_audio_file();
}

bool WindowTest::wait_for_run_end(int timeout_ms)
{
    // The thread is captured once, when this method is called. QPointer becomes null when that
    // QThread object is deleted, so a run started later is not what this waits for.
    const QPointer<QThread> thread = window->_thread;
    return QTest::qWaitFor([&] { return thread.isNull(); }, timeout_ms);
}

QStringList WindowTest::progression() const
{
    QStringList names;
    for (int i = 0; i < window->chord_editor_list->count(); ++i)
        names << window->chord_editor_list->item(i)->text();
    return names;
}

void WindowTest::set_progression(const QStringList& names)
{
    window->chord_editor_list->clear();
    for (const QString& name : names)
        window->chord_editor_list->addItem(new ChordItem(name));
}

}  // namespace tonvale::test
