#pragma once

#include <array>

namespace piano {

inline constexpr int WHITE_KEY_W = 50;
inline constexpr int WHITE_KEY_H = 200;
inline constexpr int WHITE_GAP = 1;
inline constexpr int BLACK_KEY_W = 30;
inline constexpr int BLACK_KEY_H = 120;
// Left edges of C#, D#, F#, G#, A# within an octave, in white-key pitches.
inline constexpr std::array<double, 5> BLACK_OFFSETS = {0.65, 1.8, 3.65, 4.75, 5.85};

inline constexpr std::array<const char*, 7> WHITE_NAMES = {"C", "D", "E", "F", "G", "A", "B"};
inline constexpr std::array<const char*, 5> BLACK_NAMES = {"C#", "D#", "F#", "G#", "A#"};

}  // namespace piano
