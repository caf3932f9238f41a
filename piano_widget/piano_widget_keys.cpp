/*
 * Builds and places the on-screen keys. _build_keys removes the old keys, creates the white keys
 * side by side and the black keys for each octave, records all of them in key_map by note name,
 * and lets reposition_black_keys place the black ones from BLACK_OFFSETS; a resize places them
 * again and a range change rebuilds everything. A click emits the parsed note name when theory
 * support is built in, flashes the key and plays it.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/piano_constants.h"
#include "piano_widget/piano_key.h"

#include "common/availability.h"
#include "theory/theory.h"

#include <QSpinBox>

#include <exception>

namespace piano {

void PianoWidget::_clear_keys()
{
    // Keys are unparented so they leave keys_container at once, while deleteLater waits for the
    // event loop before deleting them.
    for (PianoKey* key : white_buttons) {
        key->setParent(nullptr);
        key->deleteLater();
    }
    for (const BlackKey& black : black_buttons) {
        black.key->setParent(nullptr);
        black.key->deleteLater();
    }
    white_buttons.clear();
    black_buttons.clear();
    key_map.clear();
}

void PianoWidget::_build_keys()
{
    _clear_keys();

    // Seven white keys per octave: e.g. 3 octaves give a width of 21 × (WHITE_KEY_W + WHITE_GAP).
    constexpr int w = WHITE_KEY_W + WHITE_GAP;
    const int width = 7 * num_octaves * w;
    keys_container->setMinimumWidth(width);
    keys_container->resize(width, WHITE_KEY_H);

    auto add_key = [this](const QString& name, bool is_black) {
        auto* key = new PianoKey(name, is_black, keys_container);
        const std::string note = name.toStdString();
        connect(key, &QPushButton::clicked, this, [this, note] { _on_key_clicked(note); });
        // A repeated name replaces the earlier entry.
        key_map[note] = key;
        return key;
    };

    int k = 0;
    for (int o = start_octave; o < start_octave + num_octaves; ++o) {
        for (const char* letter : WHITE_NAMES) {
            PianoKey* key = add_key(QString::fromLatin1(letter) + QString::number(o), false);
            // White keys show the first letter of their name, e.g. "C" for "C4".
            key->setText(key->pitch_name.left(1));
            key->move(k * w, 0);
            key->show();
            white_buttons.push_back(key);
            ++k;
        }
    }

    for (int i = 0; i < num_octaves; ++i) {
        const int o = start_octave + i;
        // Black keys are not moved here; the octave index and slot stored in black_buttons let
        // reposition_black_keys place them.
        for (int p = 0; p < static_cast<int>(BLACK_NAMES.size()); ++p) {
            PianoKey* key = add_key(QString::fromLatin1(BLACK_NAMES[p]) + QString::number(o), true);
            key->show();
            black_buttons.push_back({key, i, p});
        }
    }

    reposition_black_keys();
}

void PianoWidget::reposition_black_keys()
{
    constexpr int w = WHITE_KEY_W + WHITE_GAP;
    for (const BlackKey& black : black_buttons) {
        // The x position is truncated to int; raise keeps each black key above the white keys it
        // overlaps.
        const double x = black.octave_index * 7 * w + BLACK_OFFSETS[black.position] * w;
        black.key->move(static_cast<int>(x), 0);
        black.key->raise();
    }
}

void PianoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reposition_black_keys();
}

void PianoWidget::_on_range_changed(int)
{
    // Both boxes are read whatever value arrived, so a signal from either rebuilds with the full
    // current range.
    start_octave = start_oct_spin->value();
    num_octaves = num_oct_spin->value();
    _build_keys();
}

void PianoWidget::_on_key_clicked(const std::string& p_name)
{
    if (tonvale::HAS_THEORY) {
        // A name the theory library cannot parse emits nothing, but the key still flashes and
        // sounds.
        try {
            const theory::Pitch pitch = theory::parse_pitch(p_name);
            emit notePlayed(QString::fromStdString(pitch.name_with_octave()));
        } catch (const std::exception&) {
        }
    }
    if (PianoKey* key = key_for(p_name))
        key->flash(150);
    engine->play(p_name, params);
}

}  // namespace piano
