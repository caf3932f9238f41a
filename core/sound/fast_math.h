#pragma once

// Branch-free double-precision approximations of exp, log, sin and tanh that the compiler can
// vectorise. Each stays within a few units in the last place of a double over the ranges the
// effect chain uses, far below what survives the rounding to 32-bit floats; the C library's
// versions are scalar calls and would dominate the render time.

#include <bit>
#include <cstdint>

namespace sound::fastmath {

// Adding and subtracting 1.5 * 2^52 rounds a double of magnitude below 2^51 to the nearest
// integer without a conversion instruction the baseline instruction set lacks.
inline constexpr double ROUND_MAGIC = 6755399441055744.0;

inline double round_to_int(double v) { return (v + ROUND_MAGIC) - ROUND_MAGIC; }

// Evaluates sum c[k] r^k for k = 0..N-1 by Horner's rule, unrolled at compile time so that
// the callers' loops vectorise.
template <int K, int N>
inline double horner_from(double r, const double (&c)[N])
{
    if constexpr (K == N - 1)
        return c[K];
    else
        return horner_from<K + 1>(r, c) * r + c[K];
}

template <int N>
inline double horner(double r, const double (&c)[N])
{
    return horner_from<0>(r, c);
}

// exp(y) for y in [-700, 700].
inline double exp_approx(double y)
{
    constexpr double LOG2E = 1.4426950408889634074;
    constexpr double LN2_HI = std::bit_cast<double>(0x3FE62E42FEE00000ULL);
    constexpr double LN2_LO = std::bit_cast<double>(0x3DEA39EF35793C76ULL);
    constexpr double INV_FACT[] = {1.0,
                                   1.0,
                                   1.0 / 2,
                                   1.0 / 6,
                                   1.0 / 24,
                                   1.0 / 120,
                                   1.0 / 720,
                                   1.0 / 5040,
                                   1.0 / 40320,
                                   1.0 / 362880,
                                   1.0 / 3628800,
                                   1.0 / 39916800,
                                   1.0 / 479001600};
    const double shifted = y * LOG2E + ROUND_MAGIC;
    const double k = shifted - ROUND_MAGIC;
    const std::int64_t ki =
        std::bit_cast<std::int64_t>(shifted) - std::bit_cast<std::int64_t>(ROUND_MAGIC);
    const double r = (y - k * LN2_HI) - k * LN2_LO;
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(ki + 1023) << 52);
    return horner(r, INV_FACT) * scale;
}

// Natural logarithm of a positive, normal, finite v.
inline double log_approx(double v)
{
    constexpr double LN2 = 0.69314718055994530942;
    constexpr double SQRT2 = 1.41421356237309504880;
    constexpr double TWO52 = 4503599627370496.0;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    // The biased exponent as a double, read through the 2^52 trick.
    const double biased = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ULL) - TWO52;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL);
    double e = biased - 1023.0;
    const bool high = m > SQRT2;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;
    // log(m) = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    constexpr double ODD_INV[] = {1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,
                                  1.0 / 11, 1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19};
    return e * LN2 + 2.0 * s * horner(s2, ODD_INV);
}

// sin(x + quarter_turns * pi / 2) for |x| below about 1e5; quarter_turns = 1 gives cos(x)
// without rounding x + pi / 2.
inline double sin_approx(double x, std::uint64_t quarter_turns = 0)
{
    constexpr double TWO_OVER_PI = 0.63661977236758134308;
    // pi/2 split into three parts; the first two have trailing zero bits so the products with
    // a quadrant count stay exact.
    constexpr double PIO2_1 = std::bit_cast<double>(0x3FF921FB54400000ULL);
    constexpr double PIO2_2 = std::bit_cast<double>(0x3DD0B4611A600000ULL);
    constexpr double PIO2_3 = std::bit_cast<double>(0x3BA3198A2E037073ULL);
    constexpr double SIN_C[] = {1.0,
                                -1.0 / 6,
                                1.0 / 120,
                                -1.0 / 5040,
                                1.0 / 362880,
                                -1.0 / 39916800,
                                1.0 / 6227020800.0,
                                -1.0 / 1307674368000.0,
                                1.0 / 355687428096000.0};
    constexpr double COS_C[] = {1.0,
                                -1.0 / 2,
                                1.0 / 24,
                                -1.0 / 720,
                                1.0 / 40320,
                                -1.0 / 3628800,
                                1.0 / 479001600,
                                -1.0 / 87178291200.0,
                                1.0 / 20922789888000.0};
    const double shifted = x * TWO_OVER_PI + ROUND_MAGIC;
    const double q = shifted - ROUND_MAGIC;
    const std::uint64_t quadrant =
        static_cast<std::uint64_t>(std::bit_cast<std::int64_t>(shifted) -
                                   std::bit_cast<std::int64_t>(ROUND_MAGIC)) +
        quarter_turns;
    const double r = ((x - q * PIO2_1) - q * PIO2_2) - q * PIO2_3;
    const double r2 = r * r;
    const double s = r * horner(r2, SIN_C);
    const double c = horner(r2, COS_C);
    // Quadrant selection by bit masks; a select on the integer would not vectorise.
    const std::uint64_t use_cos = 0 - (quadrant & 1);
    const std::uint64_t bits =
        (std::bit_cast<std::uint64_t>(c) & use_cos) | (std::bit_cast<std::uint64_t>(s) & ~use_cos);
    return std::bit_cast<double>(bits ^ ((quadrant & 2) << 62));
}

// tanh(z) for any finite z.
inline double tanh_approx(double z)
{
    const double a0 = z < 0 ? -z : z;
    const double a = a0 < 20.0 ? a0 : 20.0;
    const double e = exp_approx(-2.0 * a);
    const double big = (1.0 - e) / (1.0 + e);
    // Near zero 1 - e cancels; the series keeps the relative precision there.
    const double a2 = a * a;
    const double small = a * (1.0 - a2 * (1.0 / 3.0 - a2 * (2.0 / 15.0)));
    const double t = a < 1e-3 ? small : big;
    return z < 0 ? -t : t;
}

}  // namespace sound::fastmath

namespace sound::fastmath {

// tanh in single precision through expm1, which keeps the relative precision near zero:
// tanh(a) = -expm1(-2a) / (2 + expm1(-2a)). Within a few units in the last place.
inline float tanh_approx_f(float z)
{
    constexpr float LOG2E = 1.44269504088896341f;
    constexpr float MAGIC = 12582912.0f;  // 1.5 * 2^23
    constexpr float LN2_HI = std::bit_cast<float>(0x3F317200u);
    constexpr float LN2_LO = std::bit_cast<float>(0x35BFBE8Eu);
    const float a0 = z < 0.0f ? -z : z;
    const float a = a0 < 9.0f ? a0 : 9.0f;
    const float y = -2.0f * a;
    const float shifted = y * LOG2E + MAGIC;
    const float k = shifted - MAGIC;
    const std::int32_t ki =
        std::bit_cast<std::int32_t>(shifted) - std::bit_cast<std::int32_t>(MAGIC);
    const float r = (y - k * LN2_HI) - k * LN2_LO;
    // expm1(r) for |r| <= ln2 / 2.
    const float q =
        r + r * r *
                (1.0f / 2 +
                 r * (1.0f / 6 +
                      r * (1.0f / 24 + r * (1.0f / 120 + r * (1.0f / 720 + r * (1.0f / 5040))))));
    const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(ki + 127) << 23);
    // 2^k (1 + q) - 1; exactly q when k = 0.
    const float em1 = scale * q + (scale - 1.0f);
    const float t = -em1 / (2.0f + em1);
    return z < 0.0f ? -t : t;
}

}  // namespace sound::fastmath

namespace sound::fastmath {

// exp(y) in single precision for y in [-87, 88].
inline float exp_approx_f(float y)
{
    constexpr float LOG2E = 1.44269504088896341f;
    constexpr float MAGIC = 12582912.0f;  // 1.5 * 2^23
    constexpr float LN2_HI = std::bit_cast<float>(0x3F317200u);
    constexpr float LN2_LO = std::bit_cast<float>(0x35BFBE8Eu);
    const float shifted = y * LOG2E + MAGIC;
    const float k = shifted - MAGIC;
    const std::int32_t ki =
        std::bit_cast<std::int32_t>(shifted) - std::bit_cast<std::int32_t>(MAGIC);
    const float r = (y - k * LN2_HI) - k * LN2_LO;
    const float p =
        1.0f +
        r * (1.0f +
             r * (1.0f / 2 +
                  r * (1.0f / 6 +
                       r * (1.0f / 24 + r * (1.0f / 120 + r * (1.0f / 720 + r * (1.0f / 5040)))))));
    return p * std::bit_cast<float>(static_cast<std::uint32_t>(ki + 127) << 23);
}

// Natural logarithm in single precision of a positive, normal, finite v.
inline float log_approx_f(float v)
{
    constexpr float LN2 = 0.693147180559945309f;
    constexpr float SQRT2 = 1.41421356237309505f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::int32_t biased = static_cast<std::int32_t>(bits >> 23);
    float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    float e = static_cast<float>(biased - 127);
    const bool high = m > SQRT2;
    m = high ? m * 0.5f : m;
    e = high ? e + 1.0f : e;
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series =
        1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 * (1.0f / 9))));
    return e * LN2 + 2.0f * s * series;
}

}  // namespace sound::fastmath
