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

// What the caller knows that makes one decoder the better choice.
struct DecodeHints {
    // Threads the decode may use: more than one when a single file is being
    // analysed and the other cores would wait idle.
    int threads = 1;
    // One of many files: FFmpeg, loaded once for all of them, decodes AAC several
    // times faster than the light decoder, whose gain is only the quick start.
    bool many_files = false;
};

struct MonoAudio {
    std::vector<float> samples;
    int rate = 0;
    std::size_t nonfinite = 0;  // NaN or infinite source samples, decoded as silence
};

// Decodes any regular file FFmpeg reads, mixes it to one channel and resamples it to
// target_rate in the same pass. Decoding stops once max_seconds of output exist, so
// the rest of a long file is never read and memory stays at the output (4 bytes per
// output sample, 8 MB for 90 s) plus the decoder's per-block buffers. The path is always
// a local file name, never an FFmpeg protocol ("pipe:0", "Intro: take 1.mp3"), and the
// file cannot make FFmpeg open any other file or URL. Throws DecodeError naming what
// failed, std::invalid_argument for a rate or a length that is not positive.
MonoAudio load_audio_mono(const std::string& path, int target_rate = ANALYSIS_RATE,
                          double max_seconds = DEFAULT_MAX_SECONDS, const DecodeHints& hints = {});

// Which decoder reads a file. Automatic is what load_audio_mono does: the light
// decoder (libsndfile: WAV, AIFF, FLAC, Ogg and the like, up to two channels) when
// it reads the file, which spares a short run loading FFmpeg; FFmpeg for the rest.
// The other two exist to compare the decoders.
enum class DecoderChoice { Automatic, LightOnly, FfmpegOnly };

MonoAudio load_audio_mono_with(DecoderChoice choice, const std::string& path,
                               int target_rate = ANALYSIS_RATE,
                               double max_seconds = DEFAULT_MAX_SECONDS,
                               const DecodeHints& hints = {});

}  // namespace analysis
