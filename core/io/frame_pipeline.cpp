#include "core/io/frame_pipeline.h"

#include "core/io/decoder_module.h"
#include "core/io/decoder_shared.h"
#include "core/io/errors.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>
#include <system_error>
#include <type_traits>

namespace analysis::frames {
namespace {

struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

using decoder_module::UnsupportedFormat;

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

// A source's frames mixed to mono and resampled, appended to an output.
class MonoPipeline {
public:
    MonoPipeline(const std::string& path, FrameSource& source, int target_rate, std::size_t limit,
                 std::vector<float>& out)
        : source_(source), out_(out),
          frames_(BLOCK_FRAMES * static_cast<std::size_t>(source.channels())),
          mixer_(source.channels()), resampler_(path, source.rate(), target_rate, limit),
          // What one block can make, with room for what the resampler held back.
          map_margin_(BLOCK_FRAMES * static_cast<std::size_t>(target_rate / source.rate() + 2))
    {
    }

    // Reads on until `frames` more frames have gone through, the source ends or the
    // output is full; at the end the resampler gives what it holds back.
    void run(std::uint64_t frames = std::numeric_limits<std::uint64_t>::max())
    {
        while (frames > 0 && !done()) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_FRAMES, frames));
            const std::size_t got = source_.read(frames_.data(), want);
            if (got == 0) {
                ended_ = true;
                resampler_.drain(out_);
                return;
            }
            mixer_.mix(frames_.data(), got, mono_);
            map_ahead();
            resampler_.push(mono_, out_);
            frames -= got;
        }
    }

    // Whether the output is all there: the source ended or the output is full.
    bool done() const { return ended_ || resampler_.full(out_); }
    std::size_t nonfinite() const { return mixer_.nonfinite(); }

private:
    static constexpr std::size_t BLOCK_FRAMES = 8192;
    // In steps of a quarter megabyte: a long call would hold back the start of
    // another thread, which needs the process's memory map too.
    static constexpr std::size_t MAP_STEP = 1u << 16;

    // Maps the output's reserved room just ahead of the samples, never all of it: a
    // header that claims a day reserves room that a truthful file never fills.
    void map_ahead()
    {
        if (out_.data() != mapped_data_) {
            mapped_data_ = out_.data();
            mapped_ = out_.size();
        }
        if (out_.size() + map_margin_ <= mapped_ || mapped_ >= out_.capacity())
            return;
        const std::size_t end = std::min(out_.capacity(), out_.size() + map_margin_ + MAP_STEP);
        map_for_writing(out_.data() + mapped_, (end - mapped_) * sizeof(float));
        mapped_ = end;
    }

    FrameSource& source_;
    std::vector<float>& out_;
    std::vector<float> frames_;
    std::vector<float> mono_;
    MonoMixer mixer_;
    Resampler resampler_;
    bool ended_ = false;
    std::size_t map_margin_;
    const float* mapped_data_ = nullptr;
    std::size_t mapped_ = 0;  // samples of out_'s room mapped
};

// Below this a second thread costs more than it saves.
constexpr double SPLIT_FROM_SECONDS = 5.0;
// Stretches of one file take unequal time: the music is denser in one than in
// another, a core is slower or busier. Each is taken by whichever thread is free
// next, and they get shorter towards the end, so that the threads finish close
// together; much shorter ones cost more in their leads than they save.
constexpr double SHORTEST_STRETCH_SECONDS = 3.0;
constexpr std::size_t MOST_STRETCHES = 64;

// The output sample that a source frame maps to.
std::size_t output_at(std::uint64_t frame, int rate, int target_rate)
{
    return static_cast<std::size_t>(frame * static_cast<std::uint64_t>(target_rate) /
                                    static_cast<std::uint64_t>(rate));
}

// Runs a pipeline through a stretch `length` frames long (0: to the end of the
// stream) whose reader starts `lead` frames before it, then on until the output
// holds `covered` samples: the resampler holds some back. Returns the non-numbers
// found in the stretch itself.
std::size_t run_stretch(MonoPipeline& pipeline, const std::vector<float>& out, std::uint64_t lead,
                        std::uint64_t length, std::size_t covered)
{
    pipeline.run(lead);
    const std::size_t before = pipeline.nonfinite();
    if (length == 0) {
        pipeline.run();
        return pipeline.nonfinite() - before;
    }
    pipeline.run(length);
    const std::size_t found = pipeline.nonfinite() - before;
    while (!pipeline.done() && out.size() < covered)
        pipeline.run(4096);
    return found;
}

// What the decoding of a stretch after the first made.
struct Piece {
    std::vector<float> made;  // the lead's output first
    std::size_t skip = 0;     // samples of it to drop
    std::size_t nonfinite = 0;
    bool whole = true;  // false where the stream ended inside the stretch
};

// The stretches after the first, each taken by whichever thread is free next and
// appended to the output as soon as the ones before it are there, so that little
// copying is left when the last one is done.
class StretchQueue {
public:
    StretchQueue(const std::string& path, const FrameSource& source, const Stretches& plan,
                 int target_rate, std::size_t limit, std::vector<float>& out)
        : path_(path), source_(source), plan_(plan), target_rate_(target_rate), limit_(limit),
          out_(out), pieces_(plan.seams.size()), errors_(plan.seams.size())
    {
    }

    // Decodes stretches until none is left, the stream ended or one failed.
    void work() noexcept
    {
        while (!stop_.load()) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= pieces_.size())
                return;
            std::optional<Piece> piece;
            std::exception_ptr error;
            try {
                piece = decode(index);
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard lock(mutex_);
            if (error) {
                errors_[index] = error;
                stop_ = true;
            } else {
                pieces_[index] = std::move(piece);
            }
            append_ready();
        }
    }

    // The first stretch is in the output, `covered` samples of it to keep; where the
    // stream ended before the first seam (a file shorter than its claim), it is all
    // there is.
    void first_done(bool reached, std::size_t covered, std::size_t nonfinite)
    {
        const std::lock_guard lock(mutex_);
        nonfinite_ = nonfinite;
        if (!reached) {
            ended_ = true;
            stop_ = true;
            return;
        }
        out_.resize(covered);
        appended_ = 1;
        append_ready();
    }

    void stop() { stop_ = true; }

    // Once every thread is done: the non-numbers of the whole output; nothing where a
    // stretch was refused and one reader must read the file again. Rethrows what
    // failed otherwise.
    std::optional<std::size_t> finish()
    {
        if (ended_ || appended_ == pieces_.size())
            return nonfinite_;
        for (const std::exception_ptr& error : errors_)
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const UnsupportedFormat&) {
                    return std::nullopt;
                }
            }
        return std::nullopt;
    }

private:
    // Appends the pieces that follow the output without a gap; under the lock.
    void append_ready()
    {
        while (appended_ > 0 && !ended_ && appended_ < pieces_.size() && pieces_[appended_]) {
            Piece& piece = *pieces_[appended_];
            const std::size_t from = std::min(piece.skip, piece.made.size());
            const std::size_t count = piece.made.size() - from;
            if (out_.capacity() >= out_.size() + count)
                map_for_writing(out_.data() + out_.size(), count * sizeof(float));
            out_.insert(out_.end(), piece.made.begin() + static_cast<std::ptrdiff_t>(from),
                        piece.made.end());
            nonfinite_ += piece.nonfinite;
            // Past a stretch in which the stream ended, nothing counts.
            if (!piece.whole) {
                ended_ = true;
                stop_ = true;
            }
            pieces_[appended_].reset();
            ++appended_;
        }
    }

    Piece decode(std::size_t index) const
    {
        const int rate = source_.rate();
        const std::uint64_t begin = plan_.seams[index];
        const bool last = index + 1 == plan_.seams.size();
        const std::unique_ptr<FrameSource> reader = source_.open_at(begin - plan_.lead);
        if (!reader)
            throw UnsupportedFormat("a stretch that cannot be reached");
        if (reader->rate() != rate || reader->channels() != source_.channels())
            throw UnsupportedFormat("the stream changes its format");
        Piece piece;
        piece.skip = output_at(plan_.lead, rate, target_rate_);
        const std::size_t begin_out = output_at(begin, rate, target_rate_);
        const std::size_t covered =
            last ? 0
                 : piece.skip + output_at(plan_.seams[index + 1], rate, target_rate_) - begin_out;
        const std::size_t room = limit_ - begin_out + piece.skip;
        const double expected =
            last ? std::max(0.0, source_.claimed_frames() - static_cast<double>(begin)) *
                       target_rate_ / rate
                 : static_cast<double>(covered);
        piece.made.reserve(std::min(static_cast<std::size_t>(expected * 1.01), room) + 8192);
        MonoPipeline pipeline(path_, *reader, target_rate_, room, piece.made);
        piece.nonfinite = run_stretch(pipeline, piece.made, plan_.lead,
                                      last ? 0 : plan_.seams[index + 1] - begin, covered);
        if (!last) {
            piece.whole = piece.made.size() >= covered;
            if (piece.whole)
                piece.made.resize(covered);
        }
        return piece;
    }

    const std::string& path_;
    const FrameSource& source_;
    const Stretches& plan_;
    int target_rate_;
    std::size_t limit_;
    std::vector<float>& out_;
    std::mutex mutex_;
    std::vector<std::optional<Piece>> pieces_;  // under the lock
    std::vector<std::exception_ptr> errors_;    // under the lock
    std::size_t appended_ = 0;                  // pieces in out_; under the lock
    bool ended_ = false;                        // under the lock
    std::size_t nonfinite_ = 0;                 // under the lock
    std::atomic<std::size_t> next_{1};
    std::atomic<bool> stop_{false};
};

// Decodes on stretches of several threads; nothing where a stretch was refused.
std::optional<std::size_t> decode_in_stretches(const std::string& path, FrameSource& source,
                                               MonoPipeline& head, const Stretches& plan,
                                               int target_rate, std::size_t limit, int threads,
                                               std::vector<float>& out)
{
    StretchQueue queue(path, source, plan, target_rate, limit, out);
    // Last: their threads end before the queue goes.
    std::vector<std::future<void>> helpers;
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.push_back(std::async(std::launch::async, [&queue] { queue.work(); }));
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer do the work
        }
    }
    const std::size_t covered = output_at(plan.seams[1], source.rate(), target_rate);
    try {
        const std::size_t found = run_stretch(head, out, 0, plan.seams[1], covered);
        queue.first_done(out.size() >= covered, covered, found);
    } catch (...) {
        queue.stop();
        throw;
    }
    queue.work();
    for (auto& helper : helpers)
        helper.wait();
    return queue.finish();
}

}  // namespace

std::optional<Stretches> plan_stretches(const FrameSource& source, int target_rate,
                                        double max_seconds, int threads)
{
    const std::uint64_t reach = source.seek_grain();
    if (threads < 2 || reach == 0 || source.rate() <= 0 || target_rate <= 0 || !(max_seconds > 0.0))
        return std::nullopt;
    const auto rate = static_cast<std::uint64_t>(source.rate());
    const std::uint64_t grain =
        std::lcm(reach, rate / std::gcd(rate, static_cast<std::uint64_t>(target_rate)));
    // Only what the analysis reads is worth a thread: the length asked for, and a
    // little more for the resampler's filter. The length is only a claim: the last
    // stretch reads on to the end of the stream or of what is asked for.
    const double second = static_cast<double>(rate);
    const double end =
        std::min(source.claimed_frames(), std::min(max_seconds, 86400.0) * second + second);
    if (!(end >= SPLIT_FROM_SECONDS * second))
        return std::nullopt;
    Stretches plan;
    // A twentieth of a second is many times the resampler's filter.
    plan.lead = (rate / 20 + grain - 1) / grain * grain;
    plan.seams.push_back(0);
    const auto shortest = static_cast<std::uint64_t>(SHORTEST_STRETCH_SECONDS * second);
    const auto whole = static_cast<std::uint64_t>(end);
    const auto readers = static_cast<std::uint64_t>(threads);
    while (plan.seams.size() < MOST_STRETCHES) {
        const std::uint64_t at = plan.seams.back();
        // Where readers start dearly, one stretch a thread; else a share of what is
        // left, which shrinks as the end comes near.
        const std::uint64_t length = source.starts_cheaply()
                                         ? std::max(shortest, (whole - at) / (2 * readers))
                                         : (whole + readers - 1) / readers;
        const std::uint64_t next = (at + length) / grain * grain;
        if (next <= at + plan.lead || next + std::min(shortest, length) > whole)
            break;
        plan.seams.push_back(next);
    }
    if (plan.seams.size() < 2 || output_at(plan.seams.back(), source.rate(), target_rate) >=
                                     output_limit(target_rate, max_seconds))
        return std::nullopt;
    return plan;
}

MonoAudio decode_to_mono(const std::string& path, FrameSource& source, int target_rate,
                         double max_seconds, int threads)
{
    const int rate = source.rate();
    const std::size_t limit = output_limit(target_rate, max_seconds);
    MonoAudio audio;
    audio.rate = target_rate;
    // The header's length is only a claim: a lying one reserves no more than the cap.
    const double claimed = source.claimed_frames() > 0
                               ? source.claimed_frames() * target_rate / rate
                               : static_cast<double>(limit);
    audio.samples.reserve(
        static_cast<std::size_t>(std::min(claimed * 1.01, static_cast<double>(limit))) + 8192);
    prefer_huge_pages(audio.samples.data(), audio.samples.capacity() * sizeof(float));

    MonoPipeline head(path, source, target_rate, limit, audio.samples);
    std::optional<std::size_t> nonfinite;
    if (const auto plan = plan_stretches(source, target_rate, max_seconds, threads)) {
        nonfinite = decode_in_stretches(path, source, head, *plan, target_rate, limit, threads,
                                        audio.samples);
        if (!nonfinite) {
            // A stretch was refused (a damaged packet, a seek that failed): one reader
            // reads it all again, and meets the fault itself if it is one.
            audio.samples.clear();
            const std::unique_ptr<FrameSource> again = source.open_at(0);
            if (!again)
                throw UnsupportedFormat("a stream that cannot be read again");
            MonoPipeline alone(path, *again, target_rate, limit, audio.samples);
            alone.run();
            nonfinite = alone.nonfinite();
        }
    } else {
        head.run();
        nonfinite = head.nonfinite();
    }
    if (audio.samples.size() > limit)
        audio.samples.resize(limit);
    if (audio.samples.empty())
        throw UnsupportedFormat("no audio");
    audio.nonfinite = *nonfinite;
    return audio;
}

}  // namespace analysis::frames
