/*
 * Plays piano keys from the computer keyboard. A press finds its uppercased text in _kb_white or
 * _kb_black and plays the white or black note at the same index across the shown octaves;
 * _kb_pressed keeps a held key from playing again until it is released.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/piano_constants.h"
#include "piano_widget/piano_key.h"

#include <QKeyEvent>

namespace piano {

void PianoWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    const QString ch = event->text().toUpper();
    if (ch.isEmpty() || _kb_pressed.contains(ch))
        return;
    _kb_pressed.insert(ch);

    // Names are built octave by octave, so the second octave's keys follow the first's; a letter
    // whose index runs past the list plays nothing.
    QStringList whites;
    QStringList blacks;
    for (int o = start_octave; o < start_octave + num_octaves; ++o) {
        for (const char* letter : WHITE_NAMES)
            whites << QString::fromLatin1(letter) + QString::number(o);
        for (const char* sharp : BLACK_NAMES)
            blacks << QString::fromLatin1(sharp) + QString::number(o);
    }

    const qsizetype white_index = _kb_white.indexOf(ch);
    // A letter found among the white keys wins; the black keys are tried only otherwise.
    if (white_index >= 0 && white_index < whites.size()) {
        _play_key_from_keyboard(whites[white_index]);
        return;
    }
    const qsizetype black_index = _kb_black.indexOf(ch);
    if (black_index >= 0 && black_index < blacks.size())
        _play_key_from_keyboard(blacks[black_index]);
}

void PianoWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    // Uses the same uppercased text as the press so the two match.
    _kb_pressed.remove(event->text().toUpper());
}

void PianoWidget::_play_key_from_keyboard(const QString& name)
{
    const std::string note = name.toStdString();
    PianoKey* key = key_for(note);
    // Notes without a built key are ignored.
    if (!key)
        return;
    key->flash(120);
    engine->play(note, params);
}

}  // namespace piano
