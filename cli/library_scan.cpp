/*
 * Turns command-line arguments into a list of audio files to analyse. A folder is walked
 * recursively and yields only files whose extension, lower-cased, is in the list below; any other
 * argument passes through untouched. In each folder the audio files come first, sorted, then each
 * subfolder in sorted order, so the result never depends on directory listing order. Read errors
 * go to the caller's report callback and the walk carries on.
 */
#include "library_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace cli {

namespace fs = std::filesystem;

namespace {

// Compared with the lower-cased extension, so entries must stay lower case with their leading dot.
constexpr std::array<std::string_view, 13> AUDIO_EXTENSIONS = {
    ".mp3", ".wav",  ".flac", ".m4a",  ".mp4", ".aac", ".ogg",
    ".oga", ".opus", ".aif",  ".aiff", ".wma", ".wv"};

std::string lower(std::string text)
{
    // Goes through unsigned char, since std::tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void walk(const fs::path& folder, std::vector<std::string>& found, const ScanErrorReport& report)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        report("cannot read folder '" + folder.string() + "': " + ec.message());
        return;
    }
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    // increment(ec) reports errors instead of throwing; an error ends this folder's listing, but
    // what was gathered before it is still used.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // is_symlink looks at the link itself while is_regular_file follows it, so a link to an
        // audio file is kept.
        if (entry.is_symlink(type_ec)) {
            // A link to a file is fine; a link to a folder may lead back up the tree.
            if (entry.is_regular_file(type_ec) && is_audio_file_name(entry.path()))
                files.push_back(entry.path());
        } else if (entry.is_directory(type_ec)) {
            // Any directory is descended into whatever its name; an entry whose type cannot be
            // read sets type_ec and is skipped without a report.
            folders.push_back(entry.path());
        } else if (entry.is_regular_file(type_ec) && is_audio_file_name(entry.path())) {
            files.push_back(entry.path());
        }
    }
    if (ec)
        report("cannot read folder '" + folder.string() + "': " + ec.message());
    // Files first, then each subfolder: an album's tracks stay together.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& file : files)
        found.push_back(file.string());
    for (const fs::path& sub : folders)
        walk(sub, found, report);
}

}  // namespace

bool is_audio_file_name(const fs::path& path)
{
    const std::string extension = lower(path.extension().string());
    return std::find(AUDIO_EXTENSIONS.begin(), AUDIO_EXTENSIONS.end(), extension) !=
           AUDIO_EXTENSIONS.end();
}

std::vector<std::string> collect_audio_files(const std::vector<std::string>& arguments,
                                             const ScanErrorReport& report)
{
    std::vector<std::string> found;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        // is_directory follows links, so a link to a folder given as an argument is walked; a
        // missing path yields false and is passed on as a file.
        if (fs::is_directory(argument, ec))
            walk(argument, found, report);
        else
            found.push_back(argument);
    }
    return found;
}

}  // namespace cli
