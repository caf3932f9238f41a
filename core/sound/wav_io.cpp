/*
 * Reads sound files through libsndfile into mono or interleaved float buffers, and writes mono
 * float WAV files. Both readers first call open_checked, which opens a regular file by descriptor
 * and refuses a bad sample rate or channel count before any sample is read. They then call
 * read_blocks, which pulls fixed-size blocks up to a frame cap from frame_cap and reports whether
 * the file went on past it. Each reader passes a lambda that turns a block into its own output: a
 * mean of the channels, or the channels as they are. The replacing writer writes to a temporary
 * file beside the target and renames it over the target.
 */
#include "core/sound/wav_io.h"

#include "core/io/regular_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sound {

namespace {
struct SndfileCloser {
    // Lets a unique_ptr close the file on every exit path, throws included.
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The block buffer holds BLOCK_FRAMES × channels floats, so at most 4096 × 64 with
// MAX_FILE_CHANNELS.
constexpr sf_count_t BLOCK_FRAMES = 4096;

[[noreturn]] void refuse(const std::string& path, const std::string& why)
{
    throw AudioFileError("cannot read " + path + ": " + why);
}

struct OpenFile {
    SndfilePtr file;
    SF_INFO info{};
};

OpenFile open_checked(const std::string& path)
{
    theory::FileDescriptor fd;
    // Rethrown as AudioFileError so callers of the readers catch a single type.
    try {
        fd = theory::open_regular_file(path);
    } catch (const theory::FileAccessError& e) {
        throw AudioFileError(e.what());
    }
    OpenFile f;
    // The descriptor is released only after a successful open, so on failure it still belongs to
    // fd.
    f.file.reset(sf_open_fd(fd.get(), SFM_READ, &f.info, SF_TRUE));
    if (!f.file)
        refuse(path, sf_strerror(nullptr));
    fd.release();  // libsndfile closes it now
    // Zero and negative values are refused first, so the range checks and the later size_t casts
    // never see them.
    if (f.info.channels <= 0 || f.info.samplerate <= 0)
        refuse(path, "unsupported audio format");
    if (f.info.samplerate < MIN_FILE_RATE || f.info.samplerate > MAX_FILE_RATE)
        refuse(path, "sample rate " + std::to_string(f.info.samplerate) + " Hz is outside " +
                         std::to_string(MIN_FILE_RATE) + "-" + std::to_string(MAX_FILE_RATE) +
                         " Hz");
    if (f.info.channels > MAX_FILE_CHANNELS)
        refuse(path, std::to_string(f.info.channels) + " channels are more than " +
                         std::to_string(MAX_FILE_CHANNELS));
    return f;
}

std::size_t frame_cap(const SF_INFO& info, double max_seconds, std::size_t max_samples)
{
    // A negative max_seconds counts as 0; 30 s at 48000 Hz gives 1,440,000 frames.
    const double by_time = std::max(0.0, max_seconds) * info.samplerate;
    const double cap = std::min(by_time, static_cast<double>(max_samples));
    // The 1e15 ceiling keeps the conversion to size_t in range even when the product is huge or
    // infinite.
    return static_cast<std::size_t>(std::min(cap, 1e15));
}

// Reads blocks of at most BLOCK_FRAMES into block, handing each to take(frames); stops at
// cap frames. Returns true when the file held more than cap frames.
template <typename Take>
bool read_blocks(SNDFILE* file, const std::string& path, int channels, std::size_t cap,
                 std::vector<float>& block, Take take)
{
    block.resize(static_cast<std::size_t>(BLOCK_FRAMES) * static_cast<std::size_t>(channels));
    std::size_t done = 0;
    for (;;) {
        // Frames still allowed, at most one block; with a cap of 10000 the reads ask 4096, 4096,
        // 1808, then 0.
        const auto want =
            static_cast<sf_count_t>(std::min<std::size_t>(BLOCK_FRAMES, cap - std::min(cap, done)));
        // One frame past the cap tells a file that ends there from one that goes on.
        const sf_count_t ask = want > 0 ? want : 1;
        const sf_count_t got = sf_readf_float(file, block.data(), ask);
        if (got < 0 || sf_error(file) != SF_ERR_NO_ERROR) {
            if (done > 0)
                return false;  // a damaged tail: keep what was read
            refuse(path, sf_strerror(file));
        }
        if (got == 0)
            return false;
        // The probe frame read past the cap is never passed to take.
        if (want == 0)
            return true;
        take(static_cast<std::size_t>(got));
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace

MonoFile read_mono_audio_file(const std::string& path, const ReadLimits& limits)
{
    OpenFile f = open_checked(path);
    const auto channels = static_cast<std::size_t>(f.info.channels);
    const std::size_t cap = frame_cap(f.info, limits.max_seconds, limits.max_samples);
    MonoFile out;
    out.sample_rate = f.info.samplerate;
    out.channels = f.info.channels;
    // The header's length is only a hint, and never more than the cap.
    if (f.info.frames > 0)
        out.samples.reserve(std::min(cap, static_cast<std::size_t>(f.info.frames)));
    std::vector<float> block;
    out.truncated =
        read_blocks(f.file.get(), path, f.info.channels, cap, block, [&](std::size_t frames) {
            // Channels are summed in double, skipping non-finite values, then divided by the
            // channel count; a stereo frame (0.5, NaN) gives 0.25 and counts one non-finite
            // sample.
            for (std::size_t i = 0; i < frames; ++i) {
                double sum = 0.0;
                for (std::size_t c = 0; c < channels; ++c) {
                    const float v = block[i * channels + c];
                    if (std::isfinite(v))
                        sum += v;
                    else
                        ++out.nonfinite;
                }
                out.samples.push_back(
                    channels == 1 ? static_cast<float>(sum)
                                  : static_cast<float>(sum / static_cast<double>(channels)));
            }
        });
    // A cap of zero frames also ends here, since the probe frame is never kept.
    if (out.samples.empty())
        refuse(path, "the file holds no audio samples");
    return out;
}

AudioData read_audio_file(const std::string& path, double max_seconds)
{
    OpenFile f = open_checked(path);
    const auto channels = static_cast<std::size_t>(f.info.channels);
    const std::size_t cap = frame_cap(f.info, max_seconds, std::numeric_limits<std::size_t>::max());
    AudioData data;
    data.channels = f.info.channels;
    data.sample_rate = f.info.samplerate;
    std::vector<float> block;
    // The truncation flag is ignored, so a file longer than max_seconds is cut without notice.
    read_blocks(f.file.get(), path, f.info.channels, cap, block, [&](std::size_t frames) {
        for (std::size_t i = 0; i < frames * channels; ++i)
            data.interleaved.push_back(std::isfinite(block[i]) ? block[i] : 0.0f);
    });
    if (data.interleaved.empty())
        refuse(path, "the file holds no audio samples");
    return data;
}

void write_wav_float(const std::string& path, std::span<const float> mono, int sample_rate)
{
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        throw AudioFileError("cannot write " + path + ": " + sf_strerror(nullptr));
    const sf_count_t n = static_cast<sf_count_t>(mono.size());
    // A short write counts as a failure.
    if (sf_writef_float(file.get(), mono.data(), n) != n)
        throw AudioFileError("cannot write " + path + ": " + sf_strerror(file.get()));
    // The header is completed and the data reaches the disk only here; a full disk shows
    // up at this point, not at the writes above.
    sf_write_sync(file.get());
    // release hands the handle straight to sf_close so its result can be checked; the deleter
    // would drop that result.
    if (sf_close(file.release()) != 0)
        throw AudioFileError("cannot write " + path + ": the file could not be completed");
}

void write_wav_float_replacing(const std::string& path, std::span<const float> mono,
                               int sample_rate)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    // A bare file name uses the current folder, so the temporary file and the target share a
    // filesystem and rename replaces the target in one step.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp_name = ".";
    temp_name += target.filename().string();
    // mkstemp replaces the six X's, so "song.wav" gets a hidden sibling such as ".song.wav.XXXXXX"
    // with those six characters filled in.
    temp_name += ".XXXXXX";
    std::string temp = (folder / temp_name).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw AudioFileError("cannot write " + path + ": " + std::strerror(errno));
    struct stat old {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once; a mask
        // of 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file as 0600; the descriptor is then closed because write_wav_float
    // reopens the file by its path.
    const bool mode_set = ::fchmod(fd, mode) == 0;
    ::close(fd);
    // Every failure from here on removes the temporary file before the exception goes on to the
    // caller.
    try {
        if (!mode_set)
            throw AudioFileError("cannot write " + path + ": " + std::strerror(errno));
        try {
            write_wav_float(temp, mono, sample_rate);
        } catch (const AudioFileError& e) {
            // Name the file the user asked for, not the temporary one.
            const std::string prefix = "cannot write " + temp + ": ";
            std::string why = e.what();
            // A starts-with test: rfind from position 0 can match only there.
            if (why.rfind(prefix, 0) == 0)
                why.erase(0, prefix.size());
            throw AudioFileError("cannot write " + path + ": " + why);
        }
        if (::rename(temp.c_str(), path.c_str()) != 0)
            throw AudioFileError("cannot write " + path + ": " + std::strerror(errno));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

}  // namespace sound
