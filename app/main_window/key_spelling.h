#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tonvale {

// A key as the analysis reports it: a tonic pitch class and a mode.
struct KeyOfSong {
    int tonic = 0;  // 0 = C … 11 = B
    bool minor = false;
};

// Reads "A#" / "Bb" and "Major" / "Minor" (any case); nothing for other text.
std::optional<KeyOfSong> key_from_names(std::string_view tonic, std::string_view mode);

// True when the key is written with flats: F, Bb, Eb, Ab, Db major and their relative minors.
bool key_uses_flats(const KeyOfSong& key);

// A pitch class written with a sharp or a flat, never a double accidental.
std::string pitch_class_name(int pitch_class, bool flats);

// "Bb Minor", "F# Major": the tonic spelled the way its own key is written.
std::string key_display_name(const KeyOfSong& key);

// The key `semitones` higher (or lower), same mode.
KeyOfSong transposed_key(const KeyOfSong& key, int semitones);

// A chord name moved by `semitones` and its root (and slash bass) spelled with flats or
// sharps: "C#m" +0 with flats gives "Dbm", "G/B" +1 with flats "Ab/C". Text whose start is
// no note letter is returned unchanged, so a name the user typed is never lost.
std::string respell_chord_name(std::string_view name, int semitones, bool flats);

// The spelling a chord name shows when no key is known: flats when it is written with one.
bool name_prefers_flats(std::string_view name);

}  // namespace tonvale
