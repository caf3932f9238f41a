#pragma once

#include "core/io/audio_decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The light decoder's path from a format's decoded frames to the analysis's mono
// samples: mixing, resampling, and for a file analysed alone, stretches of the file
// decoded on several threads at once and joined sample for sample.
namespace analysis::frames {

// Interleaved float frames from a file, read block by block.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // What the header says; not to be trusted, 0 when it says nothing.
    virtual double claimed_frames() const = 0;
    // Up to `frames` frames into out; 0 at the end. Throws
    // decoder_module::UnsupportedFormat when the stream is damaged: FFmpeg then
    // judges it, skipping a bad packet and reading on.
    virtual std::size_t read(float* out, std::size_t frames) = 0;
    // open_at starts at multiples of this many frames; 0 where it cannot start.
    virtual std::uint64_t seek_grain() const { return 0; }
    // A second reader of the same stream from frame `at` on, giving there what this
    // one gives reading from the start. Runs on another thread while this one reads,
    // so it shares nothing with this reader that changes.
    virtual std::unique_ptr<FrameSource> open_at(std::uint64_t) const { return nullptr; }
    // Whether open_at costs little next to decoding a few seconds: then a file is cut
    // into more stretches than there are threads, which share the work more evenly.
    virtual bool starts_cheaply() const { return true; }
};

// Where a file is cut for decoding on several threads: stretch i runs from
// seams[i] to seams[i + 1] in source frames (the last to the end of the stream),
// and each reader after the first starts `lead` frames early so that its resampler
// has settled by its stretch. All of them fall on frames that map to whole output
// samples.
struct Stretches {
    std::vector<std::uint64_t> seams;  // seams[0] is 0
    std::uint64_t lead = 0;
};

// The stretches for `threads` threads, or nothing where one thread is better: a
// short file, a format that cannot start midway.
std::optional<Stretches> plan_stretches(const FrameSource& source, int target_rate,
                                        double max_seconds, int threads);

// All of source as mono at target_rate, at most max_seconds of it, on up to
// `threads` threads. Throws DecodeError, or UnsupportedFormat for a stream this
// path leaves to FFmpeg.
MonoAudio decode_to_mono(const std::string& path, FrameSource& source, int target_rate,
                         double max_seconds, int threads);

}  // namespace analysis::frames
