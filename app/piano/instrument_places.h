#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace piano {

// An instrument that is a folder of WAV files.
struct FolderInstrument {
    std::string name;
    std::filesystem::path dir;
    friend bool operator==(const FolderInstrument&, const FolderInstrument&) = default;
};

// The instrument folders of the sample roots, searched in the order given; within a root in
// the order the file system lists them. A name found again in a later root is left out:
// the first place wins. Roots that do not exist add nothing.
std::vector<FolderInstrument>
find_folder_instruments(const std::vector<std::filesystem::path>& sample_roots);

}  // namespace piano
