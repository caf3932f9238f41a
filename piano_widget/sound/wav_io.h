#pragma once

#include "piano_widget/sound/effects.h"

#include <stdexcept>
#include <string>

namespace sound {

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AudioData {
    Buffer interleaved;  // frames x channels, 32-bit float
    int channels = 0;
    int sample_rate = 0;
};

// Reads a sound file through libsndfile as 32-bit float frames. Throws AudioFileError with
// libsndfile's message when the file cannot be read.
AudioData read_audio_file(const std::string& path);

// Writes a mono 32-bit float WAV file; throws AudioFileError on failure.
void write_wav_float(const std::string& path, std::span<const float> mono, int sample_rate);

}  // namespace sound
