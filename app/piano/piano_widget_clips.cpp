/*
 * Builds the clip area and routes its buttons to the panel's operations. Parsing clips, extracting
 * notes and acting on a clip are all delegated to ClipActions, with the clip panel's chord-octave
 * spin box as the default octave. _build_clip_box sets _clips, chord_oct_spin and midi_list, so it
 * must run before any method here that reads them.
 */
#include "app/piano/piano_widget.h"

#include "app/piano/chord_naming.h"
#include "app/piano/clip_actions.h"
#include "app/piano/clip_list_panel.h"

#include "app/common/dialogs.h"

#include <QPushButton>
#include <QSpinBox>

namespace piano {

namespace {

// How long each key of a played chord stays lit.
constexpr int CHORD_FLASH_MS = 180;

}  // namespace

QWidget* PianoWidget::_build_clip_box()
{
    // The panel parses dropped files and typed chord text through these callbacks; typed chords
    // take the chord-octave spin box's current value.
    _clips = new ClipListPanel([this](const QString& path) { return _parse_midi_clip(path); },
                               [this](const QString& text) { return _parse_chord_text(text); });
    chord_oct_spin = _clips->chord_octave_spin();
    midi_list = _clips->list();
    // With the chord added, the letters go back to playing it.
    connect(_clips, &ClipListPanel::chordTyped, this, [this] { setFocus(Qt::OtherFocusReason); });

    // Connects a button's click to a no-argument member and returns the button, so each field is
    // assigned and wired in one line.
    auto wire = [this](QPushButton* btn, void (PianoWidget::*op)()) {
        connect(btn, &QPushButton::clicked, this, op);
        return btn;
    };
    play_midi_btn = wire(_clips->play_midi_button(), &PianoWidget::_play_selected_midi);
    play_chord_btn = wire(_clips->play_chord_button(), &PianoWidget::_play_selected_chord);
    copy_chord_btn = wire(_clips->copy_chord_button(), &PianoWidget::_copy_selected_chord_name);
    save_selected_btn = wire(_clips->save_selected_button(), &PianoWidget::_save_selected_midi_as);
    start_arp_btn = wire(_clips->start_arp_button(), &PianoWidget::_start_arp_from_selection);
    stop_arp_btn = wire(_clips->stop_arp_button(), &PianoWidget::stop_arp);
    save_arp_btn = wire(_clips->save_arp_button(), &PianoWidget::_save_arp_as_midi);
    return _clips;
}

ClipInfo PianoWidget::_parse_midi_clip(const QString& file_path) const
{
    return ClipActions::parse_midi_file(file_path);
}

ClipInfo PianoWidget::_parse_chord_text(const QString& text) const
{
    return ClipActions::parse_chord_text(text, chord_oct_spin->value());
}

MidiClipItem* PianoWidget::_get_selected_midi_item() const { return _clips->selected_clip(); }

std::vector<std::string> PianoWidget::_get_notes_from_selection() const
{
    return ClipActions::notes_of(_get_selected_midi_item(), chord_oct_spin->value());
}

std::optional<std::string>
PianoWidget::_infer_chord_name_from_pitches(const std::vector<theory::Pitch>& pitches) const
{
    return infer_chord_name_from_pitches(pitches);
}

// Each action builds a temporary ClipActions on this widget and applies it to whatever item is
// selected at the moment of the click.
void PianoWidget::_play_selected_midi() { ClipActions(this).play_midi(_get_selected_midi_item()); }

void PianoWidget::_copy_selected_chord_name()
{
    ClipActions(this).copy_chord_name(_get_selected_midi_item());
}

void PianoWidget::_save_selected_midi_as() { ClipActions(this).save_as(_get_selected_midi_item()); }

void PianoWidget::_play_selected_chord()
{
    const std::vector<std::string> notes = _get_notes_from_selection();
    if (notes.empty()) {
        tonvale::dialogs().information(
            this, QStringLiteral("No notes found"),
            QStringLiteral("Could not determine chord notes for playback."));
        return;
    }
    // The notes are fitted to the visible keys first. Each is then flashed for 180 ms and played
    // at once, so they sound together as a chord.
    for (const std::string& name : _fit_notes_to_keyboard(notes, chord_oct_spin->value())) {
        _keyboard->flash(name, CHORD_FLASH_MS);
        engine->play(name, params);
    }
}

}  // namespace piano
