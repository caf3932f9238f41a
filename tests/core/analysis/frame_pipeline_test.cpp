#include "core/io/frame_pipeline.h"

#include "core/io/decoder_module.h"
#include "core/io/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using analysis::MonoAudio;
using analysis::decoder_module::UnsupportedFormat;
using analysis::frames::FrameSource;

// A stream computed from the frame's index, so that every reader of it, wherever it
// starts, gives the same frames: what a decoder that seeks exactly gives.
struct Stream {
    int rate = 44100;
    int channels = 2;
    std::uint64_t frames = 0;  // what there is
    double claimed = -1.0;     // what the header says; -1: the truth
    std::uint64_t grain = 1;   // where a second reader may start; 0: nowhere
    bool cheap_starts = true;
    std::set<std::uint64_t> refused_starts;  // a second reader refused there
    std::set<std::uint64_t> not_numbers;     // frames whose first channel is NaN
    std::uint64_t damaged_from = std::numeric_limits<std::uint64_t>::max();

    float sample(std::uint64_t frame, int channel) const
    {
        const double t = static_cast<double>(frame) / rate;
        return static_cast<float>(0.3 *
                                      std::sin(2 * std::numbers::pi * (220.0 + 40 * channel) * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 3100.0 * t + channel));
    }
};

class StreamSource : public FrameSource {
public:
    StreamSource(const Stream& stream, std::uint64_t at) : stream_(stream), at_(at) {}

    int rate() const override { return stream_.rate; }
    int channels() const override { return stream_.channels; }
    double claimed_frames() const override
    {
        return stream_.claimed >= 0 ? stream_.claimed : static_cast<double>(stream_.frames);
    }
    std::size_t read(float* out, std::size_t frames) override
    {
        std::size_t done = 0;
        for (; done < frames && at_ < stream_.frames; ++done, ++at_) {
            if (at_ >= stream_.damaged_from)
                throw UnsupportedFormat("a damaged frame");
            for (int c = 0; c < stream_.channels; ++c)
                out[done * static_cast<std::size_t>(stream_.channels) +
                    static_cast<std::size_t>(c)] = c == 0 && stream_.not_numbers.count(at_)
                                                       ? std::numeric_limits<float>::quiet_NaN()
                                                       : stream_.sample(at_, c);
        }
        return done;
    }
    std::uint64_t seek_grain() const override { return stream_.grain; }
    bool starts_cheaply() const override { return stream_.cheap_starts; }
    std::unique_ptr<FrameSource> open_at(std::uint64_t at) const override
    {
        EXPECT_EQ(at % stream_.grain, 0u) << "a start off the grain";
        if (stream_.refused_starts.count(at))
            throw UnsupportedFormat("a start that fails");
        return std::make_unique<StreamSource>(stream_, at);
    }

private:
    const Stream& stream_;
    std::uint64_t at_;
};

MonoAudio decode(const Stream& stream, int threads, int target_rate = analysis::ANALYSIS_RATE,
                 double max_seconds = analysis::DEFAULT_MAX_SECONDS)
{
    StreamSource source(stream, 0);
    return analysis::frames::decode_to_mono("stream", source, target_rate, max_seconds, threads);
}

// Where `threads` threads would cut the stream.
std::optional<analysis::frames::Stretches> plan_for(const Stream& stream, int threads = 2)
{
    const StreamSource source(stream, 0);
    return analysis::frames::plan_stretches(source, analysis::ANALYSIS_RATE,
                                            analysis::DEFAULT_MAX_SECONDS, threads);
}

double largest_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, static_cast<double>(std::abs(a[i] - b[i])));
    return worst;
}

// Decoded on several threads, a stream is the same as on one: as long, the same
// samples up to the resampler's rounding, and exactly the same where nothing is
// resampled.
TEST(FramePipeline, StretchesJoinAsOneReaderReadsIt)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        double seconds;
        std::uint64_t grain;
        int threads;
        bool cheap_starts = true;
    };
    const Case cases[] = {
        {"44.1 kHz stereo, two threads", 44100, 2, 61.3, 1, 2},
        {"48 kHz mono, three threads", 48000, 1, 37.0, 1, 3},
        {"MP3-like: frame grain, dear starts", 44100, 1, 45.5, 1152, 2, false},
        {"MP3-like at 48 kHz", 48000, 2, 20.2, 1152, 4, false},
        {"already at the analysis rate", 22050, 2, 30.0, 1, 2},
        {"just long enough to split", 44100, 2, 6.0, 1, 2},
        {"long, many threads", 44100, 1, 85.0, 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.rate = c.rate;
        stream.channels = c.channels;
        stream.frames = static_cast<std::uint64_t>(c.seconds * c.rate);
        stream.grain = c.grain;
        stream.cheap_starts = c.cheap_starts;
        ASSERT_TRUE(plan_for(stream, c.threads));
        const MonoAudio one = decode(stream, 1);
        const MonoAudio many = decode(stream, c.threads);
        ASSERT_EQ(one.samples.size(), many.samples.size());
        EXPECT_NEAR(static_cast<double>(one.samples.size()), c.seconds * analysis::ANALYSIS_RATE,
                    2.0);
        if (c.rate == analysis::ANALYSIS_RATE)
            EXPECT_EQ(one.samples, many.samples);
        else
            EXPECT_LT(largest_difference(one.samples, many.samples), 1e-4);
    }
}

// The header's length is only a claim: a file longer or shorter than it says
// decodes to all it holds, and a limit on the length still holds.
TEST(FramePipeline, LyingLengthAndLimit)
{
    struct Case {
        const char* name;
        double seconds;
        double claimed_seconds;
        double max_seconds;
    };
    const Case cases[] = {
        {"longer than claimed", 40.0, 12.0, analysis::DEFAULT_MAX_SECONDS},
        {"shorter than claimed", 20.0, 60.0, analysis::DEFAULT_MAX_SECONDS},
        {"ends before the first seam", 4.0, 60.0, analysis::DEFAULT_MAX_SECONDS},
        {"ends inside a middle stretch", 31.0, 90.0, analysis::DEFAULT_MAX_SECONDS},
        {"a limit below the length", 50.0, 50.0, 21.5},
        {"a limit and a lie", 50.0, 10.0, 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.frames = static_cast<std::uint64_t>(c.seconds * stream.rate);
        stream.claimed = c.claimed_seconds * stream.rate;
        const MonoAudio one = decode(stream, 1, analysis::ANALYSIS_RATE, c.max_seconds);
        const MonoAudio two = decode(stream, 2, analysis::ANALYSIS_RATE, c.max_seconds);
        const double expected = std::min(c.seconds, c.max_seconds) * analysis::ANALYSIS_RATE;
        EXPECT_NEAR(static_cast<double>(one.samples.size()), expected, 2.0);
        ASSERT_EQ(one.samples.size(), two.samples.size());
        EXPECT_LT(largest_difference(one.samples, two.samples), 1e-4);
    }
}

// Where a second reader cannot start, one reader reads the whole file again; a
// damaged frame still fails the decoding, whichever thread meets it first.
TEST(FramePipeline, RefusedStretchFallsBackToOneReader)
{
    Stream stream;
    stream.frames = 50 * 44100;
    const auto plan = plan_for(stream);
    ASSERT_TRUE(plan);
    ASSERT_GE(plan->seams.size(), 3u);
    const MonoAudio one = decode(stream, 1);

    stream.refused_starts = {plan->seams[2] - plan->lead};
    const MonoAudio refused = decode(stream, 2);
    ASSERT_EQ(one.samples.size(), refused.samples.size());
    EXPECT_EQ(one.samples, refused.samples);  // one reader, as without threads

    stream.refused_starts.clear();
    for (const std::uint64_t damaged :
         {std::uint64_t{44100}, plan->seams[1] + 100, stream.frames - 10}) {
        SCOPED_TRACE(damaged);
        stream.damaged_from = damaged;
        EXPECT_THROW(decode(stream, 2), UnsupportedFormat);
    }
}

// Samples that are not numbers are silenced and counted once each, also next to a
// seam, where two readers both read them.
TEST(FramePipeline, CountsNonNumbersOnce)
{
    Stream stream;
    stream.frames = 40 * 44100;
    const auto plan = plan_for(stream);
    ASSERT_TRUE(plan);
    stream.not_numbers = {10,
                          plan->seams[1] - 1,
                          plan->seams[1],
                          plan->seams[1] + 5,
                          plan->seams.back() - plan->lead / 2,
                          stream.frames - 1};
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        const MonoAudio audio = decode(stream, threads);
        EXPECT_EQ(audio.nonfinite, stream.not_numbers.size());
        EXPECT_TRUE(std::all_of(audio.samples.begin(), audio.samples.end(),
                                [](float x) { return std::isfinite(x); }));
    }
}

// Where the file is cut: on whole output samples and the reader's grain, in
// stretches that shrink towards the end and are never too short, and not at all
// where one thread does better.
TEST(FramePipeline, PlansStretches)
{
    Stream stream;
    stream.rate = 48000;
    stream.grain = 1152;
    stream.cheap_starts = false;
    stream.frames = 80 * 48000;
    const auto plan = plan_for(stream);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->seams.size(), 2u);  // dear starts: one stretch a thread
    stream.cheap_starts = true;
    const auto cheap = plan_for(stream);
    ASSERT_TRUE(cheap);
    ASSERT_GT(cheap->seams.size(), 4u);
    EXPECT_LE(cheap->seams.size(), 64u);
    EXPECT_EQ(cheap->seams.front(), 0u);
    // 48000 frames make 22050 samples: 320 frames make a whole number of them.
    EXPECT_EQ(cheap->lead % 5760, 0u);
    EXPECT_GE(cheap->lead, 48000u / 20);
    std::uint64_t previous = stream.frames;
    for (std::size_t i = 1; i < cheap->seams.size(); ++i) {
        EXPECT_EQ(cheap->seams[i] % 5760, 0u);
        const std::uint64_t length = cheap->seams[i] - cheap->seams[i - 1];
        EXPECT_LE(length, previous + 5760);
        EXPECT_GE(length, 3u * 48000 - 5760);
        previous = length;
    }
    EXPECT_GE(stream.frames - cheap->seams.back(), 3u * 48000);

    struct Refusal {
        const char* name;
        std::uint64_t frames;
        std::uint64_t grain;
        int threads;
    };
    for (const auto& r :
         {Refusal{"shorter than 5 s", 4 * 48000, 1, 2},
          Refusal{"no second reader", 60 * 48000, 0, 2}, Refusal{"one thread", 60 * 48000, 1, 1}}) {
        SCOPED_TRACE(r.name);
        stream.frames = r.frames;
        stream.grain = r.grain;
        EXPECT_FALSE(plan_for(stream, r.threads));
    }
}

}  // namespace
