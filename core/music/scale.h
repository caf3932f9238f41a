#pragma once

#include "pitch.h"

#include <string>

namespace theory {

enum class Mode { Major, NaturalMinor };

struct DegreeTriad {
    std::string quality;  // "major", "minor", "diminished", "augmented"
    Pitch root;           // spelled within the scale (may be E#, B#, F## …), octave unset
};

// The triad on degree 1–7 of the scale on `tonic`. Throws TheoryError for a
// degree outside 1–7.
DegreeTriad scale_degree_triad(const Pitch& tonic, Mode mode, int degree);

}  // namespace theory
