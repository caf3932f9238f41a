#pragma once

#include "theory/analysis/audio_decoder.h"

#include <string>

// The boundary between the analysis library and the decoder module, which alone
// links FFmpeg and is loaded on the first decode, so that commands that decode
// nothing never pay for loading FFmpeg's libraries.
namespace analysis::decoder_module {

inline constexpr const char* FILE_NAME = "libtonvale_decoder.so";
// Versioned so that a stale module from another build is refused, not misused.
inline constexpr const char* ENTRY_NAME = "tonvale_decode_mono_v2";

enum Status : int { OK = 0, DECODE_FAILED = 1, INVALID_ARGUMENT = 2, OTHER_FAILURE = 3 };

// Decodes path into audio (mono at rate, at most max_seconds); on failure
// returns a Status other than OK and leaves the reason in error.
using Entry = int (*)(const char* path, int rate, double max_seconds, MonoAudio* audio, std::string* error);

}  // namespace analysis::decoder_module
