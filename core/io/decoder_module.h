#pragma once

#include "core/io/audio_decoder.h"

#include <stdexcept>
#include <string>

// The boundary between the analysis library and the decoder modules. The FFmpeg
// module alone links FFmpeg; the light one reads the common formats (WAV, AIFF,
// FLAC, Ogg, MP3, AAC in MP4) with libsndfile, libmpg123 and FAAD2. Both are loaded on the first
// decode that needs them, so that commands that decode nothing never pay for loading either.
namespace analysis::decoder_module {

inline constexpr const char* FILE_NAME = "libtonvale_decoder.so";
inline constexpr const char* LIGHT_FILE_NAME = "libtonvale_light_decoder.so";
// Versioned so that a stale module from another build is refused, not misused.
inline constexpr const char* ENTRY_NAME = "tonvale_decode_mono_v4";

enum Status : int {
    OK = 0,
    DECODE_FAILED = 1,
    INVALID_ARGUMENT = 2,
    OTHER_FAILURE = 3,
    NOT_MINE = 4
};

// Decodes path into audio (mono at rate, at most max_seconds, as hints suggest); on
// failure
// returns a Status other than OK and leaves the reason in error. NOT_MINE means
// the module does not read this file and another should try.
using Entry = int (*)(const char* path, int rate, double max_seconds, const DecodeHints* hints,
                      MonoAudio* audio, std::string* error);

// Thrown inside a module for a file it leaves to another.
class UnsupportedFormat : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each module's decoder behind the entry point. Throws DecodeError,
// std::invalid_argument or UnsupportedFormat.
MonoAudio decode(const std::string& path, int rate, double max_seconds,
                 const DecodeHints& hints = {});

}  // namespace analysis::decoder_module
