/*
 * Maps MIDI numbers, spelled note names and chord symbols onto the names of the visible keys,
 * asking the caller's is_key predicate which names exist. Without the theory facility only sharp
 * names built from theory::KEYS are tried; with it, parse_pitch, pitch_from_midi and
 * parse_chord_symbol allow other spellings and a nearest-key search. Exceptions from the facility
 * are caught and become an empty result instead of escaping.
 */
#include "app/piano/note_mapping.h"

#include "core/midi/theory.h"

#include <algorithm>
#include <exception>

namespace piano {

namespace {

// Rounds toward minus infinity, unlike plain division: -1 gives -1, -12 gives -1 and -13 gives -2.
int floor_div12(int n) { return n >= 0 ? n / 12 : -((-n + 11) / 12); }

std::string pitch_class_name(int midi_number)
{
    // This is the remainder kept in 0 to 11, e.g. -1 - (-1 * 12) = 11, so negative numbers still
    // index KEYS.
    return std::string(
        theory::KEYS[static_cast<size_t>(midi_number - floor_div12(midi_number) * 12)]);
}

// The key for a sounding pitch, moved one octave inward when it lies just outside the range.
std::optional<std::string> key_for_sounding_pitch(int midi_number, const KeyRange& range,
                                                  const IsKey& is_key)
{
    int m = midi_number;
    // Moves at most one octave; a pitch further out is still tested after that single move.
    if (m < range.lowest_midi())
        m += 12;
    else if (m > range.highest_midi())
        m -= 12;
    std::string name = note_name_for_midi(m);
    if (is_key(name))
        return name;
    return std::nullopt;
}

}  // namespace

std::string note_name_for_midi(int midi_number)
{
    // MIDI 0 gives octave -1 and MIDI -1 gives pitch class 11 in octave -2.
    return pitch_class_name(midi_number) + std::to_string(floor_div12(midi_number) - 1);
}

std::optional<std::string> midi_note_to_key_name(int midi_number, const KeyRange& range,
                                                 const IsKey& is_key, bool has_theory)
{
    const std::string name = note_name_for_midi(midi_number);
    if (is_key(name))
        return name;

    if (has_theory) {
        try {
            // If the facility cannot parse the name just built, the catch below returns none.
            const int base = theory::parse_pitch(name).midi();
            // At each distance the upward candidate is tried before the downward one, so a tie
            // picks the higher key; clamping to 0..127 makes the edge note be retried near the
            // ends.
            for (int delta = 1; delta <= 23; ++delta) {
                for (int sign : {+1, -1}) {
                    const int m = std::clamp(base + sign * delta, 0, 127);
                    std::string candidate = theory::pitch_from_midi(m).name_with_octave();
                    if (is_key(candidate))
                        return candidate;
                }
            }
        } catch (const std::exception&) {
        }
        // With the facility present, the octave scan below is never used.
        return std::nullopt;
    }

    const std::string pc = pitch_class_name(midi_number);
    // Scans from the lowest visible octave, e.g. MIDI 30 with start_octave 3 tries its pitch class
    // in octave 3 first.
    for (int i = 0; i < range.num_octaves; ++i) {
        std::string candidate = pc + std::to_string(range.start_octave + i);
        if (is_key(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> key_name_for(const std::string& name, const IsKey& is_key,
                                        bool has_theory)
{
    if (is_key(name))
        return name;
    if (!has_theory)
        return std::nullopt;
    try {
        const theory::Pitch pitch = theory::parse_pitch(name);
        // A name without an octave has no single sounding pitch, so nothing is returned.
        if (!pitch.octave)
            return std::nullopt;
        // Respelling through the MIDI number gives the sharp name note_name_for_midi builds for
        // that pitch.
        std::string sharp = note_name_for_midi(pitch.midi());
        if (is_key(sharp))
            return sharp;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<std::string> fit_notes_to_keyboard(const std::vector<std::string>& names,
                                               int prefer_oct, const KeyRange& range,
                                               const IsKey& is_key, bool has_theory)
{
    std::vector<std::string> fitted;
    if (names.empty() || !has_theory)
        return fitted;

    // The two loops clamp prefer_oct into start_octave..top; e.g. start 3 with 4 octaves gives top
    // 6, and a preference of 8 becomes 6.
    const int top = range.start_octave + range.num_octaves - 1;
    int octave = prefer_oct;
    while (octave > top)
        --octave;
    while (octave < range.start_octave)
        ++octave;

    for (const std::string& name : names) {
        theory::Pitch pitch;
        try {
            pitch = theory::parse_pitch(name);
        } catch (const std::exception&) {
            // Names the facility cannot parse are skipped, so the result may be shorter than the
            // input.
            continue;
        }
        pitch.set_octave(octave);
        std::string placed = pitch.name_with_octave();
        if (is_key(placed)) {
            fitted.push_back(std::move(placed));
            continue;
        }
        // Names whose pitch has no key even after the inward move are dropped.
        if (auto key = key_for_sounding_pitch(pitch.midi(), range, is_key))
            fitted.push_back(std::move(*key));
    }
    return fitted;
}

std::vector<std::string> derive_pitches_from_chord_name(const std::string& chord_name,
                                                        int default_oct, bool has_theory)
{
    std::vector<std::string> names;
    if (!has_theory)
        return names;
    try {
        for (const theory::Pitch& pitch : theory::parse_chord_symbol(chord_name))
            names.push_back(pitch.with_octave(default_oct).name_with_octave());
    } catch (const std::exception&) {
        // A failure part-way also drops the pitches already collected, so a partly parsed chord
        // yields nothing.
        names.clear();
    }
    return names;
}

}  // namespace piano
