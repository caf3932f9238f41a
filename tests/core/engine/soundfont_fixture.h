#pragma once

#include <string>
#include <vector>

namespace enginetest {

struct FixturePreset {
    std::string name;
    int bank = 0;
    int program = 0;
};

// Writes a small soundfont: one looped sine sample whose root key A4 sounds at 440 Hz, one
// instrument playing it over the whole keyboard, and the given presets all using that
// instrument. release_timecents sets the release of the volume envelope (0 = one second);
// fine_tune_cents detunes every note, as a sample recorded off pitch would.
void write_sine_soundfont(const std::string& path, const std::vector<FixturePreset>& presets,
                          int release_timecents = -12000, int fine_tune_cents = 0);

// The frequency of the strongest partial within a semitone of near_hz, from a Hann-windowed
// spectrum searched to a hundredth of a cent.
double measure_pitch(const std::vector<float>& x, int sample_rate, double near_hz);

// How far hz lies from reference_hz, in cents.
double cents_between(double hz, double reference_hz);

}  // namespace enginetest
