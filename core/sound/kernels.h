#pragma once

// In-place building blocks of the effect functions and the render chain. Temporary memory
// comes from per-thread scratch that is reused, so a render allocates only its result.

#include "core/sound/effects.h"

#include <span>
#include <string>

namespace sound::kernels {

float peak_abs(std::span<const float> x);

void soft_clip(std::span<float> x, double drive);
void compressor(std::span<float> x, double threshold_db, double ratio, double makeup_db,
                double release_ms, int fs);
void make_delay(std::span<float> x, int fs, const std::string& tempo_label, double feedback,
                double mix);

// max(1, trunc(delay_ms * fs / 1000)).
int delay_samples(double delay_ms, int fs);
// y = comb or allpass of x; y has x's length and does not overlap it.
void comb(std::span<const float> x, std::span<float> y, int d, double feedback);
void allpass(std::span<const float> x, std::span<float> y, int d, double g);
void schroeder_reverb(std::span<float> x, int fs, double mix);

void chorus(std::span<float> x, int fs, double depth_ms, double rate_hz, double mix);
void tremolo(std::span<float> x, int fs, double rate_hz, double depth);
void normalize(std::span<float> x, double peak);
void apply_fade(std::span<float> x, int fs, double in_ms, double out_ms);
void kill_dc_and_dither(std::span<float> x, double dither_amp);

// The chain's last three steps: tanh(saturation * x), normalised to peak, mean removed and
// dithered.
void finish(std::span<float> x, double saturation, double peak, double dither_amp);

}  // namespace sound::kernels
