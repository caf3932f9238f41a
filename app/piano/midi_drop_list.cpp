/*
 * Implements a list widget that accepts dropped local .mid files and dragged chord text, turning
 * each into a MidiClipItem through the parse callbacks given at construction. Clips can be
 * reordered by internal move and removed by key. Drag enter and move events are accepted when
 * _accepts finds a local MIDI URL or chord text. dropEvent first appends one clip per existing
 * MIDI file and falls back to a single chord-text clip only when no file was added. Anything not
 * taken goes to QListWidget, which handles internal reordering.
 */
#include "app/piano/midi_drop_list.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <optional>

namespace piano {

namespace {

// Only real text/plain data counts as dragged text: Qt also reports a drag of URLs as text.
const QString PLAIN_TEXT = QStringLiteral("text/plain");

bool carries_chord_text(const QMimeData* mime)
{
    return mime->hasFormat(QString::fromLatin1(CHORD_NAME_MIME_TYPE)) ||
           mime->hasFormat(PLAIN_TEXT);
}

QString make_tooltip(const QString& file_path, const QString& chord_name,
                     const std::vector<std::string>& pitch_names)
{
    QStringList lines;
    // A line is added only for each non-empty part; for example, a chord clip named Cmaj7 with
    // notes C4 and E4 gets the two lines "Chord: Cmaj7" and "Notes: C4, E4".
    if (!file_path.isEmpty())
        lines << file_path;
    if (!chord_name.isEmpty())
        lines << QStringLiteral("Chord: ") + chord_name;
    if (!pitch_names.empty()) {
        QStringList notes;
        for (const std::string& n : pitch_names)
            notes << QString::fromStdString(n);
        lines << QStringLiteral("Notes: ") + notes.join(QStringLiteral(", "));
    }
    return lines.isEmpty() ? QStringLiteral("Chord") : lines.join(QLatin1Char('\n'));
}

// The dragged chord text: the chord-name type when present (nullopt unless valid UTF-8), else
// the plain text.
std::optional<QString> dragged_chord_text(const QMimeData* mime)
{
    if (mime->hasFormat(QString::fromLatin1(CHORD_NAME_MIME_TYPE))) {
        // A stateless decoder decodes the whole payload in one call and reports invalid bytes
        // through hasError, so malformed chord-name data is rejected and not passed on with
        // replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(mime->data(QString::fromLatin1(CHORD_NAME_MIME_TYPE)));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    // Without the chord-name type, mime->text() gives the text/plain data that carries_chord_text
    // found.
    return mime->text();
}

// The list only refers to what was dropped, so it takes a copy wherever the source offers one:
// accepting a move would let a file manager delete the dropped file.
void accept_as_copy(QDropEvent* event)
{
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // When the source offers no copy, the proposed action is accepted as it stands.
        event->acceptProposedAction();
    }
}

}  // namespace

MidiClipItem::MidiClipItem(const QString& file_path_, const QString& label,
                           const QString& chord_name_, const std::vector<std::string>& pitch_names_)
    : QListWidgetItem(label, nullptr, ITEM_TYPE), file_path(file_path_), chord_name(chord_name_),
      pitch_names(pitch_names_)
{
    // The tooltip is built once from the constructor arguments; changing the public fields later
    // leaves it unchanged.
    setToolTip(make_tooltip(file_path, chord_name, pitch_names));
}

QListWidgetItem* MidiClipItem::clone() const { return new MidiClipItem(*this); }

bool is_local_midi_url(const QUrl& url)
{
    return url.isLocalFile() &&
           url.toLocalFile().endsWith(QStringLiteral(".mid"), Qt::CaseInsensitive);
}

MidiDropList::MidiDropList(QWidget* parent, ParseCallback parse_cb,
                           ChordParseCallback chord_parse_cb)
    : QListWidget(parent), _parse_cb(std::move(parse_cb)),
      _chord_parse_cb(std::move(chord_parse_cb))
{
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // InternalMove lets users reorder clips; external drops still arrive because the overridden
    // drag handlers accept them before the base class sees them.
    setDragDropMode(QAbstractItemView::InternalMove);
}

bool MidiDropList::_accepts(const QMimeData* mime) const
{
    if (!mime)
        return false;
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        // One MIDI URL among several is enough to accept the whole drag.
        if (std::any_of(urls.begin(), urls.end(), is_local_midi_url))
            return true;
    }
    return carries_chord_text(mime);
}

void MidiDropList::dragEnterEvent(QDragEnterEvent* event)
{
    if (_accepts(event->mimeData()))
        accept_as_copy(event);
    else
        QListWidget::dragEnterEvent(event);
}

void MidiDropList::dragMoveEvent(QDragMoveEvent* event)
{
    if (_accepts(event->mimeData()))
        accept_as_copy(event);
    else
        QListWidget::dragMoveEvent(event);
}

void MidiDropList::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    bool appended = false;
    if (mime) {
        // Files take priority: chord text is tried only when no file clip was appended, so a drag
        // carrying both yields only file clips.
        appended = _append_file_clips(mime) > 0;
        if (!appended)
            appended = _append_chord_text_clip(mime);
    }
    if (appended)
        accept_as_copy(event);
    else
        QListWidget::dropEvent(event);
}

int MidiDropList::_append_file_clips(const QMimeData* mime)
{
    int appended = 0;
    if (!mime->hasUrls())
        return appended;
    for (const QUrl& url : mime->urls()) {
        if (!is_local_midi_url(url))
            continue;
        const QString path = url.toLocalFile();
        // A URL to a missing file is skipped and not counted.
        if (!QFileInfo::exists(path))
            continue;
        // The default label is the file name, with no chord and no notes; it is used when no
        // parser is set and again when the parser throws.
        ClipInfo info{QFileInfo(path).fileName().toStdString(), std::nullopt, {}};
        if (_parse_cb) {
            try {
                info = _parse_cb(path);
            } catch (const std::exception&) {
                info = ClipInfo{QFileInfo(path).fileName().toStdString(), std::nullopt, {}};
            }
        }
        _append_clip(path, info);
        ++appended;
    }
    return appended;
}

bool MidiDropList::_append_chord_text_clip(const QMimeData* mime)
{
    if (!carries_chord_text(mime))
        return false;
    const std::optional<QString> text = dragged_chord_text(mime);
    if (!text)
        return false;
    const QString stripped = text->trimmed();
    if (stripped.isEmpty() || !_chord_parse_cb)
        return false;
    try {
        // If the parser throws, nothing is appended and the drop falls through to QListWidget.
        _append_clip(QString(), _chord_parse_cb(stripped));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

MidiClipItem* MidiDropList::_append_clip(const QString& file_path, const ClipInfo& info)
{
    // A missing chord name becomes an empty string, which make_tooltip leaves out.
    auto* clip = new MidiClipItem(file_path, QString::fromStdString(info.label),
                                  QString::fromStdString(info.chord_name.value_or(std::string())),
                                  info.note_names);
    addItem(clip);
    return clip;
}

MidiClipItem* MidiDropList::add_chord_text(const QString& text)
{
    const QString stripped = text.trimmed();
    if (stripped.isEmpty() || !_chord_parse_cb)
        return nullptr;
    try {
        MidiClipItem* clip = _append_clip(QString(), _chord_parse_cb(stripped));
        // Unlike a dropped chord, this clip becomes current, so a following Delete removes it.
        setCurrentItem(clip);
        return clip;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool MidiDropList::remove_current_clip()
{
    const int row = currentRow();
    if (row < 0)
        return false;
    // takeItem removes the row and hands back ownership, so the item is deleted here.
    delete takeItem(row);
    return true;
}

void MidiDropList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // When no clip is current, the key goes on to QListWidget.
        if (remove_current_clip()) {
            event->accept();
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace piano
