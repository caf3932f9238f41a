// Feeds arbitrary bytes to both audio readers as a file: FFmpeg's (analysis) and
// libsndfile's (instrument samples, render input). Whatever they return must be
// finite, within the length asked for, and at a rate they accept.
#include "core/io/decode_mono.h"
#include "core/io/errors.h"
#include "core/sound/wav_io.h"

#include "fuzz/fuzz_scratch.h"

#include <cmath>
#include <cstdint>
#include <string>

using fuzz_support::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string* scratch =
        fuzz_support::write_scratch(data, size, "tonvale_fuzz_decoder_", ".wav");
    if (!scratch)
        return 0;
    const std::string& path = *scratch;

    constexpr double SECONDS = 2.0;
    try {
        const auto audio = analysis::decode_mono(path, 8000, SECONDS);
        if (audio.samples.empty() || audio.samples.size() > static_cast<size_t>(SECONDS * 8000))
            broken("decoded length outside 1..limit");
        for (float v : audio.samples)
            if (!std::isfinite(v))
                broken("decoder returned a non-finite sample");
    } catch (const analysis::DecodeError&) {
    }

    try {
        const auto file = sound::read_mono_audio_file(path, sound::ReadLimits{SECONDS});
        if (file.sample_rate < sound::MIN_FILE_RATE || file.sample_rate > sound::MAX_FILE_RATE)
            broken("sample rate outside the accepted range");
        if (file.samples.empty() ||
            file.samples.size() > static_cast<size_t>(SECONDS * file.sample_rate))
            broken("sample length outside 1..limit");
        for (float v : file.samples)
            if (!std::isfinite(v))
                broken("sample reader returned a non-finite sample");
    } catch (const sound::AudioFileError&) {
    }
    return 0;
}
