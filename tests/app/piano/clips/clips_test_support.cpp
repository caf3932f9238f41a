/*
 * Shared helpers for the clip tests: they build pitches and note streams, write and read test
 * files, point TMPDIR at a throwaway folder, catch file URLs the desktop would open, and send
 * synthetic drag events to a list's viewport. drop() sends enter, move and drop in that order and
 * stops at the first event the list leaves unaccepted, as an external drag would. clip_at reads a
 * row back as a MidiClipItem only when the item type matches. File I/O and temp-folder failures
 * throw std::runtime_error, so a test stops rather than running on missing data.
 */
#include "clips_test_support.h"

#include "app/piano/piano_key.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>

#include <stdexcept>

namespace clips_test {

// The folder is fixed when the tests are built, through the TONVALE_CLIPS_TEST_DATA macro.
std::string data_dir() { return TONVALE_CLIPS_TEST_DATA; }

theory::Pitch pitch(const std::string& name) { return theory::parse_pitch(name); }

std::vector<theory::Pitch> pitches(std::initializer_list<const char*> names)
{
    std::vector<theory::Pitch> result;
    for (const char* name : names)
        result.push_back(theory::parse_pitch(name));
    return result;
}

void add_notes_at(theory::NoteStream& stream, double offset,
                  std::initializer_list<const char*> names)
{
    for (const char* name : names)
        stream.insert(offset, theory::Note{theory::parse_pitch(name), 1.0});
}

void write_midi(const QString& path, const theory::NoteStream& stream)
{
    // encodeName converts the path to the local file-system encoding, so non-ASCII names reach the
    // MIDI writer as bytes the OS accepts.
    theory::write_midi_file(stream, QFile::encodeName(path).toStdString());
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure, so no test runs against a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

// dir_ is constructed before these members, so the folder is created under the old TMPDIR.
// had_previous_ tells an unset variable apart from an empty one, so the destructor can restore the
// exact prior state.
ScopedTempFolder::ScopedTempFolder()
    : previous_(qgetenv("TMPDIR")), had_previous_(qEnvironmentVariableIsSet("TMPDIR"))
{
    // On failure the guard throws before TMPDIR is touched.
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
}

// Restoring, rather than always unsetting, keeps a TMPDIR that came from the environment for later
// tests. The QTemporaryDir member removes the folder after this body runs.
ScopedTempFolder::~ScopedTempFolder()
{
    if (had_previous_)
        qputenv("TMPDIR", previous_);
    else
        qunsetenv("TMPDIR");
}

// The handler is looked up by slot name, so open must stay a slot. Every file: URL passed to
// QDesktopServices::openUrl then lands in opened.
UrlCatcher::UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }

// Unregistering keeps later openUrl calls from reaching a deleted object.
UrlCatcher::~UrlCatcher() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

void UrlCatcher::open(const QUrl& url) { opened << url; }

// The event starts ignored, so isAccepted() reports only what the list's handler decided. All
// events use the same fixed point near the viewport's top-left corner.
bool drag_enter(QListWidget& list, QMimeData& mime)
{
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(list.viewport(), &event);
    return event.isAccepted();
}

// A refused enter or move returns false without sending the later events, as a real drag would
// stop there.
bool drop(QListWidget& list, QMimeData& mime)
{
    if (!drag_enter(list, mime))
        return false;
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
    move.ignore();
    QCoreApplication::sendEvent(list.viewport(), &move);
    if (!move.isAccepted())
        return false;
    QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                     Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(list.viewport(), &event);
    return event.isAccepted();
}

// Each path becomes a file: URL in the order given. The caller owns the result and must keep it
// alive while events refer to it.
std::unique_ptr<QMimeData> file_drag(const QStringList& paths)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

std::unique_ptr<QMimeData> text_drag(const QString& text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

// Returns nullptr for an out-of-range row or an item of another type, so a test can check before
// dereferencing.
piano::MidiClipItem* clip_at(piano::PianoWidget& panel, int row)
{
    QListWidgetItem* item = panel.midi_list->item(row);
    if (!item || item->type() != piano::MidiClipItem::ITEM_TYPE)
        return nullptr;
    return static_cast<piano::MidiClipItem*>(item);
}

}  // namespace clips_test

// Lets GoogleTest print QString values in failure messages as quoted text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
