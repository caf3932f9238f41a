/*
 * Builds the triad on a scale degree by spelling root, third and fifth as intervals above the
 * tonic, then names the quality from their semitone distances.
 */
#include "scale.h"

#include "errors.h"

#include <array>

namespace theory {

namespace {

constexpr std::array<std::string_view, 7> MAJOR_STEPS = {"P1", "M2", "M3", "P4", "P5", "M6", "M7"};
constexpr std::array<std::string_view, 7> MINOR_STEPS = {"P1", "M2", "m3", "P4", "P5", "m6", "m7"};

// One letter per degree, so the scale on A# holds B#, C## and the like.
Pitch scale_tone(const Pitch& tonic, Mode mode, int degree)
{
    const auto& steps = mode == Mode::Major ? MAJOR_STEPS : MINOR_STEPS;
    Pitch base = tonic;
    base.octave.reset();
    // Degrees past 7 wrap: the fifth of degree 6 is degree 10, index 2; octaves are dropped since
    // only pitch classes are compared.
    Pitch tone = transpose(base, steps[static_cast<size_t>((degree - 1) % 7)]);
    tone.octave.reset();
    return tone;
}

std::string triad_quality(int third, int fifth)
{
    if (third == 4 && fifth == 7)
        return "major";
    if (third == 3 && fifth == 7)
        return "minor";
    if (third == 3 && fifth == 6)
        return "diminished";
    if (third == 4 && fifth == 8)
        return "augmented";
    return "other";
}

}  // namespace

DegreeTriad scale_degree_triad(const Pitch& tonic, Mode mode, int degree)
{
    if (degree < 1 || degree > 7)
        throw TheoryError("scale degree must be 1 to 7, not " + std::to_string(degree));
    const Pitch root = scale_tone(tonic, mode, degree);
    const Pitch third = scale_tone(tonic, mode, degree + 2);
    const Pitch fifth = scale_tone(tonic, mode, degree + 4);
    // Distances folded to 0–11: degree 7 of C major gives B, D, F, so 3 and 6, diminished.
    const int t = ((third.pitch_class() - root.pitch_class()) % 12 + 12) % 12;
    const int f = ((fifth.pitch_class() - root.pitch_class()) % 12 + 12) % 12;
    return {triad_quality(t, f), root};
}

}  // namespace theory
