#pragma once

#include "core/analysis/tempo.h"

#include <array>
#include <cstddef>
#include <vector>

namespace analysis {

// Beat times in seconds, ascending: the pulse of `bpm` laid over the onset
// envelope by dynamic programming, so that each beat sits on a strong onset
// while the spacing stays close to the tempo (an empty list for a silent envelope).
std::vector<double> track_beats(const OnsetEnvelope& envelope, double bpm);

struct BarGrid {
    int beats_per_bar = 4;
    // Index of the first beat of every full bar; beats before the first one
    // belong to a pickup bar.
    std::vector<std::size_t> downbeats;
};

// Meter and bar lines from how much the harmony changes at each beat
// (`change[i]` for the step into beat i): chords mostly change on the first
// beat of a bar. Four beats to the bar unless three shows the clearer pattern.
BarGrid place_bars(const std::vector<float>& change);

}  // namespace analysis
