#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cli {

class TagError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TagValues {
    std::string key;  // already in the chosen notation
    long bpm = 0;
};

using TagFields = std::vector<std::pair<std::string, std::string>>;

// The fields the file's format keeps key and tempo in, by its name's extension,
// with the values they would get: ID3v2 TKEY/TBPM (mp3, wav, aiff), Vorbis
// comments KEY/BPM (flac, ogg, opus), MP4 tmpo and the iTunes free-form
// initialkey (m4a, mp4). Throws TagError for a format without such fields.
TagFields tag_fields_for(const std::string& path, const TagValues& values);

struct TagWriteOptions {
    bool keep_modification_time = true;
    // Called once the copy is complete, just before the check that the file did not
    // change meanwhile (for tests that change it there).
    std::function<void()> before_replace = nullptr;
};

// Writes the fields into a copy beside the file and renames the copy over it, so
// the file is either the old one or the new one, whole. Every write of the copy is
// checked and synced (a full disk gives "failed: <reason>"), every tag but the key
// and tempo must read back as before, and the copy keeps the original's owner,
// group, permission bits, extended attributes (ACLs) and, unless told otherwise,
// its access and modification times. Links are followed to the file they name. A
// file that is read-only, another user's, hard-linked, changed meanwhile, or holds
// tags that would not survive is left alone. Throws TagError; the original's bytes
// are then untouched and no copy is left behind.
TagFields write_tags_safely(const std::string& path, const TagValues& values,
                            const TagWriteOptions& options = {});

}  // namespace cli
