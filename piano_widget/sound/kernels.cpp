#include "piano_widget/sound/kernels.h"

#include "piano_widget/sound/fast_math.h"
#include "piano_widget/sound/simd.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace sound::kernels {

namespace {

using fastmath::exp_approx;
using fastmath::log_approx;
using fastmath::sin_approx;
using fastmath::tanh_approx;

// Per-thread scratch memory that grows to the longest note seen and is then reused, so a
// render does not allocate per stage.
template <typename T, int Slot>
std::span<T> scratch(size_t n)
{
    thread_local std::vector<T> storage;
    if (storage.size() < n)
        storage.resize(n);
    return {storage.data(), n};
}

// Converts a real sample count to an integer by truncation, clamped into [lo, hi] first so
// that an absurd argument cannot overflow the conversion.
long long trunc_clamped(double v, long long lo, long long hi)
{
    if (!(v >= static_cast<double>(lo)))
        return lo;
    if (v >= static_cast<double>(hi))
        return hi;
    return static_cast<long long>(std::trunc(v));
}

// Sum of the floats in double precision, in eight interleaved partial sums so that the loop
// vectorises.
TONVALE_SIMD_CLONES double sum_double(const float* x, size_t n)
{
    constexpr size_t W = 8;
    double acc[W] = {};
    size_t i = 0;
    for (; i + W <= n; i += W)
        for (size_t j = 0; j < W; ++j)
            acc[j] += x[i + j];
    double total = 0.0;
    for (; i < n; ++i)
        total += x[i];
    for (double a : acc)
        total += a;
    return total;
}

std::uint64_t splitmix64(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A distinct stream key for each call, from a process-wide source seeded once from the
// system's entropy.
std::uint64_t next_noise_key()
{
    static const std::uint64_t base = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};
    return splitmix64(base + 0x9E3779B97F4A7C15ULL * counter.fetch_add(1));
}

// x[i] = float((x[i] - mean) + noise_i), noise_i uniform in [-amp, amp).
TONVALE_SIMD_CLONES void subtract_and_dither(float* x, size_t n, double mean, double amp,
                                             std::uint64_t key)
{
    if (amp > 0.0) {
        for (size_t i = 0; i < n; ++i) {
            const std::uint64_t z = splitmix64(key + 0x9E3779B97F4A7C15ULL * i);
            const double u =
                std::bit_cast<double>((z >> 12) | 0x3FF0000000000000ULL) - 1.0;
            x[i] = static_cast<float>((x[i] - mean) + amp * (2.0 * u - 1.0));
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(x[i] - mean);
    }
}

TONVALE_SIMD_CLONES void tanh_scaled(float* x, size_t n, double gain)
{
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(tanh_approx(gain * x[i]));
}

TONVALE_SIMD_CLONES void scale(float* x, size_t n, double factor)
{
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(x[i] * factor);
}

TONVALE_SIMD_CLONES void scale_and_sum(float* x, size_t n, double factor, double& sum)
{
    constexpr size_t W = 8;
    double acc[W] = {};
    size_t i = 0;
    for (; i + W <= n; i += W)
        for (size_t j = 0; j < W; ++j) {
            const float v = static_cast<float>(x[i + j] * factor);
            x[i + j] = v;
            acc[j] += v;
        }
    double total = 0.0;
    for (; i < n; ++i) {
        const float v = static_cast<float>(x[i] * factor);
        x[i] = v;
        total += v;
    }
    for (double a : acc)
        total += a;
    sum = total;
}

TONVALE_SIMD_CLONES std::uint32_t peak_bits(const float* x, size_t n)
{
    // Non-negative floats order like their bit patterns, and integer maxima vectorise.
    std::uint32_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t b = std::bit_cast<std::uint32_t>(x[i]) & 0x7FFFFFFFu;
        m = b > m ? b : m;
    }
    return m;
}

// The compressor's peak envelope, env[i] = max(|x[i]|, rel * env[i - 1]). The attack
// coefficient never matters: it is chosen only when |x[i]| > env[i - 1], and then
// env[i - 1] * atk < |x[i]| already. Several stretches run side by side from a zero start,
// then each stretch takes over the decaying tail of the one before until its own envelope is
// higher; the result equals the serial recurrence exactly because rounding is monotonic.
TONVALE_SIMD_CLONES void peak_envelope(const float* x, size_t n, double rel, double* env)
{
    constexpr size_t LANES = 8;
    constexpr size_t MIN_PARALLEL = 4096;
    if (n < MIN_PARALLEL) {
        double e = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double a = std::fabs(static_cast<double>(x[i]));
            const double decayed = e * rel;
            e = a > decayed ? a : decayed;
            env[i] = e;
        }
        return;
    }
    const size_t chunk = (n + LANES - 1) / LANES;
    const size_t last_len = n - (LANES - 1) * chunk;
    double e[LANES] = {};
    for (size_t j = 0; j < last_len; ++j)
        for (size_t c = 0; c < LANES; ++c) {
            const double a = std::fabs(static_cast<double>(x[c * chunk + j]));
            const double decayed = e[c] * rel;
            e[c] = a > decayed ? a : decayed;
            env[c * chunk + j] = e[c];
        }
    for (size_t j = last_len; j < chunk; ++j)
        for (size_t c = 0; c + 1 < LANES; ++c) {
            const double a = std::fabs(static_cast<double>(x[c * chunk + j]));
            const double decayed = e[c] * rel;
            e[c] = a > decayed ? a : decayed;
            env[c * chunk + j] = e[c];
        }
    for (size_t c = 1; c < LANES; ++c) {
        const size_t begin = c * chunk;
        const size_t end = std::min(n, begin + chunk);
        double carried = env[begin - 1];
        for (size_t i = begin; i < end; ++i) {
            carried *= rel;
            if (carried <= env[i])
                break;
            env[i] = carried;
        }
    }
}

TONVALE_SIMD_CLONES void apply_compression(float* x, const double* env, size_t n, double thr,
                                           double exponent, double makeup)
{
    const double inv_thr = 1.0 / thr;
    for (size_t i = 0; i < n; ++i) {
        const double over = env[i] * inv_thr;
        const double safe = over > 1.0 ? over : 1.0;
        double y = exponent * log_approx(safe);
        y = y < -700.0 ? -700.0 : y;
        const double gain = env[i] > thr ? exp_approx(y) : 1.0;
        x[i] = static_cast<float>((x[i] * gain) * makeup);
    }
}

// y[i] = float(y[i] + fb * y[i - d]) for i >= d, in stretches of d samples that only read
// the stretch before.
TONVALE_SIMD_CLONES void comb_recursion(float* y, size_t n, size_t d, double fb)
{
    for (size_t start = d; start < n; start += d) {
        const size_t len = std::min(d, n - start);
        const float* __restrict src = y + start - d;
        float* __restrict dst = y + start;
        for (size_t j = 0; j < len; ++j)
            dst[j] = static_cast<float>(dst[j] + fb * src[j]);
    }
}

TONVALE_SIMD_CLONES void allpass_recursion(const float* __restrict s, float* __restrict y,
                                           size_t n, size_t d, double g)
{
    const size_t head = std::min(d, n);
    for (size_t i = 0; i < head; ++i)
        y[i] = static_cast<float>(-g * s[i]);
    for (size_t start = d; start < n; start += d) {
        const size_t len = std::min(d, n - start);
        const float* __restrict yprev = y + start - d;
        float* __restrict dst = y + start;
        const float* __restrict cur = s + start;
        const float* __restrict prev = s + start - d;
        for (size_t j = 0; j < len; ++j)
            dst[j] = static_cast<float>(((-g * cur[j]) + prev[j]) + g * yprev[j]);
    }
}

TONVALE_SIMD_CLONES void average_four(const float* a, const float* b, const float* c,
                                      const float* d, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(0.25 * ((static_cast<double>(a[i]) + b[i]) + c[i] + d[i]));
}

TONVALE_SIMD_CLONES void mix_into(float* x, const float* wet, size_t n, double mix)
{
    const double dry_gain = 1.0 - mix;
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(dry_gain * x[i] + mix * wet[i]);
}

TONVALE_SIMD_CLONES void chorus_positions(double* v, size_t n, int fs, double omega,
                                          double depth)
{
    const double dfs = fs;
    for (size_t i = 0; i < n; ++i) {
        const double m = (sin_approx(omega * (static_cast<double>(i) / dfs)) + 1.0) * 0.5;
        v[i] = m * depth;
    }
}

TONVALE_SIMD_CLONES void tremolo_gain(float* x, size_t n, int fs, double omega, double depth)
{
    const double dfs = fs;
    const double base = 1.0 - depth;
    const double half = depth * 0.5;
    for (size_t i = 0; i < n; ++i) {
        const double s = sin_approx(omega * (static_cast<double>(i) / dfs));
        const float g = static_cast<float>(base + half * (1.0 + s));
        x[i] = x[i] * g;
    }
}

}  // namespace

float peak_abs(std::span<const float> x)
{
    return std::bit_cast<float>(peak_bits(x.data(), x.size()));
}

void soft_clip(std::span<float> x, double drive) { tanh_scaled(x.data(), x.size(), drive); }

void compressor(std::span<float> x, double threshold_db, double ratio, double makeup_db,
                double release_ms, int fs)
{
    auto env = scratch<double, 3>(x.size());
    const double thr = std::pow(10.0, threshold_db / 20.0);
    // A release of 0 ms (or less) lets the envelope follow |x| at once: the limit of the
    // coefficient as the time goes to 0.
    const double rel = release_ms > 0.0 ? std::exp(-1.0 / (fs * (release_ms / 1000.0))) : 0.0;
    const double exponent = -(1.0 - 1.0 / ratio);
    const double makeup = std::pow(10.0, makeup_db / 20.0);
    peak_envelope(x.data(), x.size(), rel, env.data());
    apply_compression(x.data(), env.data(), x.size(), thr, exponent, makeup);
}

void make_delay(std::span<float> x, int fs, const std::string& tempo_label, double feedback,
                double mix)
{
    const size_t n = x.size();
    const double fb = std::clamp(feedback, 0.0, 0.85);
    const size_t d = static_cast<size_t>(
        trunc_clamped(delay_seconds(tempo_label) * fs, 1, static_cast<long long>(n) + 1));
    // How many echoes the stop rule lets through: echo k peaks at fb^k times the largest
    // |x| of the part it shifts into the buffer.
    std::vector<double> gains;
    for (size_t k = 1; k * d < n; ++k) {
        const double g = std::pow(fb, static_cast<double>(k));
        gains.push_back(g);
        const double echo_peak = g * peak_abs(x.first(n - k * d));
        if (echo_peak < 1e-05)
            break;
    }
    if (gains.empty()) {
        scale(x.data(), n, 1.0 - mix);
        return;
    }
    auto dry = scratch<float, 0>(n);
    std::memcpy(dry.data(), x.data(), n * sizeof(float));
    const double dry_gain = 1.0 - mix;
    const float* src = dry.data();
    const size_t echoes = gains.size();
    // Between k d and (k + 1) d exactly the first k echoes have arrived.
    for (size_t active = 0; active <= echoes; ++active) {
        const size_t begin = active * d;
        const size_t end = active == echoes ? n : std::min(n, begin + d);
        for (size_t i = begin; i < end; ++i) {
            double wet = 0.0;
            for (size_t k = 1; k <= active; ++k)
                wet += gains[k - 1] * src[i - k * d];
            x[i] = static_cast<float>(dry_gain * src[i] + mix * wet);
        }
    }
}

int delay_samples(double delay_ms, int fs)
{
    return static_cast<int>(trunc_clamped(delay_ms * fs / 1000.0, 1, 1LL << 30));
}

void comb(std::span<const float> x, std::span<float> y, int d, double feedback)
{
    std::memcpy(y.data(), x.data(), x.size() * sizeof(float));
    comb_recursion(y.data(), y.size(), static_cast<size_t>(d), feedback);
}

void allpass(std::span<const float> x, std::span<float> y, int d, double g)
{
    allpass_recursion(x.data(), y.data(), x.size(), static_cast<size_t>(d), g);
}

namespace {
struct CombSpec {
    double delay_ms;
    double feedback;
};
constexpr CombSpec REVERB_COMBS[] = {{29.7, 0.773}, {37.1, 0.802}, {41.1, 0.753}, {43.7, 0.733}};
constexpr CombSpec REVERB_ALLPASSES[] = {{5.0, 0.7}, {1.7, 0.7}};
}  // namespace

void schroeder_reverb(std::span<float> x, int fs, double mix)
{
    const size_t n = x.size();
    auto work = scratch<float, 1>(5 * n);
    std::span<float> combs[4] = {work.subspan(0, n), work.subspan(n, n), work.subspan(2 * n, n),
                                 work.subspan(3 * n, n)};
    std::span<float> tmp = work.subspan(4 * n, n);
    for (int k = 0; k < 4; ++k)
        comb(x, combs[k], delay_samples(REVERB_COMBS[k].delay_ms, fs), REVERB_COMBS[k].feedback);
    // The averaged combs reuse the first comb's memory, the allpasses ping-pong.
    average_four(combs[0].data(), combs[1].data(), combs[2].data(), combs[3].data(), tmp.data(),
                 n);
    allpass(tmp, combs[0], delay_samples(REVERB_ALLPASSES[0].delay_ms, fs),
            REVERB_ALLPASSES[0].feedback);
    allpass(combs[0], tmp, delay_samples(REVERB_ALLPASSES[1].delay_ms, fs),
            REVERB_ALLPASSES[1].feedback);
    mix_into(x.data(), tmp.data(), n, mix);
}

void chorus(std::span<float> x, int fs, double depth_ms, double rate_hz, double mix)
{
    const long long depth = trunc_clamped(depth_ms * fs / 1000.0, 0, 1LL << 30);
    if (depth <= 0)
        return;
    const size_t n = x.size();
    const double omega = 2.0 * std::numbers::pi * rate_hz;
    auto pos = scratch<double, 2>(n);
    chorus_positions(pos.data(), n, fs, omega, static_cast<double>(depth));
    const double dry_gain = 1.0 - mix;
    // Backwards, so every read of an earlier sample still sees the dry input.
    for (size_t i = n; i-- > 0;) {
        double v = pos[i];
        const double whole = std::trunc(v);
        // Where m * depth lands on a whole number the last bits of the phase decide the
        // delay; there the sine comes from the C library, as the phase formula is written.
        if (v - whole < 1e-7 || whole + 1.0 - v < 1e-7) {
            const double m = (std::sin(omega * (static_cast<double>(i) / fs)) + 1.0) * 0.5;
            v = m * static_cast<double>(depth);
        }
        const size_t delay = static_cast<size_t>(v);
        const double dry = x[i];
        const double wet = i >= delay ? 0.5 * (dry + x[i - delay]) : 0.5 * dry;
        x[i] = static_cast<float>(dry_gain * dry + mix * wet);
    }
}

void tremolo(std::span<float> x, int fs, double rate_hz, double depth)
{
    tremolo_gain(x.data(), x.size(), fs, 2.0 * std::numbers::pi * rate_hz, depth);
}

void normalize(std::span<float> x, double peak)
{
    const double m = static_cast<double>(peak_abs(x)) + 1e-12;
    scale(x.data(), x.size(), peak / m);
}

void apply_fade(std::span<float> x, int fs, double in_ms, double out_ms)
{
    const long long n = static_cast<long long>(x.size());
    const long long n_in = std::max(1LL, trunc_clamped(fs * in_ms / 1000.0, 1, n + 1));
    const long long n_out = std::max(1LL, trunc_clamped(fs * out_ms / 1000.0, 1, n + 1));
    if (n <= 2)
        return;
    if (n_in + n_out >= n) {
        const double denom = static_cast<double>(n - 1);
        for (long long k = 0; k < n; ++k) {
            const double w = 0.5 - 0.5 * std::cos((2.0 * std::numbers::pi * k) / denom);
            x[k] = static_cast<float>(x[k] * w);
        }
        return;
    }
    // A one-point ramp is its end point, so the first and the last sample are always 0.
    for (long long k = 0; k < n_in; ++k) {
        const double f = n_in > 1 ? static_cast<double>(k) / static_cast<double>(n_in - 1) : 0.0;
        x[k] = static_cast<float>(x[k] * f);
    }
    float* tail = x.data() + (n - n_out);
    for (long long j = 0; j < n_out; ++j) {
        const double f = n_out > 1 ? static_cast<double>(n_out - 1 - j) /
                                         static_cast<double>(n_out - 1)
                                   : 0.0;
        tail[j] = static_cast<float>(tail[j] * f);
    }
}

void kill_dc_and_dither(std::span<float> x, double dither_amp)
{
    if (x.empty())
        return;
    const double mean = sum_double(x.data(), x.size()) / static_cast<double>(x.size());
    subtract_and_dither(x.data(), x.size(), mean, dither_amp, next_noise_key());
}

void finish(std::span<float> x, double saturation, double peak, double dither_amp)
{
    if (x.empty())
        return;
    tanh_scaled(x.data(), x.size(), saturation);
    const double m = static_cast<double>(peak_abs(x)) + 1e-12;
    double sum = 0.0;
    scale_and_sum(x.data(), x.size(), peak / m, sum);
    subtract_and_dither(x.data(), x.size(), sum / static_cast<double>(x.size()), dither_amp,
                        next_noise_key());
}

}  // namespace sound::kernels
