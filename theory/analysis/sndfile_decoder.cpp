// The light decoder module: libsndfile reads the uncompressed and lossless formats
// and Ogg, libsoxr resamples. Loading it costs a few milliseconds where FFmpeg's
// codec stack costs a large part of a second, which is most of the time a single
// short analysis takes. Whatever it does not read plainly goes to FFmpeg instead.
#include "theory/analysis/decoder_module.h"
#include "theory/analysis/decoder_shared.h"
#include "theory/analysis/errors.h"
#include "theory/files/regular_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>


namespace analysis {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

[[noreturn]] void not_mine(const std::string& why)
{
    throw decoder_module::UnsupportedFormat(why);
}

// MPEG streams are left to FFmpeg: libsndfile's MP3 reader reports damaged frames
// on standard error and only estimates the length.
bool reads_plainly(int format)
{
    return (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
}

// Mixes one block of interleaved frames down to mono, with the same gains as the
// FFmpeg path (a stereo pair at -3 dB each), counting and silencing samples that
// are not numbers before they can spread through the resampler's filter.
class MonoMixer {
public:
    explicit MonoMixer(int channels) : channels_(channels) {}

    void mix(float* frames, sf_count_t count, std::vector<float>& mono)
    {
        const auto samples = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_);
        nonfinite_ += silence_nonfinite(frames, samples);
        mono.resize(static_cast<std::size_t>(count));
        if (channels_ == 1) {
            std::copy(frames, frames + count, mono.begin());
            return;
        }
        const float gain = std::numbers::sqrt2_v<float> / 2.0f;
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] = (frames[2 * i] + frames[2 * i + 1]) * gain;
    }

    std::size_t nonfinite() const { return nonfinite_; }

private:
    static std::size_t silence_nonfinite(float* x, std::size_t n)
    {
        // x - x is 0 for every number and NaN for NaN and the infinities; this test
        // vectorises, so a clean block (nearly all of them) costs one quick pass.
        bool clean = true;
        for (std::size_t i = 0; i < n; ++i)
            clean &= (x[i] - x[i]) == 0.0f;
        if (clean)
            return 0;
        std::size_t found = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(x[i])) {
                x[i] = 0.0f;
                ++found;
            }
        return found;
    }

    int channels_;
    std::size_t nonfinite_ = 0;
};

// Appends resampled mono audio to out, never past limit.
class Resampler {
public:
    Resampler(const std::string& path, double from, double to, std::size_t limit) : limit_(limit)
    {
        if (from == to)
            return;
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // Medium quality passes 99 % of the band with 0.1 dB ripple: far more than pitch
        // and onsets need, at a fraction of the cost of the highest settings.
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
        soxr_.reset(soxr_create(from, to, 1, &error, &io, &quality, nullptr));
        if (error || !soxr_)
            throw DecodeError("cannot decode '" + path + "': cannot set up resampling: " +
                              (error ? error : "out of memory"));
    }

    bool full(const std::vector<float>& out) const { return out.size() >= limit_; }

    void push(const std::vector<float>& in, std::vector<float>& out) { run(in.data(), in.size(), out); }

    void drain(std::vector<float>& out) { run(nullptr, 0, out); }

private:
    void run(const float* in, std::size_t count, std::vector<float>& out)
    {
        if (!soxr_) {
            const std::size_t take = std::min(count, limit_ - std::min(limit_, out.size()));
            out.insert(out.end(), in, in + take);
            return;
        }
        const bool flushing = in == nullptr;
        // Through a small buffer that stays in the cache: growing out first would
        // clear memory only to overwrite it.
        for (;;) {
            if (full(out))
                return;
            std::size_t used = 0;
            std::size_t made = 0;
            soxr_process(soxr_.get(), in, count, &used, block_.data(), block_.size(), &made);
            out.insert(out.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(made));
            if (!flushing) {
                in += used;
                count -= used;
                if (count == 0)
                    return;
            } else if (made == 0) {
                return;
            }
        }
    }

    std::array<float, 4096> block_{};
    std::size_t limit_;
    SoxrPtr soxr_;
};

}  // namespace

MonoAudio decoder_module::decode(const std::string& path, int target_rate, double max_seconds)
{
    check_decode_request(target_rate, max_seconds);
    theory::FileDescriptor fd;
    try {
        fd = theory::open_regular_file(path);
    } catch (const theory::FileAccessError& e) {
        throw DecodeError(e.what());
    }
    SF_INFO info{};
    SndfilePtr file(sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE));
    if (!file)
        not_mine(sf_strerror(nullptr));
    if (!reads_plainly(info.format))
        not_mine("an MPEG stream");
    if (const std::string problem = source_shape_problem(info.samplerate, info.channels); !problem.empty())
        throw DecodeError("cannot decode '" + path + "': " + problem);
    // Other layouts have their own mix-down rules (centre, surround, LFE) in FFmpeg.
    if (info.channels > 2)
        not_mine("more than two channels");

    const std::size_t limit = output_limit(target_rate, max_seconds);
    MonoAudio audio;
    audio.rate = target_rate;
    // The header's length is only a claim: a lying one reserves no more than the cap.
    const double claimed = info.frames > 0 ? static_cast<double>(info.frames) * target_rate / info.samplerate
                                           : static_cast<double>(limit);
    audio.samples.reserve(static_cast<std::size_t>(std::min(claimed * 1.01, static_cast<double>(limit))) + 8192);
    prefer_huge_pages(audio.samples.data(), audio.samples.capacity() * sizeof(float));

    constexpr sf_count_t BLOCK_FRAMES = 8192;
    std::vector<float> frames(static_cast<std::size_t>(BLOCK_FRAMES * info.channels));
    std::vector<float> mono;
    MonoMixer mixer(info.channels);
    Resampler resampler(path, info.samplerate, target_rate, limit);
    bool ended = false;
    while (!resampler.full(audio.samples)) {
        const sf_count_t got = sf_readf_float(file.get(), frames.data(), BLOCK_FRAMES);
        if (got <= 0) {
            ended = true;
            break;
        }
        mixer.mix(frames.data(), got, mono);
        resampler.push(mono, audio.samples);
    }
    // A damaged stream is FFmpeg's to judge: it skips a bad packet and reads on.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        not_mine(sf_strerror(file.get()));
    if (ended)
        resampler.drain(audio.samples);
    if (audio.samples.size() > limit)
        audio.samples.resize(limit);
    if (audio.samples.empty())
        not_mine("no audio");
    audio.nonfinite = mixer.nonfinite();
    return audio;
}

}  // namespace analysis
