#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// A small reader for the one kind of MP4 (ISO base media) file the light decoder
// plays: a single AAC-LC audio track, not fragmented, not encrypted. It reads only
// the box tree and the sample tables; the audio itself stays in the file. Every
// size, offset and count in the file is checked against the file and against caps,
// so a hostile file is refused with a reason and never read out of bounds.
namespace analysis::mp4 {

// The file is MP4 but not one this reader takes (another codec, several audio
// tracks, fragments, encryption, a damaged or truncated table): FFmpeg judges it.
class Unsupported : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Random access to the file's bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly n bytes from offset at into out; false when they are not all there.
    virtual bool read(std::uint64_t at, void* out, std::size_t n) const = 0;
};

// Bytes held in memory (tests, the fuzzer).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t at, void* out, std::size_t n) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// Where one coded frame lies in the file.
struct Sample {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// What the decoder needs of the audio track.
struct AudioTrack {
    std::vector<std::uint8_t> decoder_config;  // the AudioSpecificConfig, for the decoder
    int object_type = 0;                       // 2: AAC-LC
    int sample_rate = 0;                       // from the decoder config
    int channels = 0;                          // 1 or 2
    // Decoded frames to drop at the start: the encoder's priming, as the edit list says.
    std::uint64_t priming = 0;
    // From the first, in order; only as many as cover the length asked for.
    std::vector<Sample> samples;
};

// The largest coded frame taken: AAC's limit is 768 bytes a channel.
inline constexpr std::uint32_t MAX_SAMPLE_BYTES = 1u << 16;
// The movie box is read whole; a larger one is refused. Its tables for a day of
// AAC at 48 kHz take 16 MiB, those of a song some tens of kilobytes.
inline constexpr std::uint64_t MAX_MOVIE_BYTES = 16u << 20;

// Whether the file starts like an MP4: a box type such files begin with.
bool looks_like_mp4(const ByteSource& file);

// The first audio track, with the samples that cover max_seconds after the priming.
// Throws Unsupported with the reason.
AudioTrack read_audio_track(const ByteSource& file, double max_seconds);

}  // namespace analysis::mp4
