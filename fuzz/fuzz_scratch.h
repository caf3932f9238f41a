#pragma once

// What the file-reading fuzz targets share: the bytes of one input written to a scratch
// file of this process (the readers take paths), and a loud stop when a reader breaks a
// promise, so libFuzzer keeps the input that did it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz_support {

// Writes the input to the process's one scratch file, named on the first call from TMPDIR
// (or /tmp), `stem`, the process id and `extension`; nothing when it cannot be written.
inline const std::string* write_scratch(const std::uint8_t* data, std::size_t size,
                                        const char* stem, const char* extension = "")
{
    static const std::string path = [&] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/" + stem + std::to_string(::getpid()) +
               extension;
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return nullptr;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return &path;
}

[[noreturn]] inline void broken(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace fuzz_support
