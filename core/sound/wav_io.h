#pragma once

#include "core/sound/effects.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace sound {

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rates and channel counts outside these are refused before any sample is read: a header
// claiming 1 Hz or thousands of channels is a damaged or hostile file, not a recording.
inline constexpr int MIN_FILE_RATE = 4000;
inline constexpr int MAX_FILE_RATE = 768000;
inline constexpr int MAX_FILE_CHANNELS = 64;

// How much of a file is kept. Reading stops at whichever bound comes first, so memory never
// follows the length a header claims: at most max_samples mono floats, plus one block.
struct ReadLimits {
    double max_seconds = 0.0;
    std::size_t max_samples = std::numeric_limits<std::size_t>::max();
};

// Instrument samples: 30 s is longer than any piano note's decay.
inline constexpr ReadLimits SAMPLE_READ_LIMITS{30.0};
// `tonvale-cli render` input. A render with every effect on peaks at about 60 bytes per
// sample (the input, the working buffer, and the reverb, chorus and compressor scratch),
// so 4.8 million samples (100 s at 48 kHz, 10 minutes at 8 kHz) keep it under 300 MB.
inline constexpr ReadLimits RENDER_READ_LIMITS{600.0, 4'800'000};

struct MonoFile {
    Buffer samples;  // the mean of the file's channels
    int sample_rate = 0;
    int channels = 0;
    std::size_t nonfinite = 0;  // NaN or infinite input samples, read as 0
    bool truncated = false;     // the file goes on past the limits
};

// Reads a regular sound file through libsndfile in bounded blocks, mixing it to mono as
// it goes. Throws AudioFileError ("cannot read <path>: <why>") for a file that is not a
// regular file, that libsndfile cannot read, whose rate or channel count is out of range,
// or that holds no samples at all.
MonoFile read_mono_audio_file(const std::string& path, const ReadLimits& limits);

struct AudioData {
    Buffer interleaved;  // frames x channels, 32-bit float
    int channels = 0;
    int sample_rate = 0;
};

// Reads a sound file as interleaved 32-bit float frames, at most max_seconds of it, with
// the same checks as read_mono_audio_file; non-finite samples become 0.
AudioData read_audio_file(const std::string& path, double max_seconds = 600.0);

// Writes a mono 32-bit float WAV file; throws AudioFileError on failure.
void write_wav_float(const std::string& path, std::span<const float> mono, int sample_rate);

// The same, through a temporary file in the target's folder that then replaces path in one
// step: a failure (a full disk) leaves any old file at path as it was, and no temporary
// file behind. The new file gets the old one's permissions, else the usual ones.
void write_wav_float_replacing(const std::string& path, std::span<const float> mono,
                               int sample_rate);

}  // namespace sound
