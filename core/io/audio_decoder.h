#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace analysis {

// 22050 Hz keeps everything up to 11 kHz: all the harmonics that matter for pitch and
// the bright attacks (hi-hats, plucks) that mark onsets, at half the work of 44.1 kHz.
inline constexpr int ANALYSIS_RATE = 22050;
inline constexpr double DEFAULT_MAX_SECONDS = 90.0;

// Streams outside these are refused before decoding: a header claiming 1 Hz would
// make the resampler produce gigabytes from a small file.
inline constexpr int MIN_SOURCE_RATE = 4000;
inline constexpr int MAX_SOURCE_RATE = 768000;
inline constexpr int MAX_SOURCE_CHANNELS = 64;

// A read that has found no audio for this many bytes gives up: zeros, a damaged tail
// or a container's padding past the music would otherwise be parsed to their end,
// gigabytes of them. Room enough for a large cover picture in front of the audio.
inline constexpr std::size_t MAX_BYTES_WITHOUT_AUDIO = 16u << 20;

struct MonoAudio {
    std::vector<float> samples;
    int rate = 0;
    std::size_t nonfinite = 0;  // NaN or infinite source samples, decoded as silence
};

// Asked while a decode runs; true stops it soon (Ctrl-C in a scan). Must be safe to
// call from any thread.
using DecodeStopCheck = bool (*)();

// Process-wide: every later decode polls check, nullptr polls nothing.
void set_decode_stop_check(DecodeStopCheck check);

// Decodes any regular file FFmpeg reads, mixes it to one channel and resamples it to
// target_rate in the same pass. Decoding stops once max_seconds of output exist, so
// the rest of a long file is never read and memory stays at the output (4 bytes per
// output sample, 8 MB for 90 s) plus the decoder's per-block buffers. The path is always
// a local file name, never an FFmpeg protocol ("pipe:0", "Intro: take 1.mp3"), and the
// file cannot make FFmpeg open any other file or URL. FFmpeg is loaded on the first
// call, so that commands that decode nothing never pay for it. Throws DecodeError
// naming what failed, std::invalid_argument for a rate or a length that is not positive.
MonoAudio load_audio_mono(const std::string& path, int target_rate = ANALYSIS_RATE,
                          double max_seconds = DEFAULT_MAX_SECONDS);

}  // namespace analysis
