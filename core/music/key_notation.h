#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace theory {

// How a key is written for DJ software: standard names ("A", "F#"), the Camelot
// wheel ("8A", "2B") or Open Key ("1m", "6d").
enum class KeyNotation { Standard, Camelot, OpenKey };

// "standard", "camelot" or "openkey"; nothing for any other text.
std::optional<KeyNotation> key_notation_from_name(std::string_view name);

// Position of a key on the circle of fifths as DJ wheels number it: 1 to 12, with
// a relative major and minor sharing their number. pitch_class 0 = C.
int camelot_number(int pitch_class, bool minor);
int open_key_number(int pitch_class, bool minor);

// The key column: the tonic alone in standard notation (the mode has its own
// column), the wheel position otherwise. An unknown tonic gives an empty text.
std::string key_in_notation(std::string_view tonic, bool minor, KeyNotation notation);

// The text a tag's key field holds: "Am" / "F#" in standard notation (the form
// ID3's TKEY uses), the wheel position otherwise.
std::string key_tag_text(std::string_view tonic, bool minor, KeyNotation notation);

}  // namespace theory
