#pragma once

#include <stdexcept>
#include <string>

namespace cli {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a command may not put its output file at path, or empty. Nothing there, or a
// regular file the user may write, is fine; a link, device, FIFO, socket or folder is
// never replaced (as root a rename would put a plain file where /dev/null was), nor
// is a read-only file.
std::string output_target_problem(const std::string& path);

// Writes text to path through a temporary file beside it (written, checked and synced)
// and a rename, so path holds the old content or the new, whole. An existing file's
// permissions are kept. Throws OutputError with the reason; nothing is left behind.
void write_text_replacing(const std::string& path, const std::string& text);

}  // namespace cli
