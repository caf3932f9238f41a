#include "app/piano/keyboard_view.h"

#include "app/piano/piano_constants.h"
#include "app/piano/piano_key.h"

#include "app/common/availability.h"

#include <QKeyEvent>

namespace piano {

KeyboardView::KeyboardView(int start_octave, int num_octaves, QWidget* parent)
    : QWidget(parent), _range{start_octave, num_octaves}, _white_texts{"A", "S", "D", "F",
                                                                       "G", "H", "J", "K",
                                                                       "L", ";", "'", "]"},
      _black_texts{"W", "E", "T", "Y", "U", "O", "P"}
{
    setMinimumHeight(WHITE_KEY_H);
}

void KeyboardView::set_range(int start_octave, int num_octaves)
{
    _range = KeyRange{start_octave, num_octaves};
    build_keys();
}

void KeyboardView::clear_keys()
{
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
    connect(key, &QPushButton::clicked, this, [this, name] { emit keyClicked(name); });
    _key_map[name.toStdString()] = key;
    return key;
}

void KeyboardView::build_keys()
{
    clear_keys();

    constexpr int w = WHITE_KEY_W + WHITE_GAP;
    const int width = 7 * _range.num_octaves * w;
    setMinimumWidth(width);
    resize(width, WHITE_KEY_H);

    const int end_octave = _range.start_octave + _range.num_octaves;
    int k = 0;
    for (int o = _range.start_octave; o < end_octave; ++o) {
        for (const char* letter : WHITE_NAMES) {
            PianoKey* key = _add_key(QString::fromLatin1(letter) + QString::number(o), false);
            key->setText(key->pitch_name.left(1));
            key->move(k * w, 0);
            key->show();
            _white_keys.push_back(key);
            ++k;
        }
    }

    for (int i = 0; i < _range.num_octaves; ++i) {
        const int o = _range.start_octave + i;
        for (int p = 0; p < static_cast<int>(BLACK_NAMES.size()); ++p) {
            PianoKey* key =
                _add_key(QString::fromLatin1(BLACK_NAMES[p]) + QString::number(o), true);
            key->show();
            _black_keys.push_back({key, i, p});
        }
    }

    reposition_black_keys();
}

void KeyboardView::reposition_black_keys()
{
    constexpr int w = WHITE_KEY_W + WHITE_GAP;
    for (const BlackKey& black : _black_keys) {
        const double x = black.octave_index * 7 * w + BLACK_OFFSETS[black.position] * w;
        black.key->move(static_cast<int>(x), 0);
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
    for (int o = _range.start_octave; o < _range.start_octave + _range.num_octaves; ++o) {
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
    if (event.isAutoRepeat())
        return;
    const QString ch = event.text().toUpper();
    if (ch.isEmpty() || _held_texts.contains(ch))
        return;
    _held_texts.insert(ch);

    const auto name = _name_for_key_text(ch);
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
