/*
 * Checks whether a path may receive a command's output, then replaces it atomically. The text goes
 * into a hidden temporary in the same folder, which takes the old file's mode or the umask
 * default, is synced, and is renamed over the path. The target is checked before the temporary is
 * made and again just before the rename. Any failure removes the temporary and throws OutputError.
 */
#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cli {

namespace fs = std::filesystem;

std::string output_target_problem(const std::string& path)
{
    struct stat st {};
    // lstat, so a link itself is seen and refused rather than its target.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "" : "cannot inspect it: " + std::string(std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link; give the file it names instead";
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file (a device, FIFO or socket)";
    // Root may write anything; the owner's write bit still says "leave this alone".
    if ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0)
        return "it is read-only";
    return {};
}

void write_text_replacing(const std::string& path, const std::string& text)
{
    const auto refuse = [&](const std::string& why) {
        return OutputError("cannot write " + path + ": " + why);
    };
    if (const std::string problem = output_target_problem(path); !problem.empty())
        throw refuse(problem);
    const fs::path target(path);
    // The temporary shares the target's folder so the rename stays within one file system.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp fills in the XXXXXX and creates the file with mode 0600, hence the fchmod below.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw refuse(std::strerror(errno));
    std::string failure;
    struct stat old {};
    // umask can only be read by setting it, so it is put back at once; a mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
    if (::fchmod(fd, mode) != 0)
        failure = std::strerror(errno);
    for (size_t done = 0; failure.empty() && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n < 0 ? std::strerror(errno) : "short write";
        else
            done += static_cast<size_t>(n);
    }
    // Synced before the rename, so the name never points at contents not yet on disk.
    if (failure.empty() && ::fsync(fd) != 0)
        failure = std::strerror(errno);
    if (::close(fd) != 0 && failure.empty())
        failure = std::strerror(errno);
    // Checked again: something may have been put at the path meanwhile.
    if (failure.empty())
        failure = output_target_problem(path);
    if (failure.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
        failure = std::strerror(errno);
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        throw refuse(failure);
    }
}

}  // namespace cli
