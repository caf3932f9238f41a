#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// True for the file name extensions of the audio formats the decoder reads,
// in any letter case.
bool is_audio_file_name(const std::filesystem::path& path);

using ScanErrorReport = std::function<void(const std::string& message)>;

// The files to analyse, in the order of the arguments. A folder stands for the
// audio files below it, searched recursively and sorted by path so that every run
// lists a library the same way; links to folders are not followed, so a loop of
// links cannot make the walk endless. Any other argument is taken as it is given
// (a missing file then fails when it is read). A folder that cannot be read is
// reported and skipped.
std::vector<std::string> collect_audio_files(const std::vector<std::string>& arguments,
                                             const ScanErrorReport& report);

}  // namespace cli
