// The light decoder module: libsndfile reads the uncompressed and lossless formats
// and Ogg, libmpg123 reads MP3, our own MP4 reader and FAAD2 read AAC in MP4 (m4a),
// libsoxr resamples. Loading it costs a few
// milliseconds where FFmpeg's codec stack costs a large part of a second, which is
// most of the time a single short analysis takes. Whatever it does not read plainly
// goes to FFmpeg instead.
#include "theory/analysis/decoder_module.h"
#include "theory/analysis/decoder_shared.h"
#include "theory/analysis/errors.h"
#include "theory/analysis/mp4_demux.h"
#include "theory/files/regular_file.h"

#include <mpg123.h>
#include <neaacdec.h>
#include <sndfile.h>
#include <soxr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

namespace analysis {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;
struct FaadCloser {
    void operator()(void* decoder) const { NeAACDecClose(static_cast<NeAACDecHandle>(decoder)); }
};
using FaadPtr = std::unique_ptr<void, FaadCloser>;

[[noreturn]] void not_mine(const std::string& why) { throw decoder_module::UnsupportedFormat(why); }

// Interleaved float frames from a file, read block by block.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // What the header says; not to be trusted, 0 when it says nothing.
    virtual double claimed_frames() const = 0;
    // Up to `frames` frames into out; 0 at the end. Throws UnsupportedFormat when
    // the stream is damaged: FFmpeg then judges it, skipping a bad packet and reading on.
    virtual std::size_t read(float* out, std::size_t frames) = 0;
};

// libmpg123 reads the file through pread, so that two decoders of one file, each
// with a position of its own, can share its descriptor.
struct PreadReader {
    int fd;
    off_t at = 0;

    static mpg123_ssize_t read(void* self, void* out, std::size_t bytes)
    {
        auto* r = static_cast<PreadReader*>(self);
        const ssize_t got = ::pread(r->fd, out, bytes, r->at);
        if (got > 0)
            r->at += got;
        return got;
    }
    static off_t seek(void* self, off_t offset, int whence)
    {
        auto* r = static_cast<PreadReader*>(self);
        off_t base = 0;
        if (whence == SEEK_CUR) {
            base = r->at;
        } else if (whence == SEEK_END) {
            struct stat info {};
            if (::fstat(r->fd, &info) != 0)
                return -1;
            base = info.st_size;
        } else if (whence != SEEK_SET) {
            return -1;
        }
        if (offset < -base)
            return -1;
        r->at = base + offset;
        return r->at;
    }
};

// One libmpg123 decoder of an MP3, giving mono at the FFmpeg path's loudness.
class MpegStream {
public:
    explicit MpegStream(int fd) : reader_{fd}
    {
        int error = MPG123_OK;
        handle_.reset(mpg123_new(nullptr, &error));
        if (!handle_)
            not_mine(mpg123_plain_strerror(error));
        mpg123_handle* h = handle_.get();
        // Quiet: a damaged frame must not print on standard error. Gapless: the
        // encoder's delay and padding are dropped, as FFmpeg drops them. Mono mix: the
        // channels are summed before the synthesis filter bank, which then runs once,
        // and half as many samples leave the decoder.
        mpg123_param(h, MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_MONO_MIX, 0.0);
        // After a seek, enough frames decoded again to refill the bit reservoir even
        // from small frames (it reaches 511 bytes back), so the seam does not show.
        mpg123_param(h, MPG123_PREFRAMES, 8, 0.0);
        mpg123_format_none(h);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(h, PreadReader::read, PreadReader::seek, nullptr) !=
                MPG123_OK ||
            mpg123_open_handle(h, &reader_) != MPG123_OK)
            not_mine(mpg123_strerror(h));
        int encoding = 0;
        int channels = 0;
        if (mpg123_getformat(h, &rate_, &channels, &encoding) != MPG123_OK ||
            encoding != MPG123_ENC_FLOAT_32 || channels != 1)
            not_mine("no MPEG audio frame");
        stereo_ = is_stereo();
        // libmpg123 mixes to (L + R) / 2; the FFmpeg path's mix is (L + R) / sqrt(2).
        gain_ = stereo_ ? std::numbers::sqrt2_v<float> : 1.0f;
    }
    MpegStream(const MpegStream&) = delete;
    MpegStream& operator=(const MpegStream&) = delete;
    ~MpegStream()
    {
        if (handle_)
            mpg123_close(handle_.get());
    }

    long rate() const { return rate_; }
    bool stereo() const { return stereo_; }
    // Decoded samples in the file, 0 when unknown; an estimate without a header
    // that states it.
    std::uint64_t length()
    {
        return static_cast<std::uint64_t>(std::max<off_t>(mpg123_length(handle_.get()), 0));
    }

    // Continues at the sample at, as decoding from the start would: libmpg123
    // decodes the frames before it again that the sample depends on.
    void seek(std::uint64_t at)
    {
        if (mpg123_seek(handle_.get(), static_cast<off_t>(at), SEEK_SET) < 0)
            not_mine(mpg123_strerror(handle_.get()));
    }

    std::size_t read(float* out, std::size_t frames)
    {
        const std::size_t got = read_mixed(out, frames);
        // The gain of the mix depends on the channels, which the last frame read shows.
        if (got > 0 && is_stereo() != stereo_)
            not_mine("the stream changes its channels");
        if (gain_ != 1.0f)
            for (std::size_t i = 0; i < got; ++i)
                out[i] *= gain_;
        return got;
    }

private:
    bool is_stereo()
    {
        mpg123_frameinfo info{};
        return mpg123_info(handle_.get(), &info) == MPG123_OK && info.mode != MPG123_M_MONO;
    }

    std::size_t read_mixed(float* out, std::size_t frames)
    {
        constexpr std::size_t frame_bytes = sizeof(float);
        for (;;) {
            std::size_t bytes = 0;
            const int rc = mpg123_read(handle_.get(), out, frames * frame_bytes, &bytes);
            if (rc == MPG123_OK || rc == MPG123_DONE)
                return bytes / frame_bytes;
            if (rc != MPG123_NEW_FORMAT)
                not_mine(mpg123_strerror(handle_.get()));
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            // A stream whose shape changes midway gets FFmpeg's resampler per shape.
            if (mpg123_getformat(handle_.get(), &rate, &channels, &encoding) != MPG123_OK ||
                rate != rate_ || channels != 1 || encoding != MPG123_ENC_FLOAT_32)
                not_mine("the stream changes its format");
            if (bytes > 0)
                return bytes / frame_bytes;
        }
    }

    PreadReader reader_;
    Mpg123Ptr handle_;
    long rate_ = 0;
    bool stereo_ = false;
    float gain_ = 1.0f;
};

// Decoded samples, handed from a second thread whole.
class TailDecode {
public:
    template <typename Decode>
    explicit TailDecode(Decode decode)
    {
        try {
            samples_ = std::async(std::launch::async, std::move(decode));
        } catch (const std::system_error&) {
            // No thread to be had: the caller decodes it all itself.
        }
    }
    TailDecode(const TailDecode&) = delete;
    TailDecode& operator=(const TailDecode&) = delete;
    // The thread reads its owner's members; it ends on its own before they go.
    ~TailDecode()
    {
        if (samples_.valid())
            samples_.wait();
    }

    bool running() const { return samples_.valid(); }
    // The samples, once; nothing when the thread refused the file.
    std::optional<std::vector<float>> take()
    {
        try {
            return samples_.get();
        } catch (const decoder_module::UnsupportedFormat&) {
            return std::nullopt;
        }
    }

private:
    std::future<std::vector<float>> samples_;
};

// Below this a second thread costs more than it saves.
constexpr std::uint64_t SPLIT_FROM_SECONDS = 5;

// A file read in two halves at once: the first through the caller's decoder up to
// head_end frames, the second decoded meanwhile on a thread of its own and handed over
// whole. Where the second decoder refused its half, the first one reads on.
class SplitRead {
public:
    explicit SplitRead(int channels) : channels_(static_cast<std::size_t>(channels)) {}

    // Starts the second half's decode, which returns interleaved frames from head_end on.
    template <typename Decode>
    void start(std::uint64_t head_end, Decode decode)
    {
        head_end_ = head_end;
        tail_.emplace(std::move(decode));
        if (!tail_->running())
            tail_.reset();
    }
    bool active() const { return tail_.has_value(); }

    // Up to `frames` frames, first from read_head (the caller's decoder), then from the
    // second half.
    template <typename ReadHead>
    std::size_t read(float* out, std::size_t frames, const ReadHead& read_head)
    {
        if (!tail_)
            return read_head(out, frames);
        if (head_done_ < head_end_) {
            const auto room =
                static_cast<std::size_t>(std::min<std::uint64_t>(frames, head_end_ - head_done_));
            const std::size_t got = read_head(out, room);
            head_done_ += got;
            // A file shorter than its estimate ends in the first half.
            if (got == 0)
                head_done_ = head_end_;
            else
                return got;
        }
        if (!tail_samples_) {
            tail_samples_ = tail_->take();
            if (!tail_samples_) {
                tail_.reset();
                return read_head(out, frames);
            }
        }
        const std::size_t take = std::min(frames, (tail_samples_->size() - tail_at_) / channels_);
        std::copy_n(tail_samples_->begin() + static_cast<std::ptrdiff_t>(tail_at_),
                    take * channels_, out);
        tail_at_ += take * channels_;
        return take;
    }

private:
    std::size_t channels_;
    std::uint64_t head_end_ = 0;
    std::uint64_t head_done_ = 0;
    std::optional<std::vector<float>> tail_samples_;
    std::size_t tail_at_ = 0;
    std::optional<TailDecode> tail_;  // last: its thread ends before the rest goes
};

// Decodes a second half through `read` (frames of `channels` samples) until `most`
// frames or its end, through a block: the vector is filled, never cleared first.
template <typename Read>
std::vector<float> decode_tail(std::size_t most, std::size_t channels, const Read& read)
{
    std::vector<float> samples;
    samples.reserve(most * channels);
    prefer_huge_pages(samples.data(), samples.capacity() * sizeof(float));
    std::array<float, 8192> block{};
    const std::size_t block_frames = block.size() / channels;
    while (samples.size() < most * channels) {
        const std::size_t got =
            read(block.data(), std::min(block_frames, most - samples.size() / channels));
        if (got == 0)
            break;
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
    return samples;
}

// MP3 through libmpg123, mixed to mono. Where it may, a longer file is decoded in
// two halves at once, the second on a thread of its own with a decoder of its own.
class MpegSource : public FrameSource {
public:
    MpegSource(int fd, double max_seconds, bool may_split) : head_(fd)
    {
        const std::uint64_t length = head_.length();
        claimed_ = static_cast<double>(length);
        // Only what the analysis reads is worth a thread: the length asked for, and
        // a little more for the resampler's filter.
        const double wanted = std::min(max_seconds, 86400.0) * static_cast<double>(head_.rate()) +
                              static_cast<double>(head_.rate());
        const auto end = static_cast<std::uint64_t>(std::min(static_cast<double>(length), wanted));
        if (!may_split || end < SPLIT_FROM_SECONDS * static_cast<std::uint64_t>(head_.rate()))
            return;
        // The second half starts at a frame boundary, which libmpg123 reaches straight.
        const std::uint64_t head_end = end / 2 / MPEG_FRAME * MPEG_FRAME;
        // The length is an estimate: the second half reads on to the end of the
        // stream or of what is wanted, whichever comes first.
        const auto most = static_cast<std::size_t>(wanted - static_cast<double>(head_end));
        split_.start(head_end, [fd, head_end, most, stereo = head_.stereo(), rate = head_.rate()] {
            MpegStream tail(fd);
            if (tail.rate() != rate || tail.stereo() != stereo)
                not_mine("the stream changes its format");
            tail.seek(head_end);
            return decode_tail(
                most, 1, [&](float* out, std::size_t frames) { return tail.read(out, frames); });
        });
    }

    int rate() const override { return static_cast<int>(head_.rate()); }
    int channels() const override { return 1; }
    double claimed_frames() const override { return claimed_; }

    std::size_t read(float* out, std::size_t frames) override
    {
        return split_.read(out, frames,
                           [this](float* o, std::size_t n) { return head_.read(o, n); });
    }

private:
    static constexpr std::uint64_t MPEG_FRAME = 1152;

    MpegStream head_;
    double claimed_ = 0.0;
    SplitRead split_{1};  // last: its thread ends before the rest goes
};

// libsndfile reads a second decoder's half through pread as well.
struct SndfilePread {
    PreadReader reader;

    static sf_count_t length(void* self)
    {
        struct stat info {};
        return ::fstat(static_cast<SndfilePread*>(self)->reader.fd, &info) == 0 ? info.st_size : -1;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* self)
    {
        return PreadReader::seek(&static_cast<SndfilePread*>(self)->reader, offset, whence);
    }
    static sf_count_t read(void* out, sf_count_t bytes, void* self)
    {
        return PreadReader::read(&static_cast<SndfilePread*>(self)->reader, out,
                                 static_cast<std::size_t>(bytes));
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<SndfilePread*>(self)->reader.at; }
};

class SndfileSource : public FrameSource {
public:
    SndfileSource(int fd, double max_seconds, bool may_split)
        : file_(sf_open_fd(fd, SFM_READ, &info_, SF_FALSE))
    {
        if (!file_)
            not_mine(sf_strerror(nullptr));
        // libsndfile's MP3 reader reports damaged frames on standard error.
        if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
            not_mine("an MPEG stream");
        split_.emplace(info_.channels);
        // FLAC is the one format here slow enough to decode for a second thread to pay;
        // its seek tables take a second decoder straight to the middle.
        const double wanted = std::min(max_seconds, 86400.0) * info_.samplerate + info_.samplerate;
        const auto end = static_cast<std::uint64_t>(
            std::min(static_cast<double>(std::max<sf_count_t>(info_.frames, 0)), wanted));
        if (!may_split || (info_.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC ||
            info_.channels < 1 ||
            end < SPLIT_FROM_SECONDS * static_cast<std::uint64_t>(info_.samplerate))
            return;
        const std::uint64_t head_end = end / 2;
        split_->start(head_end, [fd, head_end, end, info = info_] {
            SndfilePread io{{fd}};
            SF_VIRTUAL_IO calls{SndfilePread::length, SndfilePread::seek, SndfilePread::read,
                                SndfilePread::write, SndfilePread::tell};
            SF_INFO tail_info{};
            SndfilePtr tail(sf_open_virtual(&calls, SFM_READ, &tail_info, &io));
            if (!tail || tail_info.samplerate != info.samplerate ||
                tail_info.channels != info.channels ||
                sf_seek(tail.get(), static_cast<sf_count_t>(head_end), SEEK_SET) !=
                    static_cast<sf_count_t>(head_end))
                not_mine("the second half cannot be reached");
            return decode_tail(static_cast<std::size_t>(end - head_end),
                               static_cast<std::size_t>(info.channels),
                               [&](float* out, std::size_t frames) {
                                   return read_frames(tail.get(), out, frames);
                               });
        });
    }

    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    double claimed_frames() const override
    {
        return static_cast<double>(std::max<sf_count_t>(info_.frames, 0));
    }

    std::size_t read(float* out, std::size_t frames) override
    {
        return split_->read(out, frames, [this](float* o, std::size_t n) {
            return read_frames(file_.get(), o, n);
        });
    }

private:
    static std::size_t read_frames(SNDFILE* file, float* out, std::size_t frames)
    {
        const sf_count_t got = sf_readf_float(file, out, static_cast<sf_count_t>(frames));
        if (sf_error(file) != SF_ERR_NO_ERROR)
            not_mine(sf_strerror(file));
        return static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
    }

    SF_INFO info_{};
    SndfilePtr file_;
    std::optional<SplitRead> split_;  // last: its thread ends before the rest goes
};

class FileBytes : public mp4::ByteSource {
public:
    explicit FileBytes(int fd) : fd_(fd)
    {
        struct stat info {};
        size_ = ::fstat(fd, &info) == 0 && info.st_size > 0
                    ? static_cast<std::uint64_t>(info.st_size)
                    : 0;
    }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, void* out, std::size_t n) const override
    {
        auto* to = static_cast<unsigned char*>(out);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(at));
            if (got <= 0)
                return false;
            to += got;
            at += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

constexpr std::size_t AAC_FRAME = 1024;

// Decodes a run of the track's frames with a FAAD2 decoder of its own. The decoder
// keeps back the output of the first frame it is given, so a run that starts one
// frame early gives exactly the frames of its range: the overlap with the frame
// before is the only state an AAC-LC frame takes from the past.
class AacRun {
public:
    AacRun(const FileBytes& bytes, const mp4::AudioTrack& track, std::size_t begin, std::size_t end)
        : bytes_(bytes), track_(track), next_(begin), end_(end)
    {
        decoder_.reset(NeAACDecOpen());
        if (!decoder_)
            not_mine("cannot start the AAC decoder");
        const auto decoder = handle();
        NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
        config->outputFormat = FAAD_FMT_FLOAT;
        config->downMatrix = 0;
        NeAACDecSetConfiguration(decoder, config);
        unsigned long rate = 0;
        unsigned char channels = 0;
        if (NeAACDecInit2(decoder, const_cast<unsigned char*>(track.decoder_config.data()),
                          static_cast<unsigned long>(track.decoder_config.size()), &rate,
                          &channels) < 0)
            not_mine("an AAC config the decoder refuses");
        // A config that also signals SBR makes FAAD2 decode at another rate. Built with
        // parametric stereo, it makes mono two equal channels, in case PS turns up.
        if (rate != static_cast<unsigned long>(track.sample_rate))
            not_mine("AAC with spectral band replication");
        if (channels != track.channels && !(track.channels == 1 && channels == 2))
            not_mine("AAC with " + std::to_string(channels) + " decoded channels");
        packet_.resize(mp4::MAX_SAMPLE_BYTES);
    }

    // The next frame's samples, interleaved in the track's channels; empty at the end.
    std::span<const float> next()
    {
        for (;;) {
            if (next_ >= end_)
                return {};
            const mp4::Sample& sample = track_.samples[next_++];
            if (!bytes_.read(sample.offset, packet_.data(), sample.size))
                not_mine("a read error");
            NeAACDecFrameInfo info{};
            auto* pcm = static_cast<const float*>(
                NeAACDecDecode(handle(), &info, packet_.data(), sample.size));
            // A damaged frame is FFmpeg's to judge: it skips it and reads on.
            if (info.error != 0 || !pcm)
                not_mine(info.error != 0 ? NeAACDecGetErrorMessage(info.error) : "no AAC frame");
            if (info.sbr != NO_SBR || info.ps != 0 ||
                info.samplerate != static_cast<unsigned long>(track_.sample_rate))
                not_mine("AAC with spectral band replication");
            if (info.samples == 0)
                continue;
            if (info.channels == 0 || info.samples % info.channels != 0)
                not_mine("an AAC frame without whole channels");
            const std::size_t frames = info.samples / info.channels;
            if (info.channels == track_.channels)
                return {pcm, info.samples};
            if (track_.channels != 1 || info.channels != 2)
                not_mine("AAC whose channels change");
            // Mono that FAAD2 doubled: the left channel is all of it.
            mono_.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                mono_[i] = pcm[2 * i];
            return mono_;
        }
    }

private:
    NeAACDecHandle handle() const { return static_cast<NeAACDecHandle>(decoder_.get()); }

    const FileBytes& bytes_;
    const mp4::AudioTrack& track_;
    std::size_t next_;
    std::size_t end_;
    FaadPtr decoder_;
    std::vector<unsigned char> packet_;
    std::vector<float> mono_;
};

// AAC-LC in MP4 through FAAD2, the encoder's priming dropped as the edit list says.
// Where it may, a longer track is decoded in two halves at once, the second on a
// thread of its own: FAAD2 takes most of the time a single clip's analysis takes.
class AacSource : public FrameSource {
public:
    AacSource(int fd, double max_seconds, bool may_split) : bytes_(fd)
    {
        try {
            track_ = mp4::read_audio_track(bytes_, max_seconds);
        } catch (const mp4::Unsupported& e) {
            not_mine(std::string("MP4 with ") + e.what());
        }
        const std::size_t count = track_.samples.size();
        std::size_t head_end = count;
        if (may_split && count >= SPLIT_FROM_FRAMES) {
            head_end = count / 2;
            tail_.emplace([this, head_end, count] {
                return decode_all(AacRun(bytes_, track_, head_end - 1, count), count - head_end,
                                  track_.channels);
            });
            if (!tail_->running()) {
                tail_.reset();
                head_end = count;
            }
        }
        head_end_ = head_end;
        head_.emplace(bytes_, track_, 0, head_end);
        // FAAD2 keeps back the first frame's output, which is all priming in a file
        // from any common encoder; where the edit list asks for less, silence stands in
        // for the rest so that the audio keeps its place in time.
        if (track_.priming >= AAC_FRAME)
            skip_ = track_.priming - AAC_FRAME;
        else
            silence_ = AAC_FRAME - track_.priming;
    }
    AacSource(const AacSource&) = delete;
    AacSource& operator=(const AacSource&) = delete;

    int rate() const override { return track_.sample_rate; }
    int channels() const override { return track_.channels; }
    double claimed_frames() const override
    {
        return std::max(0.0, static_cast<double>(track_.samples.size()) * AAC_FRAME -
                                 static_cast<double>(track_.priming));
    }

    std::size_t read(float* out, std::size_t frames) override
    {
        const auto channels = static_cast<std::size_t>(track_.channels);
        std::size_t done = 0;
        if (silence_ > 0) {
            done = std::min(silence_, frames);
            std::fill(out, out + done * channels, 0.0f);
            silence_ -= done;
        }
        while (done < frames) {
            if (pending_.empty() && !refill())
                break;
            const std::size_t take = std::min(pending_.size() / channels, frames - done);
            std::copy_n(pending_.begin(), take * channels, out + done * channels);
            pending_ = pending_.subspan(take * channels);
            done += take;
        }
        return done;
    }

private:
    // Below this many frames (about 5 s) a second thread costs more than it saves.
    static constexpr std::size_t SPLIT_FROM_FRAMES = 200;

    static std::vector<float> decode_all(AacRun run, std::size_t frames, int channels)
    {
        std::vector<float> all;
        // Reserved whole: growing it step by step costs more than decoding.
        all.reserve(frames * AAC_FRAME * static_cast<std::size_t>(channels));
        prefer_huge_pages(all.data(), all.capacity() * sizeof(float));
        for (auto block = run.next(); !block.empty(); block = run.next())
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }

    // The next decoded samples into pending_, the priming dropped; false at the end.
    bool refill()
    {
        for (;;) {
            std::span<const float> block = head_->next();
            if (block.empty()) {
                if (!tail_)
                    return false;
                auto samples = tail_->take();
                tail_.reset();
                if (!samples) {
                    // Where the second decoder refused its half, the first reads on.
                    head_.emplace(bytes_, track_, head_end_ - 1, track_.samples.size());
                    continue;
                }
                tail_samples_ = std::move(*samples);
                block = tail_samples_;
                if (block.empty())
                    return false;
            }
            const auto channels = static_cast<std::size_t>(track_.channels);
            const std::size_t frames = block.size() / channels;
            const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, frames));
            skip_ -= dropped;
            pending_ = block.subspan(dropped * channels);
            if (!pending_.empty())
                return true;
        }
    }

    FileBytes bytes_;
    mp4::AudioTrack track_;
    std::optional<AacRun> head_;
    std::size_t head_end_ = 0;
    std::vector<float> tail_samples_;
    std::uint64_t skip_ = 0;
    std::size_t silence_ = 0;
    std::span<const float> pending_;
    std::optional<TailDecode> tail_;  // last: its thread ends before the rest goes
};

// An MP3 begins with an ID3v2 tag or straight with a frame header: eleven set
// sync bits and a layer other than the reserved 00 (which also rules out AAC's
// ADTS headers). Anything else is left to libsndfile's and FFmpeg's own probes.
bool looks_like_mpeg_audio(int fd)
{
    unsigned char head[10] = {};
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    off_t frame = 0;
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
        // The tag's size is stored in four 7-bit bytes; a footer adds ten.
        frame = 10 + (off_t{head[6] & 0x7Fu} << 21 | off_t{head[7] & 0x7Fu} << 14 |
                      off_t{head[8] & 0x7Fu} << 7 | off_t{head[9] & 0x7Fu});
        if (head[5] & 0x10)
            frame += 10;
        if (::pread(fd, head, 2, frame) != 2)
            return false;
    }
    return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0;
}

// Mixes one block of interleaved frames down to mono, with the same gains as the
// FFmpeg path (a stereo pair at -3 dB each), counting and silencing samples that
// are not numbers before they can spread through the resampler's filter.
class MonoMixer {
public:
    explicit MonoMixer(int channels) : channels_(channels) {}

    void mix(float* frames, std::size_t count, std::vector<float>& mono)
    {
        nonfinite_ += silence_nonfinite(frames, count * static_cast<std::size_t>(channels_));
        mono.resize(count);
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
            throw DecodeError("cannot decode '" + path +
                              "': cannot set up resampling: " + (error ? error : "out of memory"));
    }

    bool full(const std::vector<float>& out) const { return out.size() >= limit_; }

    void push(const std::vector<float>& in, std::vector<float>& out)
    {
        run(in.data(), in.size(), out);
    }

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
            out.insert(out.end(), block_.begin(),
                       block_.begin() + static_cast<std::ptrdiff_t>(made));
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

std::uint32_t read_u32(const unsigned char* p, bool big_endian)
{
    return big_endian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                         std::uint32_t{p[2]} << 8 | p[3])
                      : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                         std::uint32_t{p[1]} << 8 | p[0]);
}

unsigned read_u16(const unsigned char* p, bool big_endian)
{
    return big_endian ? (unsigned{p[0]} << 8 | p[1]) : (unsigned{p[1]} << 8 | p[0]);
}

// libsndfile reads MPEG audio inside a WAV through a libmpg123 handle of its own,
// which prints about damaged frames on standard error even while the file is being
// opened; such a file goes to FFmpeg without libsndfile ever seeing it.
bool wave_holds_mpeg(int fd)
{
    unsigned char head[12] = {};
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    const bool big_endian = std::memcmp(head, "RIFX", 4) == 0;
    if ((!big_endian && std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    constexpr unsigned MPEG = 0x50;
    constexpr unsigned MPEG_LAYER_3 = 0x55;
    constexpr unsigned EXTENSIBLE = 0xFFFE;
    off_t at = sizeof head;
    for (int chunk = 0; chunk < 64; ++chunk) {
        // A chunk header, then a format chunk up to its extensible sub-format's tag.
        unsigned char bytes[8 + 26] = {};
        const ssize_t got = ::pread(fd, bytes, sizeof bytes, at);
        if (got < 10)
            return false;
        if (std::memcmp(bytes, "fmt ", 4) == 0) {
            unsigned tag = read_u16(bytes + 8, big_endian);
            if (tag == EXTENSIBLE && got >= static_cast<ssize_t>(sizeof bytes))
                tag = read_u16(bytes + 8 + 24, big_endian);
            return tag == MPEG || tag == MPEG_LAYER_3;
        }
        const std::uint32_t size = read_u32(bytes + 4, big_endian);
        at += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return false;
}

// A file that begins with an ID3 tag but no MPEG frame after it is an odd one:
// FFmpeg's probe judges it.
bool starts_with_id3(int fd)
{
    unsigned char head[3] = {};
    return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, "ID3", 3) == 0;
}

}  // namespace

MonoAudio decoder_module::decode(const std::string& path, int target_rate, double max_seconds,
                                 const DecodeHints& hints)
{
    check_decode_request(target_rate, max_seconds);
    theory::FileDescriptor fd;
    try {
        fd = theory::open_regular_file(path);
    } catch (const theory::FileAccessError& e) {
        throw DecodeError(e.what());
    }
    std::unique_ptr<FrameSource> source;
    if (mp4::looks_like_mp4(FileBytes(fd.get()))) {
        if (hints.many_files)
            not_mine("MP4 in a run of many files, where FFmpeg's AAC decoder is faster");
        source = std::make_unique<AacSource>(fd.get(), max_seconds, hints.threads > 1);
    } else if (looks_like_mpeg_audio(fd.get()))
        source = std::make_unique<MpegSource>(fd.get(), max_seconds, hints.threads > 1);
    else if (wave_holds_mpeg(fd.get()) || starts_with_id3(fd.get()))
        not_mine("MPEG audio in another container");
    else
        source = std::make_unique<SndfileSource>(fd.get(), max_seconds, hints.threads > 1);
    const int rate = source->rate();
    const int channels = source->channels();
    if (const std::string problem = source_shape_problem(rate, channels); !problem.empty())
        throw DecodeError("cannot decode '" + path + "': " + problem);
    // Other layouts have their own mix-down rules (centre, surround, LFE) in FFmpeg.
    if (channels < 1 || channels > 2)
        not_mine("more than two channels");

    const std::size_t limit = output_limit(target_rate, max_seconds);
    MonoAudio audio;
    audio.rate = target_rate;
    // The header's length is only a claim: a lying one reserves no more than the cap.
    const double claimed = source->claimed_frames() > 0
                               ? source->claimed_frames() * target_rate / rate
                               : static_cast<double>(limit);
    audio.samples.reserve(
        static_cast<std::size_t>(std::min(claimed * 1.01, static_cast<double>(limit))) + 8192);
    prefer_huge_pages(audio.samples.data(), audio.samples.capacity() * sizeof(float));

    constexpr std::size_t BLOCK_FRAMES = 8192;
    std::vector<float> frames(BLOCK_FRAMES * static_cast<std::size_t>(channels));
    std::vector<float> mono;
    MonoMixer mixer(channels);
    Resampler resampler(path, rate, target_rate, limit);
    bool ended = false;
    while (!resampler.full(audio.samples)) {
        const std::size_t got = source->read(frames.data(), BLOCK_FRAMES);
        if (got == 0) {
            ended = true;
            break;
        }
        mixer.mix(frames.data(), got, mono);
        resampler.push(mono, audio.samples);
    }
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
