#pragma once

#include "core/io/audio_decoder.h"

#include <filesystem>
#include <string>

// The boundary between the analysis library and the decoder module, the one place
// that links FFmpeg. The module is loaded on the first decode.
namespace analysis::decoder_module {

inline constexpr const char* FILE_NAME = "libtonvale_decoder.so";
// Versioned so that a stale module from another build is refused, not misused.
inline constexpr const char* ENTRY_NAME = "tonvale_decode_mono_v5";

enum Status : int {
    OK = 0,
    DECODE_FAILED = 1,
    INVALID_ARGUMENT = 2,
    OTHER_FAILURE = 3,
    STOPPED = 4
};

// Decodes path into audio; on failure returns a Status other than OK and leaves the
// reason in error. Exceptions do not cross the boundary.
using Entry = int (*)(const char* path, int rate, double max_seconds, DecodeStopCheck stop,
                      MonoAudio* audio, std::string* error);

// The one place the module of a program at executable is loaded from: the build
// folder for a program that runs where it was built, else the library folder fixed
// relative to the program when it was installed. No other folder is searched, so a
// module planted elsewhere is never loaded.
std::filesystem::path module_path(const std::filesystem::path& executable);

// Empty when the module at path may be loaded: a regular file that neither it nor
// its folder can be changed by users other than its owner, root or the running
// user; otherwise why not.
std::string module_trust_problem(const std::filesystem::path& path);

}  // namespace analysis::decoder_module
