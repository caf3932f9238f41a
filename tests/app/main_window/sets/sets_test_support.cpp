/*
 * Shared helpers for the sets tests: whole-file reads and writes that throw std::runtime_error on
 * failure, paths into the test-data folder, a wait for a panel's saves, and SystemPlayerRecorder,
 * which records opened file URLs and points TMPDIR at its own folder while it lives.
 */
#include "sets_test_support.h"

#include "app/main_window/chord_set_panel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>

#include <stdexcept>

namespace tonvale::test {

bool settle(ChordSetPanel& panel)
{
    QDeadlineTimer deadline(60000);
    // Pumps events in slices of up to 20 ms until saving() turns false or 60 seconds pass.
    while (panel.saving() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The final check decides the result, so a save that ends just as time runs out still counts.
    return !panel.saving();
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write fails as well as a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString data_path(const QString& relative)
{
    // TONVALE_SETS_DATA is a string literal joined to "/" at compile time.
    return QStringLiteral(TONVALE_SETS_DATA "/") + relative;
}

nlohmann::json read_json(const QString& relative)
{
    return nlohmann::json::parse(read_bytes(data_path(relative)).toStdString());
}

// Whether TMPDIR was set at all is kept, so the destructor can unset it instead of setting it
// empty.
SystemPlayerRecorder::SystemPlayerRecorder()
    : saved_tmpdir_(qgetenv("TMPDIR")), had_tmpdir_(qEnvironmentVariableIsSet("TMPDIR"))
{
    qputenv("TMPDIR", temp_root_.path().toLocal8Bit());
    // File URLs opened through QDesktopServices now go to open() instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

SystemPlayerRecorder::~SystemPlayerRecorder()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Restores TMPDIR as found, unsetting it if it was absent.
    if (had_tmpdir_)
        qputenv("TMPDIR", saved_tmpdir_);
    else
        qunsetenv("TMPDIR");
}

void SystemPlayerRecorder::open(const QUrl& url) { opened.append(url); }

}  // namespace tonvale::test
