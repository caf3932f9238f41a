/*
 * Connects the keyboard view to the panel and the engine. Building keys, key events and note-name
 * mapping pass straight through to KeyboardView. This file itself sizes the scroll area, refits
 * the keys when the viewport resizes, and plays clicked or typed keys through the engine.
 */
#include "app/piano/piano_widget.h"

#include "app/piano/keyboard_view.h"
#include "app/piano/piano_constants.h"

#include "app/common/availability.h"
#include "core/midi/theory.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

#include <exception>

namespace piano {

void PianoWidget::_clear_keys() { _keyboard->clear_keys(); }

void PianoWidget::_build_keys() { _keyboard->build_keys(); }

void PianoWidget::reposition_black_keys() { _keyboard->reposition_black_keys(); }

void PianoWidget::set_keys_follow_width(bool on)
{
    // The first fit comes with the first resize of the laid-out key area.
    _keys_follow_width = on;
    // Keys that follow the width always fit it: no scroll bar needs room under them.
    const int bar = on ? 0 : scroll->horizontalScrollBar()->sizeHint().height();
    scroll->setFixedHeight(WHITE_KEY_H + 2 * scroll->frameWidth() + bar);
}

bool PianoWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the scroll viewport refit the keys, here allowing the octave count to
    // change. The event is always passed on, never consumed.
    if (_keys_follow_width && event->type() == QEvent::Resize && watched == scroll->viewport())
        _keyboard->fit_to_width(scroll->viewport()->width(), true);
    return QWidget::eventFilter(watched, event);
}

void PianoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Black keys are placed after the base resize so they use the new geometry.
    reposition_black_keys();
}

void PianoWidget::_on_range_changed(int)
{
    _keyboard->set_range(start_oct_spin->value(), num_oct_spin->value());
    // The chosen count stays; only the key width follows until the next resize.
    if (_keys_follow_width)
        _keyboard->fit_to_width(scroll->viewport()->width(), false);
}

void PianoWidget::_on_key_clicked(const std::string& p_name)
{
    // notePlayed is emitted only when the name parses; a parse failure is ignored and the key
    // still flashes and plays.
    if (tonvale::HAS_THEORY) {
        try {
            const theory::Pitch pitch = theory::parse_pitch(p_name);
            emit notePlayed(QString::fromStdString(pitch.name_with_octave()));
        } catch (const std::exception&) {
        }
    }
    // Clicked keys stay lit 150 ms, typed keys 120 ms.
    _keyboard->flash(p_name, 150);
    engine->play(p_name, params);
}

void PianoWidget::keyPressEvent(QKeyEvent* event) { _keyboard->handle_key_press(*event); }

void PianoWidget::keyReleaseEvent(QKeyEvent* event) { _keyboard->handle_key_release(*event); }

void PianoWidget::_play_key_from_keyboard(const QString& name)
{
    const std::string note = name.toStdString();
    _keyboard->flash(note, 120);
    engine->play(note, params);
}

std::optional<std::string> PianoWidget::_midi_note_to_key_name(int mn) const
{
    return _keyboard->midi_note_to_key_name(mn);
}

std::vector<std::string> PianoWidget::_fit_notes_to_keyboard(const std::vector<std::string>& names,
                                                             int prefer_oct) const
{
    return _keyboard->fit_notes_to_keyboard(names, prefer_oct);
}

std::vector<std::string> PianoWidget::_derive_pitches_from_chord_name(const std::string& chord_name,
                                                                      int default_oct) const
{
    // The theory-library flag tells the derivation whether the library can be used.
    return derive_pitches_from_chord_name(chord_name, default_oct, tonvale::HAS_THEORY);
}

}  // namespace piano
