#include "core/music/key_notation.h"

#include "core/music/pitch.h"

#include <algorithm>

namespace theory {

namespace {

std::optional<int> pitch_class_of(std::string_view tonic)
{
    const auto it = std::find(KEYS.begin(), KEYS.end(), tonic);
    if (it == KEYS.end())
        return std::nullopt;
    return static_cast<int>(it - KEYS.begin());
}

int wrap12(int value) { return ((value % 12) + 12) % 12; }

}  // namespace

std::optional<KeyNotation> key_notation_from_name(std::string_view name)
{
    if (name == "standard")
        return KeyNotation::Standard;
    if (name == "camelot")
        return KeyNotation::Camelot;
    if (name == "openkey")
        return KeyNotation::OpenKey;
    return std::nullopt;
}

int camelot_number(int pitch_class, bool minor)
{
    // A minor key sits beside its relative major, three semitones up.
    const int major = wrap12(pitch_class + (minor ? 3 : 0));
    // C major is 8B; each step of a fifth moves one place on.
    return wrap12(7 * major + 7) + 1;
}

int open_key_number(int pitch_class, bool minor)
{
    // The same wheel turned so that C major and A minor are number 1.
    return wrap12(camelot_number(pitch_class, minor) - 8) + 1;
}

std::string key_in_notation(std::string_view tonic, bool minor, KeyNotation notation)
{
    const auto pc = pitch_class_of(tonic);
    if (!pc)
        return {};
    switch (notation) {
    case KeyNotation::Camelot:
        return std::to_string(camelot_number(*pc, minor)) + (minor ? "A" : "B");
    case KeyNotation::OpenKey:
        return std::to_string(open_key_number(*pc, minor)) + (minor ? "m" : "d");
    case KeyNotation::Standard: break;
    }
    return std::string(tonic);
}

std::string key_tag_text(std::string_view tonic, bool minor, KeyNotation notation)
{
    if (notation != KeyNotation::Standard)
        return key_in_notation(tonic, minor, notation);
    if (!pitch_class_of(tonic))
        return {};
    return std::string(tonic) + (minor ? "m" : "");
}

}  // namespace theory
