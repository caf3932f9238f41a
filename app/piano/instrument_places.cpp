/*
 * Lists instrument folders: each subfolder of each sample root in turn, keeping only the first
 * folder of each name, and skipping a root that cannot be opened.
 */
#include "app/piano/instrument_places.h"

#include <set>
#include <system_error>

namespace piano {

std::vector<FolderInstrument>
find_folder_instruments(const std::vector<std::filesystem::path>& sample_roots)
{
    std::vector<FolderInstrument> found;
    std::set<std::string> names;
    for (const auto& root : sample_roots) {
        std::error_code ec;
        std::filesystem::directory_iterator it(root, ec);
        if (ec)
            continue;
        // A listing that fails half-way keeps what it read so far.
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            // An entry whose type cannot be read counts as not a folder.
            if (!it->is_directory(type_ec))
                continue;
            std::string name = it->path().filename().string();
            // insert fails for a name already seen, so a later root's folder of that name is left
            // out.
            if (names.insert(name).second)
                found.push_back({std::move(name), it->path()});
        }
    }
    return found;
}

}  // namespace piano
