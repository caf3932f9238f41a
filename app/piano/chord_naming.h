#pragma once

#include "core/music/pitch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Naming a chord from its pitch classes with the piano's own interval rules, for clips whose
// notes the music-theory facility cannot name. Qt-free and stateless.
namespace piano {

// Finds the root of the given pitches; may throw, which selects the smallest-pitch-class root.
using RootFinder = std::function<theory::Pitch(const std::vector<theory::Pitch>&)>;

// The root the music-theory facility finds for a chord of these pitches.
theory::Pitch facility_root(const std::vector<theory::Pitch>& pitches);

// The chord name ("C", "Am7", "Cø7", "C(no5)add9", …), the root followed by the pitch names
// when no triad or suspension fits ("C C G"), or none for an empty list.
std::optional<std::string> infer_chord_name_from_pitches(const std::vector<theory::Pitch>& pitches,
                                                         const RootFinder& find_root);
std::optional<std::string> infer_chord_name_from_pitches(const std::vector<theory::Pitch>& pitches);

}  // namespace piano
