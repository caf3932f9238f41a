#pragma once

#include "core/io/audio_decoder.h"
#include "core/io/errors.h"

#include <sstream>
#include <string>
#include <vector>

namespace analysis_test {

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The decoder's message for a file it refuses, or "" when it decodes.
inline std::string decode_error_of(const std::string& path)
{
    try {
        analysis::load_audio_mono(path);
    } catch (const analysis::DecodeError& e) {
        return e.what();
    }
    return "";
}

}  // namespace analysis_test
