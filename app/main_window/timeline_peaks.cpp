/*
 * Builds and reads a min/max overview of a waveform. compute_peaks splits the samples into equal
 * buckets and keeps each bucket's lowest and highest sample, clamped to [−1, 1]. range combines
 * the buckets a time span covers. peaks_of_file decodes a file at a low rate and passes it to
 * compute_peaks, or throws in builds without decoding.
 */
#include "timeline_peaks.h"

#if TONVALE_APP_WITH_ANALYSIS
#include "core/io/audio_decoder.h"
#endif

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tonvale {

std::pair<float, float> WaveformPeaks::range(double from_s, double to_s) const
{
    if (low.empty() || bucket_seconds <= 0.0)
        return {0.0f, 0.0f};
    const auto count = static_cast<long>(low.size());
    // Flooring the start and ceiling the end covers every bucket the span touches. For 0.025–0.035
    // s with 0.01 s buckets, the indexes are 2 up to 4, exclusive, so buckets 2 and 3 are read.
    const long first = std::max(0L, static_cast<long>(std::floor(from_s / bucket_seconds)));
    // At least one bucket, so a column narrower than a bucket still shows its sound.
    const long last =
        std::min(count, std::max(first + 1, static_cast<long>(std::ceil(to_s / bucket_seconds))));
    // A span that starts after the last bucket gives (0, 0).
    if (first >= count || last <= first)
        return {0.0f, 0.0f};
    float lo = low[static_cast<std::size_t>(first)];
    float hi = high[static_cast<std::size_t>(first)];
    for (long i = first + 1; i < last; ++i) {
        lo = std::min(lo, low[static_cast<std::size_t>(i)]);
        hi = std::max(hi, high[static_cast<std::size_t>(i)]);
    }
    return {lo, hi};
}

WaveformPeaks compute_peaks(const std::vector<float>& samples, int rate, double bucket_seconds)
{
    WaveformPeaks peaks;
    // A rate or bucket length of zero or below gives empty peaks, with the default bucket length
    // and zero duration.
    if (rate <= 0 || bucket_seconds <= 0.0)
        return peaks;
    peaks.bucket_seconds = bucket_seconds;
    peaks.duration = static_cast<double>(samples.size()) / rate;
    const auto per_bucket =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(bucket_seconds * rate)));
    // The bucket length is recomputed from the whole number of samples, so times match the buckets
    // exactly. At 4000 Hz, 0.01 s is 40 samples. At 22050 Hz, 220.5 rounds to 221 samples, about
    // 0.010023 s.
    peaks.bucket_seconds = static_cast<double>(per_bucket) / rate;
    // Ceiling division means the last bucket may be shorter but is never empty, so minmax_element
    // always has a sample to return.
    const std::size_t buckets = (samples.size() + per_bucket - 1) / per_bucket;
    peaks.low.resize(buckets);
    peaks.high.resize(buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t from = b * per_bucket;
        const std::size_t to = std::min(samples.size(), from + per_bucket);
        const auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<long>(from),
                                                  samples.begin() + static_cast<long>(to));
        // A non-finite extreme is stored as 0.
        peaks.low[b] = std::isfinite(*lo) ? std::clamp(*lo, -1.0f, 1.0f) : 0.0f;
        peaks.high[b] = std::isfinite(*hi) ? std::clamp(*hi, -1.0f, 1.0f) : 0.0f;
    }
    return peaks;
}

WaveformPeaks peaks_of_file([[maybe_unused]] const std::string& path)
{
#if TONVALE_APP_WITH_ANALYSIS
    // 4 kHz keeps the outline; three hours at most.
    constexpr int OUTLINE_RATE = 4000;
    const auto audio = analysis::load_audio_mono(path, OUTLINE_RATE, 3.0 * 3600.0);
    // If the decoder reports no rate, the requested rate is used, so compute_peaks does not return
    // empty peaks for that reason.
    return compute_peaks(audio.samples, audio.rate > 0 ? audio.rate : OUTLINE_RATE);
#else
    throw std::runtime_error("this build cannot decode audio");
#endif
}

}  // namespace tonvale
