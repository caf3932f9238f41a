#include "core/sound/butterworth.h"

#include "core/sound/scratch.h"
#include "core/sound/simd.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace sound {

FilterKind filter_kind_from_text(std::string_view kind)
{
    return kind == "high" ? FilterKind::High : FilterKind::Low;
}

namespace {

using cplx = std::complex<double>;

std::vector<double> multiply(const std::vector<double>& p, const std::vector<double>& q)
{
    std::vector<double> r(p.size() + q.size() - 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t j = 0; j < q.size(); ++j)
            r[i + j] += p[i] * q[j];
    return r;
}

}  // namespace

ButterworthDesign::ButterworthDesign(int order, double cutoff_hz, double fs, FilterKind kind)
    : fs_(fs)
{
    if (order < 1 || !(cutoff_hz > 0.0) || !(cutoff_hz < fs / 2.0))
        throw std::invalid_argument("Butterworth cut-off out of range");
    const double pi = std::numbers::pi;
    // Pre-warped analogue cut-off for the bilinear transform s = 2 fs (z - 1) / (z + 1).
    const double two_fs = 2.0 * fs;
    const double warped = two_fs * std::tan(pi * cutoff_hz / fs);
    // Left-half-plane poles of the normalised prototype, taken in conjugate pairs (the upper
    // one of each pair), plus the real pole of an odd order.
    for (int k = 0; k < order / 2; ++k) {
        const double theta = pi * (2.0 * k + order + 1) / (2.0 * order);
        const cplx proto = std::polar(1.0, theta);
        const cplx s = kind == FilterKind::Low ? proto * warped : warped / proto;
        const cplx z = (two_fs + s) / (two_fs - s);
        Biquad q{};
        q.a1 = -2.0 * z.real();
        q.a2 = std::norm(z);
        // Zeros at z = -1 (low-pass) or z = +1 (high-pass); unit gain where the pass band is.
        if (kind == FilterKind::Low) {
            const double g = (1.0 + q.a1 + q.a2) / 4.0;
            q.b0 = g, q.b1 = 2.0 * g, q.b2 = g;
        } else {
            const double g = (1.0 - q.a1 + q.a2) / 4.0;
            q.b0 = g, q.b1 = -2.0 * g, q.b2 = g;
        }
        sections_.push_back(q);
    }
    if (order % 2 == 1) {
        const double s_proto = -1.0;
        const double s = kind == FilterKind::Low ? s_proto * warped : warped / s_proto;
        const double z = (two_fs + s) / (two_fs - s);
        Biquad q{};
        q.a1 = -z;
        if (kind == FilterKind::Low) {
            const double g = (1.0 + q.a1) / 2.0;
            q.b0 = g, q.b1 = g;
        } else {
            const double g = (1.0 - q.a1) / 2.0;
            q.b0 = g, q.b1 = -g;
        }
        sections_.push_back(q);
    }
}

std::vector<double> ButterworthDesign::numerator() const
{
    std::vector<double> b{1.0};
    for (const auto& q : sections_)
        b = multiply(b, q.b2 == 0.0 && q.a2 == 0.0 ? std::vector<double>{q.b0, q.b1}
                                                   : std::vector<double>{q.b0, q.b1, q.b2});
    return b;
}

std::vector<double> ButterworthDesign::denominator() const
{
    std::vector<double> a{1.0};
    for (const auto& q : sections_)
        a = multiply(a, q.b2 == 0.0 && q.a2 == 0.0 ? std::vector<double>{1.0, q.a1}
                                                   : std::vector<double>{1.0, q.a1, q.a2});
    return a;
}

double ButterworthDesign::response_db(double f_hz) const
{
    const cplx zinv = std::polar(1.0, -2.0 * std::numbers::pi * f_hz / fs_);
    cplx h = 1.0;
    for (const auto& q : sections_)
        h *= (q.b0 + zinv * (q.b1 + zinv * q.b2)) / (1.0 + zinv * (q.a1 + zinv * q.a2));
    return 20.0 * std::log10(std::abs(h));
}

namespace {

// Transposed direct form II; the N sections advance together per sample so that their
// recurrences overlap in the pipeline.
template <size_t N>
[[gnu::always_inline]] inline void run_fused_n(std::span<float> x, const Biquad* sections)
{
    Biquad q[N];
    double s1[N] = {}, s2[N] = {};
    for (size_t k = 0; k < N; ++k)
        q[k] = sections[k];
    for (float& sample : x) {
        double v = sample;
        for (size_t k = 0; k < N; ++k) {
            // (b1 v + s2) first: only one multiply-add then waits for y.
            const double y = q[k].b0 * v + s1[k];
            s1[k] = (q[k].b1 * v + s2[k]) - q[k].a1 * y;
            s2[k] = q[k].b2 * v - q[k].a2 * y;
            v = y;
        }
        sample = static_cast<float>(v);
    }
}

// Long buffers are cut into LANES stretches that run side by side in vector lanes. The
// state a stretch starts from is rebuilt by running the filter over the WARM-UP samples
// before it; the filter forgets older input geometrically (by its largest pole radius per
// sample), and the warm-up is long enough for that memory to fall below double rounding.
constexpr size_t LANES = 8;
using lanes_d = double __attribute__((vector_size(LANES * sizeof(double))));
using lanes_f = float __attribute__((vector_size(LANES * sizeof(float))));

template <size_t N, bool WRITE>
[[gnu::always_inline]] inline void run_lanes_n(const Biquad* sections, float* data, size_t steps,
                                               lanes_d* state1, lanes_d* state2)
{
    // Local copies keep the state in registers rather than in memory the loop writes.
    lanes_d s1[N], s2[N];
    lanes_d b0[N], b1[N], b2[N], a1[N], a2[N];
    for (size_t k = 0; k < N; ++k) {
        const lanes_d zero = {};
        b0[k] = zero + sections[k].b0;
        b1[k] = zero + sections[k].b1;
        b2[k] = zero + sections[k].b2;
        a1[k] = zero + sections[k].a1;
        a2[k] = zero + sections[k].a2;
        s1[k] = state1[k];
        s2[k] = state2[k];
    }
    for (size_t j = 0; j < steps; ++j) {
        lanes_f in;
        std::memcpy(&in, data + j * LANES, sizeof in);
        lanes_d v = __builtin_convertvector(in, lanes_d);
        for (size_t k = 0; k < N; ++k) {
            const lanes_d y = b0[k] * v + s1[k];
            s1[k] = (b1[k] * v + s2[k]) - a1[k] * y;
            s2[k] = b2[k] * v - a2[k] * y;
            v = y;
        }
        if constexpr (WRITE) {
            const lanes_f out = __builtin_convertvector(v, lanes_f);
            std::memcpy(data + j * LANES, &out, sizeof out);
        }
    }
    for (size_t k = 0; k < N; ++k) {
        state1[k] = s1[k];
        state2[k] = s2[k];
    }
}

// Multiversioned entry points; templates themselves cannot carry target_clones everywhere.
TONVALE_SIMD_CLONES void run_fused(std::span<float> x, const Biquad* sections, size_t count)
{
    switch (count) {
    case 1: run_fused_n<1>(x, sections); break;
    case 2: run_fused_n<2>(x, sections); break;
    case 3: run_fused_n<3>(x, sections); break;
    default: run_fused_n<4>(x, sections); break;
    }
}

TONVALE_SIMD_CLONES void run_lanes(const Biquad* sections, size_t count, bool write, float* data,
                                   size_t steps, lanes_d* s1, lanes_d* s2)
{
    switch (count * 2 + (write ? 1 : 0)) {
    case 2: run_lanes_n<1, false>(sections, data, steps, s1, s2); break;
    case 3: run_lanes_n<1, true>(sections, data, steps, s1, s2); break;
    case 4: run_lanes_n<2, false>(sections, data, steps, s1, s2); break;
    case 5: run_lanes_n<2, true>(sections, data, steps, s1, s2); break;
    case 6: run_lanes_n<3, false>(sections, data, steps, s1, s2); break;
    case 7: run_lanes_n<3, true>(sections, data, steps, s1, s2); break;
    case 8: run_lanes_n<4, false>(sections, data, steps, s1, s2); break;
    default: run_lanes_n<4, true>(sections, data, steps, s1, s2); break;
    }
}

double largest_pole_radius(const std::vector<Biquad>& sections)
{
    double r = 0.0;
    for (const auto& q : sections) {
        const double disc = q.a1 * q.a1 - 4.0 * q.a2;
        if (disc < 0.0) {
            r = std::max(r, std::sqrt(q.a2));
        } else {
            const double root = std::sqrt(disc);
            r = std::max({r, std::fabs((-q.a1 + root) / 2.0), std::fabs((-q.a1 - root) / 2.0)});
        }
    }
    return r;
}

using row_f = float __attribute__((vector_size(8 * sizeof(float))));
using row_i = std::int32_t __attribute__((vector_size(8 * sizeof(std::int32_t))));
static_assert(LANES == 8, "the transposition below is for 8 lanes");

#if defined(__clang__)
#define TONVALE_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define TONVALE_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, row_i{__VA_ARGS__})
#endif

// Transposes an 8 x 8 block held as 8 rows, in place.
inline void transpose8(row_f* r)
{
    row_f t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = TONVALE_SHUFFLE(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        t[2 * k + 1] = TONVALE_SHUFFLE(r[2 * k], r[2 * k + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int h = 0; h < 2; ++h) {
        const int b = 4 * h;
        u[b + 0] = TONVALE_SHUFFLE(t[b + 0], t[b + 2], 0, 1, 8, 9, 2, 3, 10, 11);
        u[b + 1] = TONVALE_SHUFFLE(t[b + 0], t[b + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        u[b + 2] = TONVALE_SHUFFLE(t[b + 1], t[b + 3], 0, 1, 8, 9, 2, 3, 10, 11);
        u[b + 3] = TONVALE_SHUFFLE(t[b + 1], t[b + 3], 4, 5, 12, 13, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {
        r[2 * k] = TONVALE_SHUFFLE(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[2 * k + 1] = TONVALE_SHUFFLE(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

#undef TONVALE_SHUFFLE

// lanes[j * 8 + c] = x[start[c] + j] for j < steps, 0 outside x.
TONVALE_SIMD_CLONES void gather_lanes(const float* x, long long n, const long long* start,
                                      size_t steps, float* lanes)
{
    for (size_t j0 = 0; j0 < steps; j0 += 8) {
        row_f r[8];
        for (size_t c = 0; c < LANES; ++c) {
            const long long first = start[c] + static_cast<long long>(j0);
            if (first >= 0 && first + 8 <= n) {
                std::memcpy(&r[c], x + first, sizeof(row_f));
            } else {
                for (long long jj = 0; jj < 8; ++jj)
                    r[c][jj] = first + jj >= 0 && first + jj < n ? x[first + jj] : 0.0f;
            }
        }
        transpose8(r);
        // A fixed-size copy in the common case; a variable one becomes a slow string move.
        if (steps - j0 >= 8)
            std::memcpy(lanes + j0 * LANES, r, sizeof r);
        else
            for (size_t jj = 0; jj < steps - j0; ++jj)
                std::memcpy(lanes + (j0 + jj) * LANES, &r[jj], sizeof(row_f));
    }
}

// x[start[c] + j] = lanes[j * 8 + c] for j < steps, where that index lies in x.
TONVALE_SIMD_CLONES void scatter_lanes(float* x, long long n, const long long* start, size_t steps,
                                       const float* lanes)
{
    for (size_t j0 = 0; j0 < steps; j0 += 8) {
        const size_t len = std::min<size_t>(8, steps - j0);
        row_f r[8] = {};
        if (len == 8)
            std::memcpy(r, lanes + j0 * LANES, sizeof r);
        else
            for (size_t jj = 0; jj < len; ++jj)
                std::memcpy(&r[jj], lanes + (j0 + jj) * LANES, sizeof(row_f));
        transpose8(r);
        for (size_t c = 0; c < LANES; ++c) {
            const long long first = start[c] + static_cast<long long>(j0);
            if (len == 8 && first >= 0 && first + 8 <= n) {
                std::memcpy(x + first, &r[c], sizeof(row_f));
            } else {
                for (long long jj = 0; jj < static_cast<long long>(len); ++jj)
                    if (first + jj >= 0 && first + jj < n)
                        x[first + jj] = r[c][jj];
            }
        }
    }
}

void run_parallel(std::span<float> x, const Biquad* sections, size_t count, size_t warmup)
{
    const long long n = static_cast<long long>(x.size());
    const size_t stretch = (x.size() + LANES - 1) / LANES;
    // Slots 10 and 11: the effect kernels use lower ones.
    auto lanes = scratch<float, 10>(stretch * LANES);
    auto warm = scratch<float, 11>(warmup * LANES);
    long long begin[LANES], warm_begin[LANES];
    for (size_t c = 0; c < LANES; ++c) {
        begin[c] = static_cast<long long>(c * stretch);
        // The first stretch starts from rest, as the whole buffer does: its warm-up reads
        // only the silence before the buffer.
        warm_begin[c] = begin[c] - static_cast<long long>(warmup);
    }
    gather_lanes(x.data(), n, warm_begin, warmup, warm.data());
    gather_lanes(x.data(), n, begin, stretch, lanes.data());
    lanes_d s1[4] = {}, s2[4] = {};
    run_lanes(sections, count, false, warm.data(), warmup, s1, s2);
    run_lanes(sections, count, true, lanes.data(), stretch, s1, s2);
    scatter_lanes(x.data(), n, begin, stretch, lanes.data());
}

// Up to four sections side by side in the lanes of one vector, lane k working on the sample
// k steps behind lane 0 and taking lane k - 1's output of the step before as its input. Each
// step is one vector update instead of four dependent scalar ones; used for buffers too
// short for the parallel stretches.
using quad_d = double __attribute__((vector_size(4 * sizeof(double))));
using quad_i = std::int64_t __attribute__((vector_size(4 * sizeof(std::int64_t))));

TONVALE_SIMD_CLONES void run_skewed(std::span<float> x, const Biquad* sections, size_t count)
{
    constexpr size_t W = 4;
    quad_d b0, b1, b2, a1, a2;
    for (size_t k = 0; k < W; ++k) {
        // Missing sections pass their input through unchanged.
        const Biquad q = k < count ? sections[k] : Biquad{1.0, 0.0, 0.0, 0.0, 0.0};
        b0[k] = q.b0;
        b1[k] = q.b1;
        b2[k] = q.b2;
        a1[k] = q.a1;
        a2[k] = q.a2;
    }
    quad_d s1 = {}, s2 = {}, y = {};
    const size_t n = x.size();
    const size_t lag = W - 1;
    for (size_t t = 0; t < n + lag; ++t) {
        const quad_d in = {t < n ? static_cast<double>(x[t]) : 0.0, 0.0, 0.0, 0.0};
#if defined(__clang__)
        const quad_d v = __builtin_shufflevector(y, in, 4, 0, 1, 2);
#else
        const quad_d v = __builtin_shuffle(y, in, quad_i{4, 0, 1, 2});
#endif
        y = b0 * v + s1;
        s1 = (b1 * v + s2) - a1 * y;
        s2 = b2 * v - a2 * y;
        if (t >= lag)
            x[t - lag] = static_cast<float>(y[W - 1]);
    }
}

void run_group(std::span<float> x, const Biquad* sections, size_t count, size_t warmup)
{
    if (warmup > 0)
        run_parallel(x, sections, count, warmup);
    else if (count > 1)
        run_skewed(x, sections, count);
    else
        run_fused(x, sections, count);
}

// Samples of warm-up that make the filter's memory of older input negligible (below 1e-17
// relative), or 0 when the buffer is too short for the parallel path to pay off.
size_t warmup_length(size_t n, const std::vector<Biquad>& sections)
{
    const double r = largest_pole_radius(sections);
    if (n < 16 * 1024 || !(r < 1.0))
        return 0;
    const double memory = r > 0.0 ? -39.0 / std::log(r) : 1.0;
    const double warmup = 1.25 * memory + 64.0;
    if (warmup * 2.0 > static_cast<double>(n / LANES))
        return 0;
    return static_cast<size_t>(warmup);
}

}  // namespace

void run_sections_serial(std::span<float> x, const std::vector<Biquad>& sections)
{
    constexpr size_t MAX_FUSED = 4;
    for (size_t first = 0; first < sections.size(); first += MAX_FUSED)
        run_fused(x, sections.data() + first, std::min(MAX_FUSED, sections.size() - first));
}

void run_sections(std::span<float> x, const std::vector<Biquad>& sections)
{
    constexpr size_t MAX_FUSED = 4;
    for (size_t first = 0; first < sections.size(); first += MAX_FUSED) {
        const size_t count = std::min(MAX_FUSED, sections.size() - first);
        const std::vector<Biquad> group(sections.begin() + first, sections.begin() + first + count);
        run_group(x, group.data(), count, warmup_length(x.size(), group));
    }
}

}  // namespace sound
