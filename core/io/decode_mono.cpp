// The decoder module: containers, codecs and mixing from FFmpeg for every format,
// resampling from libsoxr.
#include "core/io/decode_mono.h"

#include "core/io/decoder_module.h"
#include "core/io/errors.h"
#include "core/io/regular_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <soxr.h>

namespace analysis {
namespace {

std::string av_error_text(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// FFmpeg's own log lines would repeat what DecodeError already says, on stderr.
void silence_ffmpeg_log()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct FormatCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecFreer {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct SwrFreer {
    void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

[[noreturn]] void fail(const std::string& path, const std::string& what)
{
    throw DecodeError("cannot decode '" + path + "': " + what);
}

// FFmpeg reads the file through a descriptor we opened, never through its own URL
// handling: a name like "pipe:0" or "Intro: take 1.mp3" stays a file name. A read
// that has found no audio for a stretch of bytes ends the file there, so that neither
// a parser searching gigabytes of zeros nor a header scan through them runs to the
// end; a seek back (to the audio a header scan started from) opens a new stretch.
// Every read and FFmpeg's interrupt callback ask whether to stop (Ctrl-C).
class FileInput {
public:
    FileInput(const std::string& path, DecodeStopCheck stop) : stop_(stop)
    {
        try {
            fd_ = theory::open_regular_file(path);
        } catch (const theory::FileAccessError& e) {
            throw DecodeError(e.what());
        }
        struct stat st {};
        size_ = ::fstat(fd_.get(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
        constexpr int BUFFER_BYTES = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER_BYTES));
        if (buffer)
            avio_ = avio_alloc_context(buffer, BUFFER_BYTES, 0, this, &FileInput::read, nullptr,
                                       &FileInput::seek);
        if (!avio_) {
            av_free(buffer);
            fail(path, "out of memory");
        }
    }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;
    ~FileInput()
    {
        if (avio_)
            av_freep(&avio_->buffer);
        avio_context_free(&avio_);
    }

    AVIOContext* avio() const { return avio_; }
    bool stopped() const { return stopped_; }
    bool gave_up() const { return gave_up_; }
    void found_audio()
    {
        stretch_ = 0;
        audio_found_ = true;
    }

    static int should_stop(void* opaque)
    {
        auto* self = static_cast<FileInput*>(opaque);
        if (!self->stopped_ && self->stop_ && self->stop_())
            self->stopped_ = true;
        return self->stopped_;
    }

private:
    static int read(void* opaque, uint8_t* buf, int size)
    {
        auto* self = static_cast<FileInput*>(opaque);
        if (should_stop(self))
            return AVERROR_EXIT;
        if (self->stretch_ >
            (self->audio_found_ ? MAX_BYTES_BETWEEN_AUDIO : MAX_BYTES_WITHOUT_AUDIO)) {
            self->gave_up_ = true;
            return AVERROR_EOF;
        }
        for (;;) {
            const ssize_t got = ::read(self->fd_.get(), buf, static_cast<size_t>(size));
            if (got > 0) {
                self->stretch_ += static_cast<std::size_t>(got);
                self->at_ += got;
                return static_cast<int>(got);
            }
            if (got == 0)
                return AVERROR_EOF;
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<FileInput*>(opaque);
        // Asked once per chunk by some header scans; one fstat, not one per chunk.
        if (whence & AVSEEK_SIZE)
            return self->size_ >= 0 ? self->size_ : AVERROR(ENOSYS);
        const off_t at =
            ::lseek(self->fd_.get(), static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        if (at < 0)
            return AVERROR(errno);
        if (at < self->at_)
            self->stretch_ = 0;
        self->at_ = at;
        return static_cast<int64_t>(at);
    }

    // After the first audio, packets follow each other closely.
    static constexpr std::size_t MAX_BYTES_BETWEEN_AUDIO = 4u << 20;

    theory::FileDescriptor fd_;
    AVIOContext* avio_ = nullptr;
    DecodeStopCheck stop_;
    int64_t size_ = -1;
    int64_t at_ = 0;
    std::size_t stretch_ = 0;
    bool audio_found_ = false;
    bool gave_up_ = false;
    bool stopped_ = false;
};

// Throws for a stop, and names the stretch without audio where the read gave up.
void check_input(const std::string& path, const FileInput& input)
{
    if (input.stopped())
        throw DecodeStopped("decoding '" + path + "' was stopped");
    if (input.gave_up())
        fail(path, "no audio found in the first " + std::to_string(MAX_BYTES_WITHOUT_AUDIO >> 20) +
                       " MiB");
}

// Playlists, reference movies and the like name other files or URLs; a recording
// must not make the program read anything but itself.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

FormatPtr open_container(const std::string& path, FileInput& input)
{
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        fail(path, "out of memory");
    raw->pb = input.avio();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = refuse_nested_open;
    raw->interrupt_callback = {&FileInput::should_stop, &input};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The name only helps the format probe; it is never opened by FFmpeg.
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        check_input(path, input);
        throw DecodeError("cannot open '" + path + "': " + av_error_text(rc));
    }
    FormatPtr fmt(raw);
    rc = avformat_find_stream_info(fmt.get(), nullptr);
    if (rc < 0 || input.stopped())
        check_input(path, input);
    if (rc < 0)
        fail(path, "cannot read stream information: " + av_error_text(rc));
    return fmt;
}

void check_source_shape(const std::string& path, int rate, int channels)
{
    if (rate < MIN_SOURCE_RATE || rate > MAX_SOURCE_RATE)
        fail(path, "sample rate " + std::to_string(rate) + " Hz is outside " +
                       std::to_string(MIN_SOURCE_RATE) + "-" + std::to_string(MAX_SOURCE_RATE) +
                       " Hz");
    if (channels > MAX_SOURCE_CHANNELS)
        fail(path, std::to_string(channels) + " channels are more than " +
                       std::to_string(MAX_SOURCE_CHANNELS));
}

// NaN or infinity in a float source would spread through the resampler's filter and
// then through every sum of the analysis; each such sample counts as silence.
std::size_t silence_nonfinite(AVFrame* frame)
{
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool is_float = fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_FLTP;
    const bool is_double = fmt == AV_SAMPLE_FMT_DBL || fmt == AV_SAMPLE_FMT_DBLP;
    if (!is_float && !is_double)
        return 0;
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int planes = planar ? channels : 1;
    const auto per_plane =
        static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(planar ? 1 : channels);
    auto scan = [&](auto* tag, bool write) {
        using T = std::remove_pointer_t<decltype(tag)>;
        std::size_t found = 0;
        for (int p = 0; p < planes; ++p) {
            auto* data = reinterpret_cast<T*>(frame->extended_data[p]);
            for (size_t i = 0; i < per_plane; ++i)
                if (!std::isfinite(data[i])) {
                    ++found;
                    if (write)
                        data[i] = 0;
                }
        }
        return found;
    };
    const std::size_t found = is_float ? scan(static_cast<float*>(nullptr), false)
                                       : scan(static_cast<double*>(nullptr), false);
    if (found == 0 || av_frame_make_writable(frame) < 0)
        return found;
    is_float ? scan(static_cast<float*>(nullptr), true) : scan(static_cast<double*>(nullptr), true);
    return found;
}

// Finite doubles beyond the float range, or sums of loud channels, become infinite
// in float; they too count as silence rather than poison the analysis's sums.
std::size_t silence_nonfinite(float* x, std::size_t n)
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) {
            x[i] = 0.0f;
            ++found;
        }
    return found;
}

CodecPtr open_decoder(const std::string& path, const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        fail(path,
             std::string("no decoder for codec ") + avcodec_get_name(stream->codecpar->codec_id));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        fail(path, "out of memory");
    int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc >= 0)
        rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0)
        fail(path,
             std::string("cannot open the ") + codec->name + " decoder: " + av_error_text(rc));
    return ctx;
}

struct SourceShape {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int rate = 0;
    AVChannelLayout layout{};

    bool matches(const AVFrame* frame) const
    {
        return frame->format == format && frame->sample_rate == rate &&
               av_channel_layout_compare(&frame->ch_layout, &layout) == 0;
    }
};

// Converts to mono float at the source's own rate: FFmpeg's mix-down rules for
// every channel layout (centre, surround, LFE), (L + R) / sqrt(2) for stereo.
SwrPtr open_mono_mixer(const std::string& path, const SourceShape& source)
{
    AVChannelLayout in_layout;
    if (source.layout.order == AV_CHANNEL_ORDER_UNSPEC || source.layout.nb_channels <= 0)
        av_channel_layout_default(&in_layout, std::max(1, source.layout.nb_channels));
    else
        av_channel_layout_copy(&in_layout, &source.layout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, source.rate, &in_layout,
                                 source.format, source.rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    SwrPtr swr(raw);
    if (rc >= 0)
        rc = swr_init(swr.get());
    if (rc < 0)
        fail(path, "cannot set up mixing to mono: " + av_error_text(rc));
    return swr;
}

// libsoxr at medium quality: 99 % of the band with 0.1 dB ripple is far more than
// pitch and onsets need, at a fraction of the cost of the finer settings, and it
// takes whole blocks of mono samples where FFmpeg's resampler is called per packet.
SoxrPtr open_resampler(const std::string& path, int from, int to)
{
    if (from == to)
        return nullptr;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    SoxrPtr soxr(soxr_create(from, to, 1, &error, &io, &quality, nullptr));
    if (error || !soxr)
        fail(path, "cannot set up resampling to " + std::to_string(to) +
                       " Hz: " + (error ? error : "out of memory"));
    return soxr;
}

// Pulls decoded frames through the mixer and the resampler into a bounded mono
// buffer. A frame whose format, rate or channel layout differs from the one before (a
// changing stream, or a decoder that only learns them from the first frame) gets a
// mixer and resampler of its own, so the mixer never reads planes or samples a frame
// does not have.
class MonoSink {
public:
    MonoSink(std::string path, int target_rate, size_t limit, size_t expected)
        : path_(std::move(path)), target_rate_(target_rate), limit_(limit)
    {
        // Growing by doubling would copy the samples several times over.
        out_.reserve(std::min(limit, expected) + 8192);
    }
    MonoSink(const MonoSink&) = delete;
    MonoSink& operator=(const MonoSink&) = delete;
    ~MonoSink() { av_channel_layout_uninit(&shape_.layout); }

    bool full() const { return out_.size() >= limit_; }
    std::size_t nonfinite() const { return nonfinite_; }

    void push(AVFrame* frame)
    {
        if (full() || frame->nb_samples <= 0)
            return;
        if (!swr_ || !shape_.matches(frame))
            reopen(frame);
        nonfinite_ += silence_nonfinite(frame);
        mono_.resize(static_cast<size_t>(frame->nb_samples));
        auto* dst = reinterpret_cast<uint8_t*>(mono_.data());
        const int got =
            swr_convert(swr_.get(), &dst, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        const auto count = static_cast<size_t>(std::max(got, 0));
        nonfinite_ += silence_nonfinite(mono_.data(), count);
        resample(mono_.data(), count);
    }

    void drain()
    {
        if (swr_)
            resample(nullptr, 0);
    }

    std::vector<float> take()
    {
        if (out_.size() > limit_)
            out_.resize(limit_);
        return std::move(out_);
    }

private:
    void reopen(const AVFrame* frame)
    {
        check_source_shape(path_, frame->sample_rate, frame->ch_layout.nb_channels);
        drain();
        SourceShape next;
        next.format = static_cast<AVSampleFormat>(frame->format);
        next.rate = frame->sample_rate;
        if (av_channel_layout_copy(&next.layout, &frame->ch_layout) < 0)
            fail(path_, "out of memory");
        swr_ = open_mono_mixer(path_, next);
        soxr_ = open_resampler(path_, next.rate, target_rate_);
        av_channel_layout_uninit(&shape_.layout);
        shape_ = next;
    }

    // Appends resampled samples, never past the cap; in == nullptr flushes.
    void resample(const float* in, size_t count)
    {
        if (!soxr_) {
            out_.insert(out_.end(), in,
                        in + std::min(count, limit_ - std::min(limit_, out_.size())));
            return;
        }
        // Through a small block that stays in the cache: growing out_ first would
        // clear memory only to overwrite it.
        for (;;) {
            if (full())
                return;
            size_t used = 0;
            size_t made = 0;
            soxr_process(soxr_.get(), in, count, &used, block_.data(), block_.size(), &made);
            nonfinite_ += silence_nonfinite(block_.data(), made);
            out_.insert(out_.end(), block_.begin(), block_.begin() + static_cast<ptrdiff_t>(made));
            if (in != nullptr) {
                in += used;
                count -= used;
                if (count == 0)
                    return;
            } else if (made == 0) {
                return;
            }
        }
    }

    std::string path_;
    int target_rate_;
    size_t limit_;
    SwrPtr swr_;
    SoxrPtr soxr_;
    SourceShape shape_;
    std::size_t nonfinite_ = 0;
    std::vector<float> mono_;
    std::array<float, 4096> block_{};
    std::vector<float> out_;
};

}  // namespace

MonoAudio decode_mono(const std::string& path, int target_rate, double max_seconds,
                      DecodeStopCheck stop)
{
    if (target_rate <= 0)
        throw std::invalid_argument("invalid analysis sample rate " + std::to_string(target_rate));
    if (!(max_seconds > 0.0))
        throw std::invalid_argument("the length to decode must be positive");
    silence_ffmpeg_log();

    FileInput input(path, stop);
    FormatPtr fmt = open_container(path, input);
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        check_input(path, input);
        fail(path, "the file holds no audio stream");
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    if (par->sample_rate <= 0)
        fail(path, "the audio stream has no sample rate");
    check_source_shape(path, par->sample_rate, par->ch_layout.nb_channels);
    CodecPtr dec = open_decoder(path, fmt->streams[index]);

    // A day of audio stands in for "no limit".
    const auto limit =
        static_cast<size_t>(std::llround(std::min(max_seconds, 86400.0) * target_rate));
    size_t expected = limit;
    if (fmt->duration > 0)
        expected = static_cast<size_t>(
            std::min(static_cast<double>(fmt->duration) / AV_TIME_BASE * target_rate * 1.01,
                     static_cast<double>(limit)));
    MonoSink sink(path, target_rate, limit, expected);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        fail(path, "out of memory");

    int last_error = 0;
    auto receive_all = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            if (frame->nb_samples > 0)
                input.found_audio();
            sink.push(frame.get());
            av_frame_unref(frame.get());
        }
    };

    bool ended = false;
    while (!sink.full()) {
        int rc = av_read_frame(fmt.get(), packet.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF && rc != AVERROR_EXIT)
                last_error = rc;
            ended = true;
            break;
        }
        if (packet->stream_index == index) {
            // A damaged packet costs a few milliseconds of audio, not the whole file.
            rc = avcodec_send_packet(dec.get(), packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                last_error = rc;
            receive_all();
        }
        av_packet_unref(packet.get());
    }
    if (input.stopped())
        check_input(path, input);
    if (ended) {
        avcodec_send_packet(dec.get(), nullptr);
        receive_all();
        sink.drain();
    }

    MonoAudio audio{sink.take(), target_rate, sink.nonfinite()};
    if (audio.samples.empty()) {
        check_input(path, input);
        std::string why = "no audio could be decoded";
        if (last_error < 0)
            why += " (" + av_error_text(last_error) + ")";
        fail(path, why);
    }
    return audio;
}

}  // namespace analysis

// Exceptions do not cross the module boundary: the loader rebuilds them from the
// status, so both sides need not agree on type identity.
extern "C" __attribute__((visibility("default"))) int
tonvale_decode_mono_v5(const char* path, int rate, double max_seconds,
                       analysis::DecodeStopCheck stop, analysis::MonoAudio* audio,
                       std::string* error)
{
    using namespace analysis::decoder_module;
    try {
        *audio = analysis::decode_mono(path, rate, max_seconds, stop);
        return OK;
    } catch (const analysis::DecodeStopped& e) {
        *error = e.what();
        return STOPPED;
    } catch (const analysis::DecodeError& e) {
        *error = e.what();
        return DECODE_FAILED;
    } catch (const std::invalid_argument& e) {
        *error = e.what();
        return INVALID_ARGUMENT;
    } catch (const std::exception& e) {
        *error = e.what();
        return OTHER_FAILURE;
    } catch (...) {
        *error = "unknown failure in the decoder";
        return OTHER_FAILURE;
    }
}

static_assert(std::is_same_v<decltype(&tonvale_decode_mono_v5), analysis::decoder_module::Entry>);
