/*
 * Decodes an audio file with FFmpeg into mono float samples at a chosen rate, stopping once a
 * length limit is reached. load_audio_mono opens the container and keeps only the best audio
 * stream. It then opens that stream's decoder and a resampler that mixes to mono and converts rate
 * and sample format in one step, and feeds packets through both into MonoSink. Every FFmpeg object
 * is held by a unique_ptr with the matching free function, so a throw from fail at any step
 * releases whatever was opened. Errors from damaged packets are remembered and reported only when
 * no audio at all came out.
 */
#include "theory/analysis/audio_decoder.h"

#include "theory/analysis/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace analysis {
namespace {

std::string av_error_text(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    // The buffer starts zeroed, so it holds a terminated string even if av_strerror writes
    // nothing.
    return buf;
}

// FFmpeg's own log lines would repeat what DecodeError already says, on stderr.
void silence_ffmpeg_log()
{
    static std::once_flag once;
    // call_once sets the level a single time per process, even when decodes run on several threads
    // at once.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Megabytes of samples fault in 4 KiB at a time otherwise, which costs more than
// the resampling on some virtual machines.
void prefer_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#ifdef __linux__
    constexpr std::uintptr_t huge = 2u << 20;
    // The start is rounded up and the end rounded down to 2 MiB boundaries, so only whole huge
    // pages inside the buffer are advised. Example: data at 0x1000 with 5 MiB gives begin 0x200000
    // and end 0x400000, one 2 MiB page. The result of madvise is ignored.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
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

FormatPtr open_container(const std::string& path)
{
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    // The pointer is wrapped only after a successful open, because avformat_open_input frees the
    // context itself when it fails.
    if (rc < 0)
        throw DecodeError("cannot open '" + path + "': " + av_error_text(rc));
    FormatPtr fmt(raw);
    rc = avformat_find_stream_info(fmt.get(), nullptr);
    if (rc < 0)
        fail(path, "cannot read stream information: " + av_error_text(rc));
    return fmt;
}

CodecPtr open_decoder(const std::string& path, const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        fail(path, std::string("no decoder for codec ") + avcodec_get_name(stream->codecpar->codec_id));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        fail(path, "out of memory");
    int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    // The decoder is opened only if copying the stream's parameters succeeded; either failure ends
    // in the same message.
    if (rc >= 0)
        rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0)
        fail(path, std::string("cannot open the ") + codec->name + " decoder: " + av_error_text(rc));
    return ctx;
}

SwrPtr open_mono_resampler(const std::string& path, const AVCodecContext* dec, int target_rate)
{
    AVChannelLayout in_layout;
    // When the decoder reports an unspecified order or no channels, the default layout for the
    // channel count (at least one) is used.
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || dec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in_layout, std::max(1, dec->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in_layout, &dec->ch_layout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, target_rate, &in_layout,
                                 dec->sample_fmt, dec->sample_rate, 0, nullptr);
    // in_layout is released whether or not the allocation succeeded.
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

// Pulls decoded frames through the resampler into a bounded mono buffer.
class MonoSink {
public:
    // The extra 8192 slots leave room for the final convert call, which can run past limit before
    // full() stops further input.
    MonoSink(SwrContext* swr, size_t limit, size_t expected) : swr_(swr), limit_(limit)
    {
        // Growing by doubling would copy the samples several times over.
        out_.reserve(std::min(limit, expected) + 8192);
        prefer_huge_pages(out_.data(), out_.capacity() * sizeof(float));
    }

    bool full() const { return out_.size() >= limit_; }

    void push(const AVFrame* frame)
    {
        // extended_data holds one pointer per plane, so planar and interleaved formats both pass
        // straight to swr_convert.
        convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // With no input, swr_convert flushes the samples the resampler still holds back.
    void drain() { convert(nullptr, 0); }

    std::vector<float> take()
    {
        // Trims the overshoot of the last convert, so exactly limit samples are returned at most.
        if (out_.size() > limit_)
            out_.resize(limit_);
        return std::move(out_);
    }

private:
    void convert(const uint8_t** in, int in_count)
    {
        if (full())
            return;
        // room is the most the resampler can produce for this input plus what it holds back. The
        // vector is grown by room, written in place, then shrunk to what was produced; a negative
        // result from swr_convert counts as zero.
        int room = swr_get_out_samples(swr_, in_count);
        if (room <= 0)
            return;
        size_t old = out_.size();
        out_.resize(old + static_cast<size_t>(room));
        auto* dst = reinterpret_cast<uint8_t*>(out_.data() + old);
        int got = swr_convert(swr_, &dst, room, in, in_count);
        out_.resize(old + static_cast<size_t>(std::max(got, 0)));
    }

    SwrContext* swr_;
    size_t limit_;
    std::vector<float> out_;
};

}  // namespace

MonoAudio load_audio_mono(const std::string& path, int target_rate, double max_seconds)
{
    if (target_rate <= 0)
        throw std::invalid_argument("invalid analysis sample rate " + std::to_string(target_rate));
    // Written as a negation so that NaN is rejected as well.
    if (!(max_seconds > 0.0))
        throw std::invalid_argument("the length to decode must be positive");
    silence_ffmpeg_log();

    FormatPtr fmt = open_container(path);
    int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        fail(path, "the file holds no audio stream");
    // Discarding every other stream lets av_read_frame skip their packets; the stream_index check
    // below still filters any that arrive.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    CodecPtr dec = open_decoder(path, fmt->streams[index]);
    if (dec->sample_rate <= 0)
        fail(path, "the audio stream has no sample rate");
    SwrPtr swr = open_mono_resampler(path, dec.get(), target_rate);

    // A day of audio stands in for "no limit".
    const double seconds = std::min(max_seconds, 86400.0);
    // Example: 90 s at 22050 Hz gives a limit of 1,984,500 samples.
    const auto limit = static_cast<size_t>(std::llround(seconds * target_rate));
    size_t expected = limit;
    // duration is in AV_TIME_BASE units; 1 % is added as margin. A 60 s file at 22050 Hz expects
    // 1,336,230 samples.
    if (fmt->duration > 0)
        expected = static_cast<size_t>(static_cast<double>(fmt->duration) / AV_TIME_BASE * target_rate * 1.01);
    MonoSink sink(swr.get(), limit, expected);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        fail(path, "out of memory");

    int last_error = 0;
    // Drains every frame the decoder has ready; each frame is unreferenced after use so the same
    // AVFrame can be reused.
    auto receive_all = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            sink.push(frame.get());
            av_frame_unref(frame.get());
        }
    };

    bool eof = false;
    // The loop ends as soon as the sink is full, so the rest of a long file is never read; eof is
    // set only when reading fails.
    while (!sink.full()) {
        int rc = av_read_frame(fmt.get(), packet.get());
        if (rc < 0) {
            // A read error other than end of file also ends reading, and its code is kept for the
            // final message.
            if (rc != AVERROR_EOF)
                last_error = rc;
            eof = true;
            break;
        }
        if (packet->stream_index == index) {
            // A damaged packet costs a few milliseconds of audio, not the whole file.
            rc = avcodec_send_packet(dec.get(), packet.get());
            // EAGAIN is not recorded as an error; frames are received after every send in either
            // case.
            if (rc < 0 && rc != AVERROR(EAGAIN))
                last_error = rc;
            receive_all();
        }
        av_packet_unref(packet.get());
    }
    // The decoder is flushed only when input ran out; when the limit stopped the loop, the sink is
    // full and more output would be dropped.
    if (eof) {
        avcodec_send_packet(dec.get(), nullptr);
        receive_all();
        sink.drain();
    }

    MonoAudio audio{sink.take(), target_rate};
    // An empty result is an error, with the last decoder or reader error added when there was one.
    if (audio.samples.empty()) {
        std::string why = "no audio could be decoded";
        if (last_error < 0)
            why += " (" + av_error_text(last_error) + ")";
        fail(path, why);
    }
    return audio;
}

}  // namespace analysis
