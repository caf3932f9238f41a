#pragma once

#include <string>
#include <vector>

namespace analysis {

// 22050 Hz keeps everything up to 11 kHz: all the harmonics that matter for pitch and
// the bright attacks (hi-hats, plucks) that mark onsets, at half the work of 44.1 kHz.
inline constexpr int ANALYSIS_RATE = 22050;
inline constexpr double DEFAULT_MAX_SECONDS = 90.0;

struct MonoAudio {
    std::vector<float> samples;
    int rate = 0;
};

// Decodes any file FFmpeg reads, mixes it to one channel and resamples it to
// target_rate in the same pass. Decoding stops once max_seconds of output exist, so
// the rest of a long file is never read. Throws DecodeError naming what failed,
// std::invalid_argument for a rate or a length that is not positive.
MonoAudio load_audio_mono(const std::string& path, int target_rate = ANALYSIS_RATE,
                          double max_seconds = DEFAULT_MAX_SECONDS);

}  // namespace analysis
