#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace theory {

// A file the program refuses to read: missing, unreadable, not a regular file
// (a FIFO, device, socket or directory would hang or never end), or too large.
class FileAccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uintmax_t NO_SIZE_LIMIT = std::numeric_limits<std::uintmax_t>::max();

// Empty when path names a regular file (after following links) of at most max_bytes;
// otherwise the reason, e.g. "it is a FIFO, not a regular file". Never blocks.
std::string regular_file_problem(const std::string& path, std::uintmax_t max_bytes = NO_SIZE_LIMIT);

bool is_regular_file_path(const std::string& path);

// An open read-only descriptor, closed when the object goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    int release() noexcept;

private:
    int fd_;
};

// Opens path for reading only when it is a regular file of at most max_bytes. The
// type is checked before the open and again on the open descriptor, and the open
// itself never waits (a FIFO swapped in between is still refused). Throws
// FileAccessError: "cannot read '<path>': <reason>".
FileDescriptor open_regular_file(const std::string& path, std::uintmax_t max_bytes = NO_SIZE_LIMIT);

// The whole content of a regular file of at most max_bytes, read in bounded blocks (a
// file that grows past max_bytes while it is read is refused too). Throws FileAccessError.
std::vector<std::uint8_t> read_regular_file(const std::string& path, std::uintmax_t max_bytes);

}  // namespace theory
