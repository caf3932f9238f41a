/*
 * Turns note and key names into pitch classes (0 to 11) and back, choosing sharp or flat
 * spellings. leading_note reads an upper-case letter and any run of '#' and 'b' into a wrapped
 * pitch class and the number of characters used. key_from_names and respell_chord_name build on
 * it. key_uses_flats picks the spelling from the relative major, and pitch_class_name looks it up
 * in one of the two tables. Transposing adds semitones to a pitch class and wraps, so any int
 * works, negatives included.
 */
#include "key_spelling.h"

#include <array>
#include <cctype>

namespace tonvale {

namespace {

constexpr std::array<const char*, 12> SHARP_NAMES = {"C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B"};
constexpr std::array<const char*, 12> FLAT_NAMES = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};

// Wraps any int into 0..11, negatives included: -1 gives ((-1 % 12) + 12) % 12 = 11, and 25 gives
// 1.
int wrap(int pitch_class) { return ((pitch_class % 12) + 12) % 12; }

std::optional<int> letter_class(char letter)
{
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    case 'B': return 11;
    default: return std::nullopt;
    }
}

// A note name at the start of `text`: its pitch class and how many characters it takes.
// Only an upper-case letter counts, so a word such as "hello" is no note.
std::optional<std::pair<int, std::size_t>> leading_note(std::string_view text)
{
    if (text.empty() || !std::isupper(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    const auto base = letter_class(text[0]);
    if (!base)
        return std::nullopt;
    int pc = *base;
    std::size_t used = 1;
    // Accidentals stack and wrap: "Bbb" reads 11 - 1 - 1 = 9, and "B#" wraps 12 to 0. Only a
    // lower-case 'b' counts, so "BB" is a B followed by other text.
    while (used < text.size() && (text[used] == '#' || text[used] == 'b')) {
        pc += text[used] == '#' ? 1 : -1;
        ++used;
    }
    return std::pair{wrap(pc), used};
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<KeyOfSong> key_from_names(std::string_view tonic, std::string_view mode)
{
    const auto note = leading_note(tonic);
    // The whole tonic must be the note: "C#m" uses 2 of its 3 characters and is refused.
    if (!note || note->second != tonic.size())
        return std::nullopt;
    if (equals_ignoring_case(mode, "major"))
        return KeyOfSong{note->first, false};
    if (equals_ignoring_case(mode, "minor"))
        return KeyOfSong{note->first, true};
    return std::nullopt;
}

bool key_uses_flats(const KeyOfSong& key)
{
    // Judged by the relative major; F# major (six sharps) is preferred over Gb.
    const int major = key.minor ? wrap(key.tonic + 3) : key.tonic;
    switch (major) {
    case 5:
    case 10:
    case 3:
    case 8:
    case 1: return true;
    default: return false;
    }
}

std::string pitch_class_name(int pitch_class, bool flats)
{
    const int pc = wrap(pitch_class);
    return flats ? FLAT_NAMES[static_cast<std::size_t>(pc)]
                 : SHARP_NAMES[static_cast<std::size_t>(pc)];
}

std::string key_display_name(const KeyOfSong& key)
{
    return pitch_class_name(key.tonic, key_uses_flats(key)) + (key.minor ? " Minor" : " Major");
}

KeyOfSong transposed_key(const KeyOfSong& key, int semitones)
{
    return KeyOfSong{wrap(key.tonic + semitones), key.minor};
}

std::string respell_chord_name(std::string_view name, int semitones, bool flats)
{
    const auto root = leading_note(name);
    if (!root)
        return std::string(name);
    // The root moves and the rest is kept: "Bbm7" moved +2 with sharps gives 10 + 2 = 12, which
    // wraps to "C", and then "m7", so "Cm7".
    std::string out = pitch_class_name(root->first + semitones, flats);
    std::string_view rest = name.substr(root->second);
    // A slash bass is the last '/' followed by a note name and nothing else ("C6/9/E").
    const auto slash = rest.rfind('/');
    if (slash != std::string_view::npos) {
        const std::string_view bass_text = rest.substr(slash + 1);
        const auto bass = leading_note(bass_text);
        // The bass must fill the whole text after the slash. In "C6/9" the text "9" is no note, so
        // the rest is kept whole and only the root moves.
        if (bass && bass->second == bass_text.size()) {
            // The rest up to and including the slash is kept before the renamed bass: "G/B" moved
            // +1 with flats gives "Ab" + "/" + "C".
            out.append(rest.substr(0, slash + 1));
            out.append(pitch_class_name(bass->first + semitones, flats));
            return out;
        }
    }
    out.append(rest);
    return out;
}

bool name_prefers_flats(std::string_view name)
{
    // "Bb7" prefers flats, while "B" alone or a lower-case "bb" does not.
    return name.size() > 1 && std::isupper(static_cast<unsigned char>(name[0])) && name[1] == 'b';
}

}  // namespace tonvale
