/*
 * Turns the editor list into a note stream and hands it to the system player or to a save dialog.
 * create_progression_stream reads the item texts in row order and builds the stream. It returns
 * nothing when theory is missing or the stream has no content, and otherwise applies the
 * pedal-board settings read from the widgets at the moment of the call.
 */
#include "chord_progression_list.h"
#include "common/availability.h"
#include "common/dialogs.h"
#include "common/midi_save.h"
#include "common/system_player.h"
#include "theory/midi/midi_file.h"
#include "tonvale_gui.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QSlider>

#include <exception>

namespace tonvale {

MidiEffectSettings TonvaleGUI::_effect_settings() const
{
    // Effects switch, inversion index 0 to 3 and semitones -12 to 12, in that order.
    return MidiEffectSettings{pedal_board_group->isChecked(), inversion_combo->currentIndex(),
                              transpose_slider->value()};
}

theory::NoteStream TonvaleGUI::apply_midi_effects(const theory::NoteStream& stream) const
{
    return tonvale::apply_midi_effects(stream, _effect_settings());
}

std::optional<theory::NoteStream> TonvaleGUI::create_progression_stream() const
{
    // Without theory no stream can be built; both callers then show their "nothing" box.
    if (!HAS_THEORY)
        return std::nullopt;
    const theory::NoteStream stream = build_progression_stream(_get_current_progression());
    // Empty or unparsable progressions give no stream rather than an empty file or silent
    // playback.
    if (!stream_has_content(&stream))
        return std::nullopt;
    return apply_midi_effects(stream);
}

QStringList TonvaleGUI::_get_current_progression() const
{
    QStringList names;
    // Row order in the editor is the order of the progression.
    for (int row = 0; row < chord_editor_list->count(); ++row)
        names.append(chord_editor_list->item(row)->text());
    return names;
}

void TonvaleGUI::play_midi_progression()
{
    const auto stream = create_progression_stream();
    if (!stream) {
        dialogs().information(this, QStringLiteral("Nothing to Play"),
                              QStringLiteral("The progression is empty or invalid."));
        return;
    }
    // Failures of the system player become a critical box instead of leaving the slot.
    try {
        play_with_system_player(*stream);
    } catch (const std::exception& e) {
        dialogs().critical(this, QStringLiteral("Playback Error"),
                           QStringLiteral("Could not play the progression:\n") +
                               QString::fromUtf8(e.what()));
    }
}

void TonvaleGUI::save_midi_file()
{
    // Built before the dialog, with the effect settings of this moment.
    const auto stream = create_progression_stream();
    if (!stream) {
        dialogs().information(this, QStringLiteral("Nothing to Save"),
                              QStringLiteral("Progression is empty."));
        return;
    }
    save_stream_with_dialog(this, *stream, QStringLiteral("Save MIDI File"),
                            QStringLiteral("progression.mid"));
}

}  // namespace tonvale
