#pragma once

#include "app/piano/clip_parsing.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMimeData;

namespace piano {

// MIME type of a chord name dragged as UTF-8 text.
inline constexpr const char* CHORD_NAME_MIME_TYPE = "application/x-chord-name";

// One clip of the list: a MIDI file or a chord name with the chord and notes found in it.
class MidiClipItem : public QListWidgetItem {
public:
    static constexpr int ITEM_TYPE = QListWidgetItem::UserType + 1;

    MidiClipItem(const QString& file_path, const QString& label, const QString& chord_name,
                 const std::vector<std::string>& pitch_names);

    // A moved clip stays a clip with its file, chord and notes.
    QListWidgetItem* clone() const override;

    // Empty when the clip came from chord text (until a chord file is saved for it).
    QString file_path;
    // Empty when no chord was named.
    QString chord_name;
    std::vector<std::string> pitch_names;
};

// True for a local file URL whose path ends in ".mid", in any letter case.
bool is_local_midi_url(const QUrl& url);

// The clip list: takes dropped MIDI files and chord names, and reorders its clips by dragging.
class MidiDropList : public QListWidget {
    Q_OBJECT
public:
    using ParseCallback = std::function<ClipInfo(const QString& file_path)>;
    using ChordParseCallback = std::function<ClipInfo(const QString& text)>;

    MidiDropList(QWidget* parent, ParseCallback parse_cb, ChordParseCallback chord_parse_cb);

    ParseCallback _parse_cb;
    ChordParseCallback _chord_parse_cb;

    // Appends a clip made from chord text as a dropped chord name would be, and makes it the
    // current clip. Nothing when the text is blank or the parser fails.
    MidiClipItem* add_chord_text(const QString& text);
    // Removes the current clip; false when there is none.
    bool remove_current_clip();

protected:
    // Delete or Backspace removes the current clip.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool _accepts(const QMimeData* mime) const;
    int _append_file_clips(const QMimeData* mime);
    bool _append_chord_text_clip(const QMimeData* mime);
    MidiClipItem* _append_clip(const QString& file_path, const ClipInfo& info);
};

}  // namespace piano
