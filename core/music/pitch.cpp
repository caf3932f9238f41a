/*
 * Converts between spelled pitches, text and MIDI numbers, and moves pitches by semitones or by
 * named intervals. Arithmetic treats a pitch without octave as octave 4, and the transposing and
 * respelling results pass through settle_octave, which drops octave 4 again when the input had
 * none. Where a spelling cannot be kept, the sharp spelling that pitch_from_midi_unchecked derives
 * from the MIDI number is used.
 */
#include "pitch.h"

#include "errors.h"
#include "text_util.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace theory {

namespace {

using text::FLAT_SIGN;
using text::SHARP_SIGN;
using text::trim;

// Semitones of each natural letter above C, indexed by Letter.
constexpr int LETTER_PC[7] = {0, 2, 4, 5, 7, 9, 11};

// Division rounding toward negative infinity, where C++ truncates toward zero: floor_div(-1, 7) is
// -1, not 0. Octaves of low pitches and letters moved downward depend on it.
int floor_div(int a, int b)
{
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int mod12(int v) { return ((v % 12) + 12) % 12; }

[[noreturn]] void fail_pitch(std::string_view text, std::string_view why)
{
    throw PitchParseError("not a pitch name: \"" + std::string(text) + "\" (" + std::string(why) +
                          ")");
}

int letter_index(char c)
{
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'C': return 0;
    case 'D': return 1;
    case 'E': return 2;
    case 'F': return 3;
    case 'G': return 4;
    case 'A': return 5;
    case 'B': return 6;
    default: return -1;
    }
}

// No range check here. 61: pitch class 1, letter C, accidental 1, octave 5 - 1, so C#4; -1 gives
// B-2.
Pitch pitch_from_midi_unchecked(int midi_number)
{
    const int pc = mod12(midi_number);
    Pitch p;
    static constexpr Letter SHARP_LETTER[12] = {Letter::C, Letter::C, Letter::D, Letter::D,
                                                Letter::E, Letter::F, Letter::F, Letter::G,
                                                Letter::G, Letter::A, Letter::A, Letter::B};
    p.letter = SHARP_LETTER[pc];
    // The table picks the letter at or just below the pitch class, so the accidental is 0 or 1.
    p.accidental = pc - LETTER_PC[static_cast<int>(p.letter)];
    p.octave = floor_div(midi_number, 12) - 1;
    return p;
}

// A pitch that came without an octave sounds in octave 4; its result stays
// without one as long as octave 4 still gives the right sound.
Pitch settle_octave(Pitch p, bool had_octave)
{
    // Only octave 4 is dropped: B without octave plus one semitone is C5 and keeps its octave.
    if (!had_octave && p.octave == 4)
        p.octave.reset();
    return p;
}

Pitch natural_or_sharp(int midi_number, bool had_octave)
{
    return settle_octave(pitch_from_midi_unchecked(midi_number), had_octave);
}

}  // namespace

int Pitch::midi() const
{
    // Accidentals may cross octave lines: Cb4 is 59, B#4 is 72.
    return (octave.value_or(4) + 1) * 12 + LETTER_PC[static_cast<int>(letter)] + accidental;
}

// mod12 folds accidentals across C: Cb gives 11, B# gives 0.
int Pitch::pitch_class() const { return mod12(LETTER_PC[static_cast<int>(letter)] + accidental); }

std::string Pitch::name() const
{
    std::string s(1, "CDEFGAB"[static_cast<int>(letter)]);
    if (accidental > 0)
        s.append(static_cast<size_t>(accidental), '#');
    else if (accidental < 0)
        s.append(static_cast<size_t>(-accidental), 'b');
    return s;
}

std::string Pitch::name_with_octave() const { return name() + std::to_string(octave.value_or(4)); }

Pitch Pitch::with_octave(int new_octave) const
{
    Pitch p = *this;
    p.octave = new_octave;
    return p;
}

Pitch parse_pitch(std::string_view text)
{
    const std::string_view s = trim(text);
    if (s.empty())
        fail_pitch(text, "empty text");
    const int li = letter_index(s.front());
    if (li < 0)
        fail_pitch(text, "it must start with a note letter A to G");

    Pitch p;
    p.letter = static_cast<Letter>(li);
    size_t i = 1;
    int sharps = 0;
    int flats = 0;
    while (i < s.size()) {
        const std::string_view rest = s.substr(i);
        // Only lowercase b is a flat; the letter is read first, so "bb" is B flat.
        if (rest.front() == '#') {
            ++sharps;
            ++i;
        } else if (rest.front() == 'b') {
            ++flats;
            ++i;
        } else if (rest.starts_with(SHARP_SIGN)) {
            ++sharps;
            i += SHARP_SIGN.size();
        } else if (rest.starts_with(FLAT_SIGN)) {
            ++flats;
            i += FLAT_SIGN.size();
        } else {
            break;
        }
    }
    // Counted first and checked afterwards, so ASCII and Unicode signs may mix, as in C#♯.
    if (sharps > 0 && flats > 0)
        fail_pitch(text, "it mixes sharps and flats");
    if (sharps > 2 || flats > 2)
        fail_pitch(text, "at most two sharps or two flats");
    p.accidental = sharps - flats;

    if (i < s.size()) {
        const std::string_view oct = s.substr(i);
        int value = 0;
        const char* first = oct.data();
        const char* last = oct.data() + oct.size();
        const bool negative = oct.front() == '-';
        if (negative)
            ++first;
        // Rejects a bare '-' and a second sign such as "--4", which from_chars would read as -4
        // once the first '-' is skipped.
        if (first == last || !std::isdigit(static_cast<unsigned char>(*first)))
            fail_pitch(text, "unexpected \"" + std::string(oct) + "\" after the note name");
        auto [end, ec] = std::from_chars(first, last, value);
        // end != last rejects trailing text such as "4x".
        if (ec != std::errc() || end != last)
            fail_pitch(text, "unexpected \"" + std::string(oct) + "\" after the note name");
        if (negative)
            value = -value;
        if (value < -1 || value > 9)
            fail_pitch(text, "octave must lie between -1 and 9");
        p.octave = value;
        // Octaves -1 and 9 are only partly inside MIDI: Cb-1 and G#9 name no MIDI note.
        if (p.midi() < 0 || p.midi() > 127)
            fail_pitch(text, "it lies outside MIDI notes 0 to 127, C-1 to G9");
    }
    return p;
}

// Each semitone multiplies by 2^(1/12) from A4 = MIDI 69: 81 gives 880 Hz.
double equal_tempered_hz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

Pitch pitch_from_midi(int midi_number)
{
    if (midi_number < 0 || midi_number > 127)
        throw PitchParseError("MIDI number out of range 0-127: " + std::to_string(midi_number));
    return pitch_from_midi_unchecked(midi_number);
}

Pitch transpose(const Pitch& pitch, int semitones)
{
    // Whole octaves, including 0, keep letter and accidental and shift only the octave: Db4 + 12
    // is Db5, and Db + 0 stays without octave.
    if (semitones % 12 == 0) {
        Pitch p = pitch;
        p.octave = pitch.octave.value_or(4) + semitones / 12;
        return settle_octave(p, pitch.octave.has_value());
    }
    // Other amounts respell: Eb4 + 2 becomes F4, Db4 + 1 becomes D4.
    return natural_or_sharp(pitch.midi() + semitones, pitch.octave.has_value());
}

namespace {

struct Interval {
    int steps = 0;  // letter steps, may exceed 7 for compound intervals
    int semitones = 0;
};

[[noreturn]] void fail_interval(std::string_view name, std::string_view why)
{
    throw TheoryError("unknown interval \"" + std::string(name) + "\" (" + std::string(why) + ")");
}

Interval parse_interval(std::string_view name, bool& down)
{
    std::string_view s = trim(name);
    down = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        down = s.front() == '-';
        s.remove_prefix(1);
    }
    size_t q = 0;
    while (q < s.size() && std::isalpha(static_cast<unsigned char>(s[q])))
        ++q;
    const std::string_view quality = s.substr(0, q);
    const std::string_view digits = s.substr(q);
    int number = 0;
    if (quality.empty() || digits.empty())
        fail_interval(name, "expected a quality such as P, M, m, A or d followed by a number");
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || number < 1 || number > 22)
        fail_interval(name, "the number must be 1 to 22");

    // Steps count letters above the lower note; base is the major or perfect size plus 12 per
    // octave: M10 has steps 9, simple 2, base 4 + 12 = 16.
    const int steps = number - 1;
    const int simple = steps % 7;
    static constexpr int MAJOR_OR_PERFECT[7] = {0, 2, 4, 5, 7, 9, 11};
    const bool perfect_kind = simple == 0 || simple == 3 || simple == 4;
    int base = MAJOR_OR_PERFECT[simple] + 12 * (steps / 7);

    int shift = 0;
    if (quality == "P") {
        if (!perfect_kind)
            fail_interval(name, "only unisons, fourths, fifths and octaves are perfect");
    } else if (quality == "M" || quality == "m") {
        if (perfect_kind)
            fail_interval(name, "unisons, fourths, fifths and octaves are not major or minor");
        // Quality letters match case-sensitively: M is major, m minor.
        shift = quality == "M" ? 0 : -1;
    } else if (quality.find_first_not_of('A') == std::string_view::npos && quality.size() <= 2) {
        shift = static_cast<int>(quality.size());
    } else if (quality.find_first_not_of('d') == std::string_view::npos && quality.size() <= 2) {
        // A major-or-minor kind loses one more, since diminished lies below minor: d5 is 7 - 1 =
        // 6, d7 is 11 - 1 - 1 = 9.
        shift = -static_cast<int>(quality.size()) - (perfect_kind ? 0 : 1);
    } else {
        fail_interval(name, "the quality must be P, M, m, A or d");
    }
    return {steps, base + shift};
}

}  // namespace

Pitch transpose(const Pitch& pitch, std::string_view interval)
{
    bool down = false;
    const Interval iv = parse_interval(interval, down);
    const int dir = down ? -1 : 1;

    const int start_letter = static_cast<int>(pitch.letter);
    const int octave = pitch.octave.value_or(4);
    // Letters counted from C of octave 0, so moving by steps and splitting with floor_div gives
    // letter and octave: M3 above A4 is 33 + 2 = 35, octave 5, letter C.
    const int letter_abs = octave * 7 + start_letter + dir * iv.steps;
    const int new_octave = floor_div(letter_abs, 7);
    const int new_letter = letter_abs - new_octave * 7;
    const int target = pitch.midi() + dir * iv.semitones;
    const int natural = (new_octave + 1) * 12 + LETTER_PC[new_letter];
    // How far the sounding target lies from the natural of that letter: 73 - 72 = 1 gives C#5.
    const int accidental = target - natural;

    if (accidental < -2 || accidental > 2)
        return natural_or_sharp(target, pitch.octave.has_value());
    Pitch p;
    p.letter = static_cast<Letter>(new_letter);
    p.accidental = accidental;
    p.octave = new_octave;
    return settle_octave(p, pitch.octave.has_value());
}

Pitch respell_simplest(const Pitch& pitch)
{
    // Awkward means a double accidental or one of E#, B#, Fb, Cb.
    const bool awkward =
        pitch.accidental < -1 || pitch.accidental > 1 ||
        (pitch.accidental == 1 && (pitch.letter == Letter::E || pitch.letter == Letter::B)) ||
        (pitch.accidental == -1 && (pitch.letter == Letter::F || pitch.letter == Letter::C));
    if (!awkward)
        return pitch;
    const int m = pitch.midi();
    Pitch p = pitch_from_midi_unchecked(m);
    // A flat spelling stays a flat when the pitch needs an accidental at all.
    if (p.accidental != 0 && pitch.accidental < 0) {
        // The sharp result lies on C, D, F, G or A, so the next letter stays in the same octave:
        // Cbb4 (58) gives A#3, then Bb3.
        p.letter = static_cast<Letter>((static_cast<int>(p.letter) + 1) % 7);
        p.accidental = -1;
    }
    // Octave 4 alone is dropped again, so Cb without octave comes back as B3, since it sounds at
    // 59.
    return settle_octave(p, pitch.octave.has_value());
}

}  // namespace theory
