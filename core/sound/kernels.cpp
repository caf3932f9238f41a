#include "core/sound/kernels.h"

#include "core/sound/fast_math.h"
#include "core/sound/scratch.h"
#include "core/sound/simd.h"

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

using fastmath::exp_approx_f;
using fastmath::log_approx_f;
using fastmath::sin_approx;
using fastmath::tanh_approx_f;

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

// A 32-bit integer hash with good avalanche; 32-bit multiplies vectorise everywhere.
std::uint32_t hash32(std::uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// x[i] = float((x[i] - mean) + noise_i), noise_i uniform in [-amp, amp] with 24-bit
// resolution, far finer than the dither needs.
TONVALE_SIMD_CLONES void subtract_and_dither(float* x, size_t n, double mean, double amp,
                                             std::uint64_t key)
{
    if (amp > 0.0) {
        const std::uint32_t k = static_cast<std::uint32_t>(key ^ (key >> 32));
        const std::uint32_t stride = static_cast<std::uint32_t>(key >> 40) | 1u;
        const float step = static_cast<float>(2.0 * amp / 16777215.0);
        const float offset = static_cast<float>(-amp);
        const float m = static_cast<float>(mean);
        for (size_t i = 0; i < n; ++i) {
            const std::uint32_t h = hash32(k + stride * static_cast<std::uint32_t>(i));
            const float noise =
                static_cast<float>(static_cast<std::int32_t>(h >> 8)) * step + offset;
            x[i] = (x[i] - m) + noise;
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(x[i] - mean);
    }
}

TONVALE_SIMD_CLONES void tanh_scaled(float* x, size_t n, double gain)
{
    const float g = static_cast<float>(gain);
    for (size_t i = 0; i < n; ++i)
        x[i] = tanh_approx_f(g * x[i]);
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

// The gain (env / thr)^exponent above the threshold, in single precision: its rounding stays
// two orders of magnitude below what the comparison with the reference allows.
TONVALE_SIMD_CLONES void apply_compression(float* x, const double* env, size_t n, double thr,
                                           double exponent, double makeup)
{
    const double inv_thr = 1.0 / thr;
    const float expo = static_cast<float>(exponent);
    const float mk = static_cast<float>(makeup);
    for (size_t i = 0; i < n; ++i) {
        const float over = static_cast<float>(env[i] * inv_thr);
        const float safe = over > 1.0f ? over : 1.0f;
        float y = expo * log_approx_f(safe);
        y = y < -87.0f ? -87.0f : (y > 88.0f ? 88.0f : y);
        const float gain = env[i] > thr ? exp_approx_f(y) : 1.0f;
        x[i] = (x[i] * gain) * mk;
    }
}

// y[i] = y[i] + fb * y[i - d] for i >= d, in stretches of d samples that only read the
// stretch before. Single precision: each output is stored as a float anyway, and the extra
// rounding of the product stays far below what the comparison with the reference allows.
TONVALE_SIMD_CLONES void comb_recursion(float* y, size_t n, size_t d, double fb)
{
    const float g = static_cast<float>(fb);
    for (size_t start = d; start < n; start += d) {
        const size_t len = std::min(d, n - start);
        const float* __restrict src = y + start - d;
        float* __restrict dst = y + start;
        for (size_t j = 0; j < len; ++j)
            dst[j] = dst[j] + g * src[j];
    }
}

TONVALE_SIMD_CLONES void allpass_recursion(const float* __restrict s, float* __restrict y, size_t n,
                                           size_t d, double g)
{
    const float gf = static_cast<float>(g);
    const size_t head = std::min(d, n);
    for (size_t i = 0; i < head; ++i)
        y[i] = -gf * s[i];
    for (size_t start = d; start < n; start += d) {
        const size_t len = std::min(d, n - start);
        const float* __restrict yprev = y + start - d;
        float* __restrict dst = y + start;
        const float* __restrict cur = s + start;
        const float* __restrict prev = s + start - d;
        for (size_t j = 0; j < len; ++j)
            dst[j] = ((-gf * cur[j]) + prev[j]) + gf * yprev[j];
    }
}

TONVALE_SIMD_CLONES void average_four(const float* a, const float* b, const float* c,
                                      const float* d, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = 0.25f * (((a[i] + b[i]) + c[i]) + d[i]);
}

// y[i] = x[i] + g y[i - d] over [begin, end), where the stretch is no longer than d so every
// read lies before it.
TONVALE_SIMD_CLONES void comb_stretch(const float* __restrict x, float* y, size_t begin, size_t end,
                                      size_t d, float g)
{
    const size_t split = std::clamp(d, begin, end);
    for (size_t i = begin; i < split; ++i)
        y[i] = x[i];
    const float* __restrict src = y + split - d;
    float* __restrict dst = y + split;
    const float* __restrict in = x + split;
    for (size_t j = 0; j < end - split; ++j)
        dst[j] = in[j] + g * src[j];
}

// The four combs on x, averaged into out; stretch by stretch so that the recent comb output
// each stretch reads back is still in cache.
void averaged_combs(const float* x, size_t n, const int* delays, const double* feedback,
                    std::span<float> combs[4], float* out)
{
    size_t stretch = 1024;
    for (int k = 0; k < 4; ++k)
        stretch = std::min(stretch, static_cast<size_t>(delays[k]));
    for (size_t begin = 0; begin < n; begin += stretch) {
        const size_t end = std::min(n, begin + stretch);
        for (int k = 0; k < 4; ++k)
            comb_stretch(x, combs[k].data(), begin, end, static_cast<size_t>(delays[k]),
                         static_cast<float>(feedback[k]));
        average_four(combs[0].data() + begin, combs[1].data() + begin, combs[2].data() + begin,
                     combs[3].data() + begin, out + begin, end - begin);
    }
}

TONVALE_SIMD_CLONES void mix_into(float* x, const float* wet, size_t n, double mix)
{
    const double dry_gain = 1.0 - mix;
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(dry_gain * x[i] + mix * wet[i]);
}

// sin(omega * (i / fs)) for i in [0, n), written to out. Each block of SINE_BLOCK samples
// starts from its own sine and cosine and adds the offset by the angle-sum identity, so the
// result does not drift, and the per-sample work is two multiply-adds.
constexpr size_t SINE_BLOCK = 128;

TONVALE_SIMD_CLONES void sine_offsets(double omega, int fs, double* sin_k, double* cos_k)
{
    const double dfs = fs;
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(SINE_BLOCK); ++k) {
        const double phase = omega * (static_cast<double>(k) / dfs);
        sin_k[k] = sin_approx(phase);
        cos_k[k] = sin_approx(phase, 1);
    }
}

TONVALE_SIMD_CLONES void sine_block(double s0, double c0, const double* sin_k, const double* cos_k,
                                    double* out, size_t len)
{
    for (size_t k = 0; k < len; ++k)
        out[k] = s0 * cos_k[k] + c0 * sin_k[k];
}

void modulator_sine(double omega, int fs, size_t n, double* out)
{
    alignas(64) double sin_k[SINE_BLOCK];
    alignas(64) double cos_k[SINE_BLOCK];
    sine_offsets(omega, fs, sin_k, cos_k);
    for (size_t start = 0; start < n; start += SINE_BLOCK) {
        const double phase = omega * (static_cast<double>(start) / fs);
        sine_block(sin_approx(phase), sin_approx(phase, 1), sin_k, cos_k, out + start,
                   std::min(SINE_BLOCK, n - start));
    }
}

// The chorus delay trunc(m * depth) of every sample from the modulator's sine, or -1 where
// m * depth lies so close to a whole number that the last bits of the phase and of the sine
// decide it.
TONVALE_SIMD_CLONES void chorus_delays(const double* sine, std::int32_t* delay, size_t n,
                                       double depth)
{
    for (size_t i = 0; i < n; ++i) {
        const double v = ((sine[i] + 1.0) * 0.5) * depth;
        const std::int32_t whole = static_cast<std::int32_t>(v);
        const double frac = v - static_cast<double>(whole);
        const bool fragile = frac < 1e-7 || frac > 1.0 - 1e-7;
        delay[i] = fragile ? -1 : whole;
    }
}

TONVALE_SIMD_CLONES void chorus_mix(float* x, const float* dry, const std::int32_t* delay, size_t n,
                                    double mix)
{
    const float dry_gain = static_cast<float>(1.0 - mix);
    const float wet_gain = static_cast<float>(mix);
    for (size_t i = 0; i < n; ++i) {
        const std::int32_t j = static_cast<std::int32_t>(i) - delay[i];
        const float delayed = j >= 0 ? dry[j < 0 ? 0 : j] : 0.0f;
        const float wet = 0.5f * (dry[i] + delayed);
        x[i] = dry_gain * dry[i] + wet_gain * wet;
    }
}

// The smallest entry of a block, to find the few samples marked fragile without a branch per
// sample.
TONVALE_SIMD_CLONES std::int32_t block_min(const std::int32_t* v, size_t n)
{
    std::int32_t m = 0x7FFFFFFF;
    for (size_t i = 0; i < n; ++i)
        m = v[i] < m ? v[i] : m;
    return m;
}

TONVALE_SIMD_CLONES void tremolo_gain(float* x, const double* sine, size_t n, double depth)
{
    const double base = 1.0 - depth;
    const double half = depth * 0.5;
    for (size_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(base + half * (1.0 + sine[i]));
        x[i] = x[i] * g;
    }
}

TONVALE_SIMD_CLONES void add_scaled_f(float* __restrict acc, const float* __restrict src, size_t n,
                                      float gain)
{
    for (size_t i = 0; i < n; ++i)
        acc[i] += gain * src[i];
}

TONVALE_SIMD_CLONES void scale_f(float* x, size_t n, float factor)
{
    for (size_t i = 0; i < n; ++i)
        x[i] *= factor;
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
    if (x.empty())
        return;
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
    if (x.empty())
        return;
    const size_t n = x.size();
    const double fb = std::clamp(feedback, 0.0, MAX_DELAY_FEEDBACK);
    const size_t d = static_cast<size_t>(
        trunc_clamped(delay_seconds(tempo_label) * fs, 1, static_cast<long long>(n) + 1));
    // How many echoes the stop rule lets through: echo k peaks at fb^k times the largest
    // |x| over x[0, n - k d). Those prefixes grow by whole stretches of d samples, so the
    // peak of each stretch is taken once and accumulated.
    std::vector<double> gains;
    const size_t possible = (n - 1) / d;  // echoes that start inside the buffer
    std::vector<float> prefix_peak(possible + 1, 0.0f);
    {
        const size_t head = n - possible * d;  // the prefix for the last possible echo
        prefix_peak[possible] = peak_abs(x.first(head));
        for (size_t k = possible; k-- > 1;)
            prefix_peak[k] = std::max(prefix_peak[k + 1], peak_abs(x.subspan(n - (k + 1) * d, d)));
    }
    for (size_t k = 1; k <= possible; ++k) {
        const double g = std::pow(fb, static_cast<double>(k));
        gains.push_back(g);
        if (g * prefix_peak[k] < 1e-05)
            break;
    }
    if (gains.empty()) {
        scale(x.data(), n, 1.0 - mix);
        return;
    }
    // In place, stretch by stretch of d samples from the end: a stretch only reads the dry
    // samples of earlier stretches, which are still untouched. Between k d and (k + 1) d the
    // first k echoes have arrived.
    const size_t echoes = gains.size();
    const float dry_gain = static_cast<float>(1.0 - mix);
    for (size_t stretch = (n - 1) / d + 1; stretch-- > 0;) {
        const size_t begin = stretch * d;
        const size_t len = std::min(n, begin + d) - begin;
        float* out = x.data() + begin;
        scale_f(out, len, dry_gain);
        for (size_t k = 1; k <= std::min(stretch, echoes); ++k)
            add_scaled_f(out, out - k * d, len, static_cast<float>(mix * gains[k - 1]));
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

void schroeder_reverb(std::span<float> x, int fs, double mix)
{
    if (x.empty())
        return;
    const size_t n = x.size();
    auto work = scratch<float, 1>(5 * n);
    std::span<float> combs[4] = {work.subspan(0, n), work.subspan(n, n), work.subspan(2 * n, n),
                                 work.subspan(3 * n, n)};
    std::span<float> tmp = work.subspan(4 * n, n);
    int delays[4];
    double feedback[4];
    for (int k = 0; k < 4; ++k) {
        delays[k] = delay_samples(REVERB_COMB_STAGES[k].delay_ms, fs);
        feedback[k] = REVERB_COMB_STAGES[k].gain;
    }
    averaged_combs(x.data(), n, delays, feedback, combs, tmp.data());
    // The allpasses ping-pong through the first comb's memory.
    allpass(tmp, combs[0], delay_samples(REVERB_ALLPASS_STAGES[0].delay_ms, fs),
            REVERB_ALLPASS_STAGES[0].gain);
    allpass(combs[0], tmp, delay_samples(REVERB_ALLPASS_STAGES[1].delay_ms, fs),
            REVERB_ALLPASS_STAGES[1].gain);
    mix_into(x.data(), tmp.data(), n, mix);
}

void chorus(std::span<float> x, int fs, double depth_ms, double rate_hz, double mix)
{
    if (x.empty())
        return;
    const long long depth = trunc_clamped(depth_ms * fs / 1000.0, 0, 1LL << 30);
    if (depth <= 0)
        return;
    // 32-bit indices in the vector loops: a sample longer than 2^31 samples never reaches here
    // (the WAV reader refuses it), but a direct call must not wrap around.
    const size_t n = std::min<size_t>(x.size(), 0x7FFFFFFF);
    const double omega = 2.0 * std::numbers::pi * rate_hz;
    auto sine = scratch<double, 4>(n);
    modulator_sine(omega, fs, n, sine.data());
    auto delays = scratch<std::int32_t, 2>(n);
    chorus_delays(sine.data(), delays.data(), n, static_cast<double>(depth));
    constexpr size_t BLOCK = 1024;
    for (size_t b = 0; b < n; b += BLOCK) {
        const size_t end = std::min(n, b + BLOCK);
        if (block_min(delays.data() + b, end - b) >= 0)
            continue;
        for (size_t i = b; i < end; ++i)
            if (delays[i] < 0) {
                // Here the sine comes from the C library, with the phase as written.
                const double m = (std::sin(omega * (static_cast<double>(i) / fs)) + 1.0) * 0.5;
                delays[i] = static_cast<std::int32_t>(m * static_cast<double>(depth));
            }
    }
    auto dry = scratch<float, 0>(n);
    std::memcpy(dry.data(), x.data(), n * sizeof(float));
    chorus_mix(x.data(), dry.data(), delays.data(), n, mix);
}

void tremolo(std::span<float> x, int fs, double rate_hz, double depth)
{
    if (x.empty())
        return;
    auto sine = scratch<double, 4>(x.size());
    modulator_sine(2.0 * std::numbers::pi * rate_hz, fs, x.size(), sine.data());
    tremolo_gain(x.data(), sine.data(), x.size(), depth);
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
        const double f =
            n_out > 1 ? static_cast<double>(n_out - 1 - j) / static_cast<double>(n_out - 1) : 0.0;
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
