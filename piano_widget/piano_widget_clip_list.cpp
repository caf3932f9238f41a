/*
 * Turns the MIDI clip list into notes: parses dropped files and chord text with the build's theory
 * support, finds the selected clip item and chooses its pitches.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/chord_naming.h"
#include "piano_widget/clip_parsing.h"

#include "common/availability.h"

#include <QFile>
#include <QFileInfo>
#include <QSpinBox>

namespace piano {

ClipInfo PianoWidget::_parse_midi_clip(const QString& file_path) const
{
    // QFile::encodeName gives the path in the local file system encoding before it reaches
    // std::filesystem.
    return parse_midi_clip(std::filesystem::path(QFile::encodeName(file_path).toStdString()),
                           tonvale::HAS_THEORY);
}

ClipInfo PianoWidget::_parse_chord_text(const QString& text) const
{
    // Chord text is placed at the octave currently chosen in the Chord Octave box.
    return parse_chord_text(text.toStdString(), chord_oct_spin->value(), tonvale::HAS_THEORY);
}

MidiClipItem* PianoWidget::_get_selected_midi_item() const
{
    QListWidgetItem* item = midi_list->currentItem();
    // Items of any other type count as no selection; the type check is what makes the static_cast
    // valid.
    if (!item || item->type() != MidiClipItem::ITEM_TYPE)
        return nullptr;
    return static_cast<MidiClipItem*>(item);
}

// Prefers the clip's stored pitch names, then its chord name at the current octave, then the
// file's base name read as a chord, e.g. "Am7.mid" gives "Am7". Empty when nothing is selected or
// nothing yields notes.
std::vector<std::string> PianoWidget::_get_notes_from_selection() const
{
    const MidiClipItem* item = _get_selected_midi_item();
    if (!item)
        return {};
    if (!item->pitch_names.empty())
        return item->pitch_names;

    const int octave = chord_oct_spin->value();
    std::vector<std::string> notes;
    if (!item->chord_name.isEmpty())
        notes = _derive_pitches_from_chord_name(item->chord_name.toStdString(), octave);
    // A file whose notes could not be read may still be named after its chord (Am7.mid).
    if (notes.empty() && !item->file_path.isEmpty() && tonvale::HAS_THEORY)
        notes = _derive_pitches_from_chord_name(
            QFileInfo(item->file_path).completeBaseName().toStdString(), octave);
    return notes;
}

std::optional<std::string> PianoWidget::_infer_chord_name_from_pitches(
    const std::vector<theory::Pitch>& pitches) const
{
    return infer_chord_name_from_pitches(pitches);
}

}  // namespace piano
