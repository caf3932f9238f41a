#pragma once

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
};

// Writes the fields into a copy beside the file and renames the copy over it, so
// the file is either the old one or the new one, whole. Links are followed to the
// file they name; the copy gets the original's permission bits, owner (where
// allowed) and, unless told otherwise, its access and modification times. A file
// without write permission, with other hard links or that TagLib cannot read is
// left alone. Throws TagError; the original's bytes are then untouched and no
// copy is left behind.
TagFields write_tags_safely(const std::string& path, const TagValues& values,
                            const TagWriteOptions& options = {});

}  // namespace cli
