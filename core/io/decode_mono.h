#pragma once

#include "core/io/audio_decoder.h"

#include <string>

namespace analysis {

// The decoder module's work behind load_audio_mono, in the one library that links
// FFmpeg: what load_audio_mono promises, polling stop (when given) while it reads.
// A stop throws DecodeStopped. Callers outside the module use load_audio_mono.
MonoAudio decode_mono(const std::string& path, int rate, double max_seconds,
                      DecodeStopCheck stop = nullptr);

}  // namespace analysis
