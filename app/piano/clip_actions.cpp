/*
 * Carries out the piano's actions on a MIDI clip: parsing a file or chord text, resolving a clip's
 * notes, playing its file in the system player, copying its chord name and saving it under a new
 * name. The user actions check for a selection first and report failures in a dialog. A clip that
 * has only a chord name is rendered to a one-chord MIDI file in the private temp folder before it
 * can be saved.
 */
#include "app/piano/clip_actions.h"

#include "app/piano/midi_drop_list.h"
#include "app/piano/note_mapping.h"

#include "app/common/availability.h"
#include "app/common/dialogs.h"
#include "app/common/system_player.h"
#include "app/common/temp_dir.h"
#include "core/io/regular_file.h"
#include "core/midi/theory.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>

namespace piano {

namespace {

constexpr double WHOLE_NOTE = 4.0;

// Paths go through QFile::encodeName, so the standard library sees the same bytes Qt uses for the
// file name.
std::filesystem::path native_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A one-chord MIDI file for a clip that has only a chord name, in the private temp folder.
QString write_chord_file(const QString& chord_name)
{
    // A symbol that parses to no pitches is an error rather than an empty file; the chord starts
    // at offset 0 and lasts WHOLE_NOTE.
    const std::vector<theory::Pitch> pitches = theory::parse_chord_symbol(chord_name.toStdString());
    if (pitches.empty())
        throw theory::ChordParseError("The chord '" + chord_name.toStdString() + "' has no notes.");
    theory::NoteStream stream;
    stream.insert(0.0, theory::Chord{pitches, WHOLE_NOTE});

    const QString file_name =
        QString::fromStdString(safe_file_name(chord_name.toStdString())) + QStringLiteral(".mid");
    const QString path = tonvale::private_temp_path(file_name);
    theory::write_midi_file(stream, native_path(path));
    return path;
}

// Reads the whole source before touching the target, so a copy onto itself keeps its bytes.
// Only a regular file of a MIDI file's size is read: a clip whose path now names a FIFO or a
// device must not hang the window or fill the memory.
void copy_file_bytes(const QString& source, const QString& target)
{
    std::vector<std::uint8_t> content;
    try {
        // The read is capped at MIDI_MAX_FILE_BYTES. A FileAccessError is rethrown as
        // std::runtime_error with the same message, which save_as catches as a std::exception.
        content = theory::read_regular_file(QFile::encodeName(source).toStdString(),
                                            theory::MIDI_MAX_FILE_BYTES);
    } catch (const theory::FileAccessError& e) {
        throw std::runtime_error(e.what());
    }
    const QByteArray bytes(reinterpret_cast<const char*>(content.data()),
                           static_cast<qsizetype>(content.size()));

    QSaveFile out(target);
    // QSaveFile writes to a temporary file and replaces the target on commit; the direct-write
    // fallback lets it write in place where no temporary file can be made beside the target. A
    // short write or a failed commit throws with Qt's error text.
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()).toStdString());
}

}  // namespace

ClipInfo ClipActions::parse_midi_file(const QString& file_path)
{
    return parse_midi_clip(native_path(file_path), tonvale::HAS_THEORY);
}

ClipInfo ClipActions::parse_chord_text(const QString& text, int chord_octave)
{
    return piano::parse_chord_text(text.toStdString(), chord_octave, tonvale::HAS_THEORY);
}

std::vector<std::string> ClipActions::notes_of(const MidiClipItem* item, int chord_octave)
{
    if (!item)
        return {};
    // Notes come from the first source that yields any: stored pitch names, then the chord name,
    // then the file's base name.
    if (!item->pitch_names.empty())
        return item->pitch_names;

    std::vector<std::string> notes;
    // The base-name fallback also runs when a chord name was present but gave no notes.
    // completeBaseName drops only the last suffix, so "Am7.mid" gives "Am7".
    if (!item->chord_name.isEmpty())
        notes = derive_pitches_from_chord_name(item->chord_name.toStdString(), chord_octave,
                                               tonvale::HAS_THEORY);
    // A file whose notes could not be read may still be named after its chord (Am7.mid).
    if (notes.empty() && !item->file_path.isEmpty() && tonvale::HAS_THEORY)
        notes = derive_pitches_from_chord_name(
            QFileInfo(item->file_path).completeBaseName().toStdString(), chord_octave,
            tonvale::HAS_THEORY);
    return notes;
}

// Returns false after asking the user to select an item, so callers can return at once before
// dereferencing item.
bool ClipActions::_has_selection(const MidiClipItem* item) const
{
    if (item)
        return true;
    tonvale::dialogs().information(_parent, QStringLiteral("No Selection"),
                                   QStringLiteral("Select a MIDI item first."));
    return false;
}

void ClipActions::play_midi(const MidiClipItem* item) const
{
    if (!_has_selection(item))
        return;
    auto& dialogs = tonvale::dialogs();
    // The checks run in order. A chord-only item is pointed to the piano chord action, and a
    // missing theory library gives a warning. Any exception from reading or playing the file ends
    // in an error dialog.
    if (item->file_path.isEmpty()) {
        dialogs.information(
            _parent, QStringLiteral("No MIDI File"),
            QStringLiteral("This item only contains a chord name. Use 'Play Chord (Piano)'."));
        return;
    }
    if (!tonvale::HAS_THEORY) {
        dialogs.warning(_parent, QStringLiteral("Music Theory Library Missing"),
                        QStringLiteral("The music theory library is not installed. "
                                       "It is needed to preview MIDI."));
        return;
    }
    try {
        tonvale::play_with_system_player(theory::read_midi_file(native_path(item->file_path)));
    } catch (const std::exception& e) {
        dialogs.critical(_parent, QStringLiteral("MIDI Error"),
                         QStringLiteral("Failed to play MIDI:\n") + error_text(e));
    }
}

void ClipActions::copy_chord_name(const MidiClipItem* item) const
{
    if (!item || item->chord_name.isEmpty()) {
        tonvale::dialogs().information(_parent, QStringLiteral("No Chord Name"),
                                       QStringLiteral("Select an item with a chord name."));
        return;
    }
    // The name goes to the main clipboard rather than the selection clipboard, and a confirmation
    // dialog echoes it.
    QGuiApplication::clipboard()->setText(item->chord_name, QClipboard::Clipboard);
    tonvale::dialogs().information(_parent, QStringLiteral("Copied"),
                                   QStringLiteral("Copied chord name: ") + item->chord_name);
}

void ClipActions::save_as(MidiClipItem* item) const
{
    if (!_has_selection(item))
        return;
    auto& dialogs = tonvale::dialogs();
    // A chord-only item first gets a MIDI file in the private temp folder, and its file_path is
    // set to it, so later actions on the item use that file. Without the theory library or a chord
    // name, there is nothing to save.
    if (item->file_path.isEmpty()) {
        if (!tonvale::HAS_THEORY || item->chord_name.isEmpty()) {
            dialogs.information(_parent, QStringLiteral("Nothing to save"),
                                QStringLiteral("This item has no MIDI file."));
            return;
        }
        try {
            item->file_path = write_chord_file(item->chord_name);
        } catch (const std::exception& e) {
            dialogs.critical(_parent, QStringLiteral("Save Error"),
                             QStringLiteral("Could not create MIDI from chord:\n") + error_text(e));
            return;
        }
    }

    const QString target = dialogs.save_file(_parent, QStringLiteral("Save MIDI As"),
                                             QFileInfo(item->file_path).fileName(),
                                             QStringLiteral("MIDI Files (*.mid)"));
    // An empty target means the dialog was cancelled; the suggested name is the current file's
    // name.
    if (target.isEmpty())
        return;
    try {
        copy_file_bytes(item->file_path, target);
    } catch (const std::exception& e) {
        dialogs.critical(_parent, QStringLiteral("Save Error"),
                         QStringLiteral("Could not save file:\n") + error_text(e));
        return;
    }
    dialogs.information(_parent, QStringLiteral("Saved"), QStringLiteral("Saved to:\n") + target);
}

}  // namespace piano
