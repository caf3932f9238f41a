/*
 * Decodes one audio stream of a local file into mono float samples at a target rate. FileInput
 * feeds FFmpeg through a descriptor it opened, and open_container and open_decoder set up demuxing
 * and decoding. load_audio_mono sends the chosen stream's packets to the decoder and pushes each
 * frame into MonoSink, which zeroes non-finite samples and resamples to mono until its limit. At
 * end of file the decoder and resampler are flushed; setup failures and an empty result throw
 * DecodeError naming the path.
 */
#include "core/io/audio_decoder.h"

#include "core/io/decoder_module.h"
#include "core/io/decoder_shared.h"
#include "core/io/errors.h"
#include "core/io/regular_file.h"

#include <algorithm>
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
    // call_once sets the level a single time, even when several threads start decodes together.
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

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

[[noreturn]] void fail(const std::string& path, const std::string& what)
{
    throw DecodeError("cannot decode '" + path + "': " + what);
}

// FFmpeg reads the file through a descriptor we opened, never through its own URL
// handling: a name like "pipe:0" or "Intro: take 1.mp3" stays a file name.
class FileInput {
public:
    explicit FileInput(const std::string& path)
    {
        try {
            fd_ = theory::open_regular_file(path);
        } catch (const theory::FileAccessError& e) {
            throw DecodeError(e.what());
        }
        constexpr int BUFFER_BYTES = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER_BYTES));
        // The context reads through read() and seeks through seek(), with this object as opaque;
        // write_flag 0 makes it read-only. A failed allocation leaves avio_ null, which the next
        // check catches.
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
        // The context may have replaced the buffer it was given, so the buffer it holds now is the
        // one freed, before the context itself.
        if (avio_)
            av_freep(&avio_->buffer);
        avio_context_free(&avio_);
    }

    AVIOContext* avio() const { return avio_; }

private:
    static int read(void* opaque, uint8_t* buf, int size)
    {
        const int fd = static_cast<FileInput*>(opaque)->fd_.get();
        // Retries reads that a signal interrupted; end of file must be reported as AVERROR_EOF
        // rather than 0.
        for (;;) {
            const ssize_t got = ::read(fd, buf, static_cast<size_t>(size));
            if (got > 0)
                return static_cast<int>(got);
            if (got == 0)
                return AVERROR_EOF;
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        const int fd = static_cast<FileInput*>(opaque)->fd_.get();
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is a flag for FFmpeg alone, so it is masked off before lseek sees whence;
        // AVSEEK_SIZE above only asks for the size.
        const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }

    theory::FileDescriptor fd_;
    AVIOContext* avio_ = nullptr;
};

// Playlists and reference movies name other files or URLs; a recording must not
// make the program read anything but itself.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

FormatPtr open_container(const std::string& path, FileInput& input)
{
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        fail(path, "out of memory");
    // With a caller-owned pb and AVFMT_FLAG_CUSTOM_IO, closing the format context leaves
    // FileInput's context alone, and io_open refuses any other file the container names.
    raw->pb = input.avio();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = refuse_nested_open;
    // The name only helps the format probe; it is never opened by FFmpeg.
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    // A failed avformat_open_input frees the context itself, which is why raw is wrapped only
    // after success.
    if (rc < 0)
        throw DecodeError("cannot open '" + path + "': " + av_error_text(rc));
    FormatPtr fmt(raw);
    rc = avformat_find_stream_info(fmt.get(), nullptr);
    if (rc < 0)
        fail(path, "cannot read stream information: " + av_error_text(rc));
    return fmt;
}

void check_source_shape(const std::string& path, int rate, int channels)
{
    if (const std::string problem = source_shape_problem(rate, channels); !problem.empty())
        fail(path, problem);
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
    // Interleaved audio keeps every channel in plane 0, while planar audio has one plane per
    // channel; 1024 stereo samples are two planes of 1024 or one plane of 2048.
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
    // The first pass only counts, so a frame with no bad samples is never made writable, which
    // could copy buffers that are shared.
    const std::size_t found = is_float ? scan(static_cast<float*>(nullptr), false)
                                       : scan(static_cast<double*>(nullptr), false);
    if (found == 0 || av_frame_make_writable(frame) < 0)
        return found;
    is_float ? scan(static_cast<float*>(nullptr), true) : scan(static_cast<double*>(nullptr), true);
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
    // Copies the stream's parameters into the context before opening it; the first of the two
    // steps to fail is the one reported.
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

SwrPtr open_mono_resampler(const std::string& path, const SourceShape& source, int target_rate)
{
    AVChannelLayout in_layout;
    // A layout with unspecified order or no channel count is replaced by the default layout for
    // its count, at least one channel, so the resampler knows how to mix it down.
    if (source.layout.order == AV_CHANNEL_ORDER_UNSPEC || source.layout.nb_channels <= 0)
        av_channel_layout_default(&in_layout, std::max(1, source.layout.nb_channels));
    else
        av_channel_layout_copy(&in_layout, &source.layout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, target_rate, &in_layout,
                                 source.format, source.rate, 0, nullptr);
    // swr_alloc_set_opts2 keeps its own copy of the layouts, so the local one is released here;
    // raw is wrapped even on failure so that it is freed.
    av_channel_layout_uninit(&in_layout);
    SwrPtr swr(raw);
    // Half the default filter length: the little extra aliasing near the top of
    // the band is far above the pitches and onsets analysed, and decoding is the
    // larger part of the analysis time.
    if (rc >= 0)
        rc = av_opt_set_int(swr.get(), "filter_size", 16, 0);
    if (rc >= 0)
        rc = swr_init(swr.get());
    if (rc < 0)
        fail(path, "cannot set up resampling to mono at " + std::to_string(target_rate) +
                       " Hz: " + av_error_text(rc));
    return swr;
}

// Pulls decoded frames through the resampler into a bounded mono buffer. A frame whose
// format, rate or channel layout differs from the one before (a changing stream, or a
// decoder that only learns them from the first frame) gets a resampler of its own, so
// the resampler never reads planes or samples a frame does not have.
class MonoSink {
public:
    MonoSink(std::string path, int target_rate, size_t limit, size_t expected)
        : path_(std::move(path)), target_rate_(target_rate), limit_(limit)
    {
        // Growing by doubling would copy the samples several times over.
        out_.reserve(std::min(limit, expected) + 8192);
        prefer_huge_pages(out_.data(), out_.capacity() * sizeof(float));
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
        // Non-finite samples are zeroed in place before the resampler reads the frame.
        nonfinite_ += silence_nonfinite(frame);
        convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    void drain()
    {
        if (swr_)
            convert(nullptr, 0);
    }

    std::vector<float> take()
    {
        // The last conversion can overshoot the limit; the excess is cut so that no more than
        // limit samples are returned.
        if (out_.size() > limit_)
            out_.resize(limit_);
        return std::move(out_);
    }

private:
    void reopen(const AVFrame* frame)
    {
        check_source_shape(path_, frame->sample_rate, frame->ch_layout.nb_channels);
        // Samples still held by the old resampler are flushed before it is replaced, so nothing is
        // lost at the boundary.
        drain();
        SourceShape next;
        next.format = static_cast<AVSampleFormat>(frame->format);
        next.rate = frame->sample_rate;
        if (av_channel_layout_copy(&next.layout, &frame->ch_layout) < 0)
            fail(path_, "out of memory");
        swr_ = open_mono_resampler(path_, next, target_rate_);
        // shape_ takes over next's layout allocation after releasing its own; next is never
        // uninitialised, so the layout is freed only once.
        av_channel_layout_uninit(&shape_.layout);
        shape_ = next;
    }

    void convert(const uint8_t** in, int in_count)
    {
        if (full())
            return;
        // An upper bound on the output for in_count input samples plus what the resampler still
        // holds, then capped: with limit 1,000,000 and 999,000 stored, room is at most 1,000 +
        // 65,536 = 66,536.
        int room = swr_get_out_samples(swr_.get(), in_count);
        if (room <= 0)
            return;
        // Never more than the cap and one frame's worth, whatever a frame claims.
        room = static_cast<int>(
            std::min<size_t>(static_cast<size_t>(room), limit_ - out_.size() + 65536));
        size_t old = out_.size();
        // The vector grows to room first so swr_convert writes straight into it, then shrinks to
        // what was produced; a negative result adds nothing.
        out_.resize(old + static_cast<size_t>(room));
        auto* dst = reinterpret_cast<uint8_t*>(out_.data() + old);
        int got = swr_convert(swr_.get(), &dst, room, in, in_count);
        out_.resize(old + static_cast<size_t>(std::max(got, 0)));
    }

    std::string path_;
    int target_rate_;
    size_t limit_;
    SwrPtr swr_;
    SourceShape shape_;
    std::size_t nonfinite_ = 0;
    std::vector<float> out_;
};

}  // namespace

// FFmpeg's decoders here are fast enough on one thread.
MonoAudio load_audio_mono(const std::string& path, int target_rate, double max_seconds,
                          [[maybe_unused]] const DecodeHints& hints)
{
    check_decode_request(target_rate, max_seconds);
    silence_ffmpeg_log();

    // input is declared before fmt so it is destroyed after it, because the format context reads
    // through input's AVIO context until it is closed.
    FileInput input(path);
    FormatPtr fmt = open_container(path, input);
    int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        fail(path, "the file holds no audio stream");
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    if (par->sample_rate <= 0)
        fail(path, "the audio stream has no sample rate");
    // Checked from the header before decoding starts; each frame's own shape is checked again
    // whenever the sink reopens its resampler.
    check_source_shape(path, par->sample_rate, par->ch_layout.nb_channels);
    CodecPtr dec = open_decoder(path, fmt->streams[index]);

    const size_t limit = output_limit(target_rate, max_seconds);
    size_t expected = limit;
    // duration is in AV_TIME_BASE units (microseconds): a 60 s file at 22050 Hz expects 60 × 22050
    // × 1.01 = 1,336,230 samples, capped at limit.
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
    // Takes every frame the decoder has ready; the loop ends on any error code, including EAGAIN
    // when more input is needed and end of stream after a flush.
    auto receive_all = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            sink.push(frame.get());
            av_frame_unref(frame.get());
        }
    };

    bool eof = false;
    // Reading stops as soon as the sink is full, so the rest of a long file is never read and,
    // with eof still false, nothing is flushed.
    while (!sink.full()) {
        int rc = av_read_frame(fmt.get(), packet.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF)
                last_error = rc;
            eof = true;
            break;
        }
        if (packet->stream_index == index) {
            // A damaged packet costs a few milliseconds of audio, not the whole file.
            rc = avcodec_send_packet(dec.get(), packet.get());
            // Other send errors are only remembered, and decoding goes on with the next packet.
            if (rc < 0 && rc != AVERROR(EAGAIN))
                last_error = rc;
            receive_all();
        }
        av_packet_unref(packet.get());
    }
    if (eof) {
        // A null packet puts the decoder into draining mode, so receive_all gets the frames it was
        // still holding; drain then flushes the resampler.
        avcodec_send_packet(dec.get(), nullptr);
        receive_all();
        sink.drain();
    }

    MonoAudio audio{sink.take(), target_rate, sink.nonfinite()};
    // Partly decoded audio is returned even after errors; only an empty result fails, with the
    // last FFmpeg error appended when there was one.
    if (audio.samples.empty()) {
        std::string why = "no audio could be decoded";
        if (last_error < 0)
            why += " (" + av_error_text(last_error) + ")";
        fail(path, why);
    }
    return audio;
}

MonoAudio decoder_module::decode(const std::string& path, int target_rate, double max_seconds,
                                 const DecodeHints& hints)
{
    return load_audio_mono(path, target_rate, max_seconds, hints);
}

}  // namespace analysis
