// Feeds arbitrary bytes as a file to the light decoder (libsndfile, libmpg123, our
// MP4 reader with FAAD2, and libsoxr behind our own probe, mixer and resampler loop). It either
// decodes, refuses with a DecodeError, or leaves the file to FFmpeg; what it returns must be
// finite, within the length asked for and at the rate asked for.
#include "theory/analysis/decoder_module.h"
#include "theory/analysis/errors.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& scratch_path()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/tonvale_fuzz_light_decoder_" +
               std::to_string(::getpid());
    }();
    return path;
}

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = scratch_path();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // Long enough for a long file to be decoded in two halves on two threads.
    constexpr double SECONDS = 6.0;
    constexpr int RATE = 8000;
    try {
        const auto audio = analysis::decoder_module::decode(path, RATE, SECONDS, {.threads = 2});
        if (audio.rate != RATE)
            broken("decoded at another rate");
        if (audio.samples.empty() || audio.samples.size() > static_cast<size_t>(SECONDS * RATE))
            broken("decoded length outside 1..limit");
        for (float v : audio.samples)
            if (!std::isfinite(v))
                broken("decoder returned a non-finite sample");
    } catch (const analysis::DecodeError&) {
    } catch (const analysis::decoder_module::UnsupportedFormat&) {
    }
    return 0;
}
