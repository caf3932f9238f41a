/*
 * Builds one PianoKey button per pitch of the visible octaves, lays the keys out from the white
 * key width, and translates computer-keyboard letters into NoteNames within a movable typing
 * window. _key_map is the lookup table for every key; each lookup resolves the name through
 * piano::key_name_for against is_key, so other spellings can reach the same key. set_range
 * rebuilds the keys and reclamps the typing offset, while set_white_key_width only resizes and
 * moves the existing keys. Clicks and typed keys leave as signals; nothing here makes sound.
 */
#include "app/piano/keyboard_view.h"

#include "app/piano/piano_constants.h"
#include "app/piano/piano_key.h"
#include "app/piano/window_fit.h"

#include "app/common/availability.h"

#include <QKeyEvent>

#include <algorithm>

namespace piano {

KeyboardView::KeyboardView(int start_octave, int num_octaves, QWidget* parent)
    : QWidget(parent), _range{start_octave, num_octaves}, _white_texts{"A", "S", "D", "F",
                                                                       "G", "H", "J", "K",
                                                                       "L", ";", "'", "]"},
      _black_texts{"W", "E", "T", "Y", "U", "O", "P"}, _white_w(WHITE_KEY_W)
{
    setMinimumHeight(WHITE_KEY_H);
}

void KeyboardView::set_range(int start_octave, int num_octaves)
{
    _range = KeyRange{start_octave, num_octaves};
    build_keys();
    // Reapplying the offset clamps it to the new octave count; set_typing_octave_offset emits only
    // on a change, so the emit below is still needed for the rebuilt keys.
    set_typing_octave_offset(_typing_offset);
    emit typingRangeChanged();
}

void KeyboardView::set_typing_octave_offset(int offset)
{
    // The offset may range over the visible octaves only: with 3 octaves, 5 clamps to 2 and -1
    // clamps to 0; with 0 octaves, std::max keeps the upper bound at 0.
    const int clamped = std::clamp(offset, 0, std::max(0, _range.num_octaves - 1));
    if (clamped == _typing_offset)
        return;
    _typing_offset = clamped;
    emit typingRangeChanged();
}

QString KeyboardView::typing_low_name() const
{
    return QStringLiteral("C") + QString::number(_range.start_octave + _typing_offset);
}

QString KeyboardView::typing_high_name() const
{
    // Example: start octave 3 with 2 octaves and offset 0 gives end 5 and first 3, so G4; with
    // offset 1, first is 4 and 5 is not below 5, so B4.
    const int end = _range.start_octave + _range.num_octaves;
    const int first = _range.start_octave + _typing_offset;
    // ] reaches G of the next octave when that octave is visible, else the B of this one.
    if (first + 1 < end)
        return QStringLiteral("G") + QString::number(first + 1);
    return QStringLiteral("B") + QString::number(first);
}

bool KeyboardView::plays_key_text(const QString& text) const
{
    // Upper-casing lets lowercase letters from an unshifted keyboard match the stored upper-case
    // texts; punctuation is unchanged by it.
    const QString upper = text.toUpper();
    if (upper.isEmpty())
        return false;
    return _white_texts.contains(upper) || _black_texts.contains(upper) ||
           upper == octave_down_text() || upper == octave_up_text();
}

void KeyboardView::clear_keys()
{
    // Keys are detached at once so they leave the layout and the child list, and are deleted later
    // so a key whose own slot is still running is not destroyed under it.
    for (PianoKey* key : _white_keys) {
        key->setParent(nullptr);
        key->deleteLater();
    }
    for (const BlackKey& black : _black_keys) {
        black.key->setParent(nullptr);
        black.key->deleteLater();
    }
    _white_keys.clear();
    _black_keys.clear();
    _key_map.clear();
}

PianoKey* KeyboardView::_add_key(const QString& name, bool is_black)
{
    auto* key = new PianoKey(name, is_black, this);
    // The name is captured by value, so each key's click reports its own NoteName independently of
    // later changes to the map.
    connect(key, &QPushButton::clicked, this, [this, name] { emit keyClicked(name); });
    // Keys are stored under the exact spelling built here, the name followed by the octave number;
    // other spellings reach them only through key_name_for.
    _key_map[name.toStdString()] = key;
    return key;
}

void KeyboardView::build_keys()
{
    clear_keys();

    const int end_octave = _range.start_octave + _range.num_octaves;
    for (int o = _range.start_octave; o < end_octave; ++o) {
        for (const char* letter : WHITE_NAMES) {
            PianoKey* key = _add_key(QString::fromLatin1(letter) + QString::number(o), false);
            // White keys show only the first character of their name as their label.
            key->setText(key->pitch_name.left(1));
            key->show();
            _white_keys.push_back(key);
        }
    }

    for (int i = 0; i < _range.num_octaves; ++i) {
        const int o = _range.start_octave + i;
        for (int p = 0; p < static_cast<int>(BLACK_NAMES.size()); ++p) {
            PianoKey* key =
                _add_key(QString::fromLatin1(BLACK_NAMES[p]) + QString::number(o), true);
            key->show();
            // octave_index counts from the start octave, so reposition_black_keys can place the
            // key from the left edge of the widget.
            _black_keys.push_back({key, i, p});
        }
    }

    // Sizes and positions every new key using the last width set, so a rebuild keeps the current
    // scale.
    set_white_key_width(_white_w);
}

void KeyboardView::set_white_key_width(int width)
{
    _white_w = std::max(1, width);
    const int w = _white_w + WHITE_GAP;
    // The width allows seven white strides per octave; for example, a white width of 40 with a gap
    // of 2 over 2 octaves gives 7 * 2 * 42 = 588.
    const int total = 7 * _range.num_octaves * w;
    setMinimumWidth(total);
    resize(total, WHITE_KEY_H);

    // Black keys keep their proportion to the white ones.
    const int black_w = std::max(4, (BLACK_KEY_W * _white_w + WHITE_KEY_W / 2) / WHITE_KEY_W);
    int k = 0;
    for (PianoKey* key : _white_keys) {
        key->setFixedSize(_white_w, WHITE_KEY_H);
        key->move(k * w, 0);
        ++k;
    }
    for (const BlackKey& black : _black_keys)
        black.key->setFixedSize(black_w, BLACK_KEY_H);
    reposition_black_keys();
}

void KeyboardView::fit_to_width(int available_width, bool may_change_octaves)
{
    const KeyFit fit =
        fit_keys(available_width, _range.start_octave, _range.num_octaves, may_change_octaves);
    // The width is stored before set_range, so its rebuild lays out the new keys at the fitted
    // width in one pass instead of resizing them twice.
    if (fit.octaves != _range.num_octaves) {
        _white_w = fit.white_w;
        set_range(_range.start_octave, fit.octaves);
        emit rangeFitted(fit.octaves);
        return;
    }
    if (fit.white_w != _white_w)
        set_white_key_width(fit.white_w);
}

void KeyboardView::reposition_black_keys()
{
    const int w = _white_w + WHITE_GAP;
    for (const BlackKey& black : _black_keys) {
        // Each black key sits at its octave's start, 7 strides per octave, plus a fractional
        // BLACK_OFFSETS count of strides; the double is truncated to a whole pixel.
        const double x = black.octave_index * 7 * w + BLACK_OFFSETS[black.position] * w;
        black.key->move(static_cast<int>(x), 0);
        // Raising keeps each black key drawn over the white keys it overlaps.
        black.key->raise();
    }
}

std::optional<std::string> KeyboardView::key_name_for(const std::string& name) const
{
    return piano::key_name_for(
        name, [this](const std::string& n) { return is_key(n); }, tonvale::HAS_THEORY);
}

PianoKey* KeyboardView::key_for(const std::string& name) const
{
    const auto key_name = key_name_for(name);
    if (!key_name)
        return nullptr;
    return _key_map.at(*key_name);
}

std::optional<std::string> KeyboardView::midi_note_to_key_name(int midi_number) const
{
    return piano::midi_note_to_key_name(
        midi_number, _range, [this](const std::string& n) { return is_key(n); },
        tonvale::HAS_THEORY);
}

std::vector<std::string> KeyboardView::fit_notes_to_keyboard(const std::vector<std::string>& names,
                                                             int prefer_oct) const
{
    return piano::fit_notes_to_keyboard(
        names, prefer_oct, _range, [this](const std::string& n) { return is_key(n); },
        tonvale::HAS_THEORY);
}

bool KeyboardView::flash(const std::string& name, int ms) const
{
    PianoKey* key = key_for(name);
    if (!key)
        return false;
    key->flash(ms);
    return true;
}

std::optional<QString> KeyboardView::_name_for_key_text(const QString& text) const
{
    QStringList whites;
    QStringList blacks;
    // The lists start at the typing octave, so text index i maps to the i-th white or black from
    // there; an index beyond the visible octaves finds no name and yields nullopt.
    for (int o = _range.start_octave + _typing_offset; o < _range.start_octave + _range.num_octaves;
         ++o) {
        for (const char* letter : WHITE_NAMES)
            whites << QString::fromLatin1(letter) + QString::number(o);
        for (const char* sharp : BLACK_NAMES)
            blacks << QString::fromLatin1(sharp) + QString::number(o);
    }

    const qsizetype white_index = _white_texts.indexOf(text);
    if (white_index >= 0 && white_index < whites.size())
        return whites[white_index];
    const qsizetype black_index = _black_texts.indexOf(text);
    if (black_index >= 0 && black_index < blacks.size())
        return blacks[black_index];
    return std::nullopt;
}

void KeyboardView::handle_key_press(const QKeyEvent& event)
{
    // Auto-repeats are dropped on both press and release, so a held key neither retriggers nor
    // clears its entry in _held_texts.
    if (event.isAutoRepeat())
        return;
    const QString ch = event.text().toUpper();
    // A text already held was pressed without a release since, so it is ignored until released;
    // this also stops Z or X from shifting twice.
    if (ch.isEmpty() || _held_texts.contains(ch))
        return;
    _held_texts.insert(ch);

    if (ch == octave_down_text() || ch == octave_up_text()) {
        set_typing_octave_offset(_typing_offset + (ch == octave_up_text() ? 1 : -1));
        return;
    }
    const auto name = _name_for_key_text(ch);
    // keyTyped is emitted only for a name that resolves to a visible key.
    if (name && key_for(name->toStdString()))
        emit keyTyped(*name);
}

void KeyboardView::handle_key_release(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return;
    _held_texts.remove(event.text().toUpper());
}

}  // namespace piano
