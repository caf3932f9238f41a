#pragma once

#include <QString>

#include <stdexcept>

namespace tonvale {

class TempDirError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user folder inside the system temp folder that every temporary MIDI
// file goes into. Created owner-only on first use; refused (TempDirError) when
// the path is a link, not a folder, not ours, or open to other users, so
// another local user cannot plant or read our files.
QString private_temp_dir();

// The same check for an explicit base folder (tests use their own).
QString private_temp_dir_in(const QString& base);

// Path of `file_name` inside the private temp folder.
QString private_temp_path(const QString& file_name);

}  // namespace tonvale
