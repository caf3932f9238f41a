// Feeds arbitrary bytes to the MP4 reader. It either lists a track or refuses with
// Unsupported; what it lists must lie inside the file and within the caps.
#include "core/io/mp4_demux.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace mp4 = analysis::mp4;
    const mp4::MemorySource file(std::span(data, size));
    if (!mp4::looks_like_mp4(file))
        return 0;
    try {
        const mp4::AudioTrack track = mp4::read_audio_track(file, 2.0);
        if (track.samples.empty() || track.channels < 1 || track.channels > 2 ||
            track.sample_rate <= 0 || track.decoder_config.empty())
            broken("an incomplete track");
        // Two seconds at the highest rate, the priming and the decoder's overlap.
        if (track.samples.size() > 2 * 96000 / 1024 + track.priming / 1024 + 4)
            broken("more frames than asked for");
        for (const mp4::Sample& s : track.samples)
            if (s.size == 0 || s.size > mp4::MAX_SAMPLE_BYTES || s.offset > size ||
                s.size > size - s.offset)
                broken("a frame outside the file");
    } catch (const mp4::Unsupported&) {
    }
    return 0;
}
