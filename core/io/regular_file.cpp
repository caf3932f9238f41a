/*
 * Refuses any path that is not a regular file within a size cap, then opens it read-only or reads
 * it whole. stat_problem judges the type and size from a stat record. open_regular_file applies it
 * twice: to stat of the path before the open, and to fstat of the open descriptor after it.
 * read_regular_file opens through open_regular_file, then counts the bytes it actually reads
 * against the same cap. FileDescriptor owns the descriptor and closes it, and every refusal goes
 * through refuse, which throws FileAccessError naming the path and the reason.
 */
#include "core/io/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace theory {
namespace {

std::string kind_problem(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    // Directories are tested first; a non-regular type that matches none of these tests is called
    // "a special file".
    const char* kind = S_ISDIR(mode)    ? "a directory"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

std::string stat_problem(const struct stat& st, std::uintmax_t max_bytes)
{
    std::string kind = kind_problem(st.st_mode);
    if (!kind.empty())
        return kind;
    // With the default NO_SIZE_LIMIT this comparison is never true, so only the type is checked.
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        return "it is larger than the limit of " + std::to_string(max_bytes) + " bytes";
    return {};
}

[[noreturn]] void refuse(const std::string& path, const std::string& why)
{
    throw FileAccessError("cannot read '" + path + "': " + why);
}

}  // namespace

std::string regular_file_problem(const std::string& path, std::uintmax_t max_bytes)
{
    struct stat st {};
    // A failing stat, such as on a missing path, gives the system's text for errno as the reason.
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    return stat_problem(st, max_bytes);
}

bool is_regular_file_path(const std::string& path) { return regular_file_problem(path).empty(); }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // The guard matters: on self-assignment, release would hand back the descriptor just closed
    // and keep it.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::release() noexcept
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

FileDescriptor open_regular_file(const std::string& path, std::uintmax_t max_bytes)
{
    // Checking first keeps devices from seeing an open at all; O_NONBLOCK covers the
    // race where a FIFO replaces the file after the check.
    std::string why = regular_file_problem(path, max_bytes);
    if (!why.empty())
        refuse(path, why);
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        refuse(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        refuse(path, std::strerror(errno));
    why = stat_problem(st, max_bytes);
    if (!why.empty())
        refuse(path, why);
    // The flag is cleared only after both checks pass, so later reads block normally; if F_GETFL
    // fails the flag is left as it is.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::vector<std::uint8_t> read_regular_file(const std::string& path, std::uintmax_t max_bytes)
{
    FileDescriptor fd = open_regular_file(path, max_bytes);
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t BLOCK = 64 * 1024;
    for (;;) {
        const std::size_t old = bytes.size();
        // The vector grows by one block before each read and is trimmed to the bytes actually
        // read.
        bytes.resize(old + BLOCK);
        const ssize_t got = ::read(fd.get(), bytes.data() + old, BLOCK);
        if (got < 0) {
            if (errno == EINTR) {
                // An interrupted read drops the unused block and tries again.
                bytes.resize(old);
                continue;
            }
            refuse(path, std::strerror(errno));
        }
        bytes.resize(old + static_cast<std::size_t>(got));
        if (got == 0)
            break;
        // Checked after every block, so a file that grew after fstat is still caught, for example
        // a cap of 100 and a single read of 101 bytes is refused.
        if (bytes.size() > max_bytes)
            refuse(path, "it is larger than the limit of " + std::to_string(max_bytes) + " bytes");
    }
    // The last growth left a block of spare capacity; this gives it back.
    bytes.shrink_to_fit();
    return bytes;
}

}  // namespace theory
