/*
 * Computes the root-mean-square level of a span of samples, and throws NoPitchedContentError when
 * that level is below a fixed silence threshold.
 */
#include "core/analysis/loudness.h"

#include "core/io/errors.h"

#include <cmath>

namespace analysis {

double rms_level(std::span<const float> samples)
{
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (float x : samples)
        sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

void require_audible(std::span<const float> samples)
{
    constexpr double SILENCE_RMS = 1e-4;
    // Negating the comparison also rejects a NaN level, because any comparison with NaN is false.
    if (!(rms_level(samples) >= SILENCE_RMS))
        throw NoPitchedContentError("the recording has no pitched content: it is silent");
}

}  // namespace analysis
