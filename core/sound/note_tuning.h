#pragma once

#include "core/music/pitch.h"
#include "core/sound/effects.h"

#include <optional>
#include <span>

namespace sound {

using theory::equal_tempered_hz;

// How far the fundamental of a rendered note lies from expected_hz, in cents, read from the
// held part after the attack. Nothing when the note holds no steady tone within about a
// semitone of expected_hz: silence, noise, a drum, a note too short to tell.
std::optional<double> measure_pitch_cents(std::span<const float> note, int fs, double expected_hz);

// The note played faster (cents > 0) or slower, so its pitch moves by cents and its length
// by the same ratio; band-limited, so nothing folds back. Shifts beyond a semitone either way
// throw std::invalid_argument.
Buffer shift_pitch(std::span<const float> note, double cents);

// A soundfont's samples carry the tuning of the instrument they were recorded from (a
// piano's stretched octaves, a sample a few cents off). This moves a note that measurably
// misses its equal-tempered key onto it and returns the shift applied in cents: 0 when the
// note is within half a cent, has no clear pitch, or is more than half a semitone away (then
// it is not meant to sound at that key, as in effect and drum sounds).
double tune_to_equal_temperament(Buffer& note, int fs, int midi);

}  // namespace sound
