// Feeds arbitrary bytes as a file to the light decoder (libsndfile, libmpg123, our
// MP4 reader with FAAD2, and libsoxr behind our own probe, mixer and resampler loop). It either
// decodes, refuses with a DecodeError, or leaves the file to FFmpeg; what it returns must be
// finite, within the length asked for and at the rate asked for.
#include "core/io/decoder_module.h"
#include "core/io/errors.h"

#include "fuzz/fuzz_scratch.h"

#include <cmath>
#include <cstdint>
#include <string>

using fuzz_support::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string* scratch =
        fuzz_support::write_scratch(data, size, "tonvale_fuzz_light_decoder_");
    if (!scratch)
        return 0;
    const std::string& path = *scratch;

    // Long enough for a long file to be cut into stretches decoded on two threads.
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
