#pragma once

#include <span>

namespace analysis {

// Root-mean-square level of the samples (0 for none).
double rms_level(std::span<const float> samples);

// Throws NoPitchedContentError when the samples are silent: below −80 dBFS RMS
// only dither and noise are left, and any key or tempo read from them is noise.
void require_audible(std::span<const float> samples);

}  // namespace analysis
