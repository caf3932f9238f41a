// The light decoder module: libsndfile reads the uncompressed and lossless formats
// and Ogg, libmpg123 reads MP3, our own MP4 reader and FAAD2 read AAC in MP4 (m4a);
// the frame pipeline mixes and resamples. Loading it costs a few milliseconds where
// FFmpeg's codec stack costs a large part of a second, which is most of the time a
// single short analysis takes. Whatever it does not read plainly goes to FFmpeg
// instead.
#include "core/io/decoder_module.h"
#include "core/io/decoder_shared.h"
#include "core/io/errors.h"
#include "core/io/frame_pipeline.h"
#include "core/io/mp4_demux.h"
#include "core/io/regular_file.h"

#include <mpg123.h>
#include <neaacdec.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace analysis {
namespace {

using frames::FrameSource;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;
struct FaadCloser {
    void operator()(void* decoder) const { NeAACDecClose(static_cast<NeAACDecHandle>(decoder)); }
};
using FaadPtr = std::unique_ptr<void, FaadCloser>;

[[noreturn]] void not_mine(const std::string& why) { throw decoder_module::UnsupportedFormat(why); }

// Reads a file through pread in blocks of 64 KiB. The decoders ask for a frame at a
// time, a few hundred bytes, and on some virtual machines a system call costs more
// than decoding a frame. Each reader has its own, so that the readers of one file
// on several threads share only its descriptor.
class BlockReader {
public:
    explicit BlockReader(int fd) : fd_(fd) {}

    int fd() const { return fd_; }

    // Up to n bytes from offset at into out, fewer only at the end of the file; -1 on
    // an error before any byte was read.
    ssize_t read(std::uint64_t at, void* out, std::size_t n)
    {
        auto* to = static_cast<unsigned char*>(out);
        std::size_t done = 0;
        while (done < n) {
            const std::uint64_t from = at + done;
            if (from >= block_at_ && from < block_at_ + block_size_) {
                const auto take = static_cast<std::size_t>(
                    std::min<std::uint64_t>(n - done, block_at_ + block_size_ - from));
                std::memcpy(to + done, block_.data() + (from - block_at_), take);
                done += take;
                continue;
            }
            // What fills a block or more goes straight to the caller.
            const bool straight = n - done >= BLOCK;
            if (!straight)
                block_.resize(BLOCK);
            const ssize_t got = ::pread(fd_, straight ? to + done : block_.data(),
                                        straight ? n - done : BLOCK, static_cast<off_t>(from));
            if (got < 0)
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            if (got == 0)
                break;
            if (straight) {
                done += static_cast<std::size_t>(got);
            } else {
                block_at_ = from;
                block_size_ = static_cast<std::size_t>(got);
            }
        }
        return static_cast<ssize_t>(done);
    }

private:
    static constexpr std::size_t BLOCK = 1u << 16;

    int fd_;
    std::vector<unsigned char> block_;
    std::uint64_t block_at_ = 0;
    std::size_t block_size_ = 0;
};

// libmpg123 and libsndfile read the file through these calls, so that two decoders
// of one file, each with a position of its own, can share its descriptor.
struct PreadReader {
    BlockReader file;
    off_t at = 0;

    static mpg123_ssize_t read(void* self, void* out, std::size_t bytes)
    {
        auto* r = static_cast<PreadReader*>(self);
        const ssize_t got = r->file.read(static_cast<std::uint64_t>(r->at), out, bytes);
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
            if (::fstat(r->file.fd(), &info) != 0)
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
    explicit MpegStream(int fd) : reader_{BlockReader(fd)}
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

// MP3 through libmpg123, mixed to mono.
class MpegSource : public FrameSource {
public:
    explicit MpegSource(int fd) : fd_(fd), stream_(fd)
    {
        claimed_ = static_cast<double>(stream_.length());
    }
    MpegSource(const MpegSource&) = delete;
    MpegSource& operator=(const MpegSource&) = delete;

    int rate() const override { return static_cast<int>(stream_.rate()); }
    int channels() const override { return 1; }
    double claimed_frames() const override { return claimed_; }
    std::size_t read(float* out, std::size_t frames) override { return stream_.read(out, frames); }

    // Frame boundaries, which libmpg123 reaches straight.
    std::uint64_t seek_grain() const override { return MPEG_FRAME; }
    // Without a seek table, a new reader finds a frame by reading the frames before it.
    bool starts_cheaply() const override { return false; }
    std::unique_ptr<FrameSource> open_at(std::uint64_t at) const override
    {
        auto second = std::make_unique<MpegSource>(fd_);
        if (second->stream_.rate() != stream_.rate() ||
            second->stream_.stereo() != stream_.stereo())
            not_mine("the stream changes its format");
        second->stream_.seek(at);
        return second;
    }

private:
    static constexpr std::uint64_t MPEG_FRAME = 1152;

    int fd_;
    MpegStream stream_;
    double claimed_ = 0.0;
};

// libsndfile reads through pread, so that two decoders of one file, each with a
// position of its own, can share its descriptor.
struct SndfilePread {
    PreadReader reader;

    static sf_count_t length(void* self)
    {
        struct stat info {};
        return ::fstat(static_cast<SndfilePread*>(self)->reader.file.fd(), &info) == 0
                   ? info.st_size
                   : -1;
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
    explicit SndfileSource(int fd) : io_{{BlockReader(fd)}}
    {
        file_.reset(sf_open_virtual(&calls_, SFM_READ, &info_, &io_));
        if (!file_)
            not_mine(sf_strerror(nullptr));
        // libsndfile's MP3 reader reports damaged frames on standard error.
        if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
            not_mine("an MPEG stream");
    }
    SndfileSource(const SndfileSource&) = delete;
    SndfileSource& operator=(const SndfileSource&) = delete;

    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    double claimed_frames() const override
    {
        return static_cast<double>(std::max<sf_count_t>(info_.frames, 0));
    }

    std::size_t read(float* out, std::size_t frames) override
    {
        const sf_count_t got = sf_readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR)
            not_mine(sf_strerror(file_.get()));
        return static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
    }

    // FLAC's seek tables and plain samples reach any frame exactly; the packets of
    // Ogg and of the ADPCM codecs are left to one decoder.
    std::uint64_t seek_grain() const override
    {
        if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
            return 1;
        switch (info_.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return 1;
        default: return 0;
        }
    }
    std::unique_ptr<FrameSource> open_at(std::uint64_t at) const override
    {
        auto second = std::make_unique<SndfileSource>(io_.reader.file.fd());
        if (second->info_.samplerate != info_.samplerate ||
            second->info_.channels != info_.channels ||
            sf_seek(second->file_.get(), static_cast<sf_count_t>(at), SEEK_SET) !=
                static_cast<sf_count_t>(at))
            not_mine("the second half cannot be reached");
        return second;
    }

private:
    SndfilePread io_;
    SF_VIRTUAL_IO calls_{SndfilePread::length, SndfilePread::seek, SndfilePread::read,
                         SndfilePread::write, SndfilePread::tell};
    SF_INFO info_{};
    SndfilePtr file_;
};

class FileBytes : public mp4::ByteSource {
public:
    explicit FileBytes(int fd) : file_(fd)
    {
        struct stat info {};
        size_ = ::fstat(fd, &info) == 0 && info.st_size > 0
                    ? static_cast<std::uint64_t>(info.st_size)
                    : 0;
    }
    int fd() const { return file_.fd(); }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, void* out, std::size_t n) const override
    {
        return file_.read(at, out, n) == static_cast<ssize_t>(n);
    }

private:
    mutable BlockReader file_;  // its block is a cache: reading changes nothing else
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
class AacSource : public FrameSource {
public:
    AacSource(int fd, double max_seconds) : bytes_(fd)
    {
        try {
            track_ =
                std::make_shared<const mp4::AudioTrack>(mp4::read_audio_track(bytes_, max_seconds));
        } catch (const mp4::Unsupported& e) {
            not_mine(std::string("MP4 with ") + e.what());
        }
        start_at(0);
    }
    // A second reader of the track read already, from frame `at` on.
    AacSource(int fd, std::shared_ptr<const mp4::AudioTrack> track, std::uint64_t at)
        : bytes_(fd), track_(std::move(track))
    {
        start_at(at);
    }
    AacSource(const AacSource&) = delete;
    AacSource& operator=(const AacSource&) = delete;

    int rate() const override { return track_->sample_rate; }
    int channels() const override { return track_->channels; }
    double claimed_frames() const override
    {
        return std::max(0.0, static_cast<double>(track_->samples.size()) * AAC_FRAME -
                                 static_cast<double>(track_->priming));
    }

    std::size_t read(float* out, std::size_t frames) override
    {
        const auto channels = static_cast<std::size_t>(track_->channels);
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

    // Every frame: a run that starts a packet early reaches any of them exactly.
    std::uint64_t seek_grain() const override { return 1; }
    std::unique_ptr<FrameSource> open_at(std::uint64_t at) const override
    {
        return std::make_unique<AacSource>(bytes_.fd(), track_, at);
    }

private:
    // Sets the decoder up so that the first frame read is frame `at` after the
    // priming. Packet k gives frames k to k + 1 packets into the stream, once the
    // packet before it was decoded: FAAD2 keeps back the output of the first packet
    // it is given, which from the start of a file of any common encoder is all
    // priming. Where the edit list asks for less priming than that, silence stands
    // in for the rest so that the audio keeps its place in time.
    void start_at(std::uint64_t at)
    {
        const std::uint64_t count = track_->samples.size();
        const std::uint64_t into_stream = at + track_->priming;
        if (into_stream < AAC_FRAME) {
            run_.emplace(bytes_, *track_, 0, count);
            silence_ = static_cast<std::size_t>(AAC_FRAME - into_stream);
            return;
        }
        const std::uint64_t first = std::min(at == 0 ? 0 : into_stream / AAC_FRAME - 1, count);
        run_.emplace(bytes_, *track_, static_cast<std::size_t>(first), count);
        skip_ = into_stream - (first + 1) * AAC_FRAME;
    }

    // The next decoded samples into pending_, the frames before the start dropped;
    // false at the end.
    bool refill()
    {
        for (;;) {
            const std::span<const float> block = run_->next();
            if (block.empty())
                return false;
            const auto channels = static_cast<std::size_t>(track_->channels);
            const std::size_t frames = block.size() / channels;
            const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, frames));
            skip_ -= dropped;
            pending_ = block.subspan(dropped * channels);
            if (!pending_.empty())
                return true;
        }
    }

    FileBytes bytes_;
    std::shared_ptr<const mp4::AudioTrack> track_;
    std::optional<AacRun> run_;
    std::uint64_t skip_ = 0;
    std::size_t silence_ = 0;
    std::span<const float> pending_;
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
        source = std::make_unique<AacSource>(fd.get(), max_seconds);
    } else if (looks_like_mpeg_audio(fd.get()))
        source = std::make_unique<MpegSource>(fd.get());
    else if (wave_holds_mpeg(fd.get()) || starts_with_id3(fd.get()))
        not_mine("MPEG audio in another container");
    else
        source = std::make_unique<SndfileSource>(fd.get());
    const int rate = source->rate();
    const int channels = source->channels();
    if (const std::string problem = source_shape_problem(rate, channels); !problem.empty())
        throw DecodeError("cannot decode '" + path + "': " + problem);
    // Other layouts have their own mix-down rules (centre, surround, LFE) in FFmpeg.
    if (channels < 1 || channels > 2)
        not_mine("more than two channels");

    return frames::decode_to_mono(path, *source, target_rate, max_seconds, hints.threads);
}

}  // namespace analysis
