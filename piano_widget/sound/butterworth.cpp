/*
 * Designs a digital Butterworth low- or high-pass filter as a cascade of second-order sections,
 * plus one first-order section for an odd order. It gets them by mapping pre-warped analogue poles
 * through the bilinear transform. The sections can be read back as expanded numerator and
 * denominator polynomials or as a magnitude response in dB. run_sections filters a float buffer in
 * place, up to four sections per pass.
 */
#include "piano_widget/sound/butterworth.h"

#include "piano_widget/sound/simd.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace sound {

// Any text but "high", the empty string included, gives Low.
FilterKind filter_kind_from_text(std::string_view kind)
{
    return kind == "high" ? FilterKind::High : FilterKind::Low;
}

namespace {

using cplx = std::complex<double>;

// Polynomial product by convolution, lowest power first: {1, 2} times {1, 3} gives {1, 5, 6}. Both
// inputs must be non-empty.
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
    // The negated comparisons also reject NaN.
    if (order < 1 || !(cutoff_hz > 0.0) || !(cutoff_hz < fs / 2.0))
        throw std::invalid_argument("Butterworth cut-off out of range");
    const double pi = std::numbers::pi;
    // Pre-warped analogue cut-off for the bilinear transform s = 2 fs (z - 1) / (z + 1).
    const double two_fs = 2.0 * fs;
    const double warped = two_fs * std::tan(pi * cutoff_hz / fs);
    // Left-half-plane poles of the normalised prototype, taken in conjugate pairs (the upper
    // one of each pair), plus the real pole of an odd order.
    for (int k = 0; k < order / 2; ++k) {
        // For order 4 the angles are 5 pi / 8 and 7 pi / 8, both in the left half-plane.
        const double theta = pi * (2.0 * k + order + 1) / (2.0 * order);
        const cplx proto = std::polar(1.0, theta);
        // The high-pass comes from the substitution s -> warped / s.
        const cplx s = kind == FilterKind::Low ? proto * warped : warped / proto;
        const cplx z = (two_fs + s) / (two_fs - s);
        Biquad q{};
        // The conjugate pair gives the denominator 1 - 2 Re(z) z^-1 + |z|^2 z^-2.
        q.a1 = -2.0 * z.real();
        q.a2 = std::norm(z);
        // Zeros at z = -1 (low-pass) or z = +1 (high-pass); unit gain where the pass band is.
        if (kind == FilterKind::Low) {
            // At z = 1 the gain is 4 g / (1 + a1 + a2) = 1; the high-pass branch makes the same
            // hold at z = -1.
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
    // A section with b2 and a2 both 0 counts as first order, so an order-N design yields N + 1
    // coefficients.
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
TONVALE_SIMD_CLONES void run_fused(std::span<float> x, const Biquad* sections)
{
    // State starts at zero on every call, so each call filters the buffer as if silence came
    // before it.
    Biquad q[N];
    double s1[N] = {}, s2[N] = {};
    for (size_t k = 0; k < N; ++k)
        q[k] = sections[k];
    for (float& sample : x) {
        double v = sample;
        for (size_t k = 0; k < N; ++k) {
            const double y = q[k].b0 * v + s1[k];
            s1[k] = q[k].b1 * v - q[k].a1 * y + s2[k];
            s2[k] = q[k].b2 * v - q[k].a2 * y;
            v = y;
        }
        sample = static_cast<float>(v);
    }
}

}  // namespace

void run_sections(std::span<float> x, const std::vector<Biquad>& sections)
{
    // Five sections run as a fused group of four, then a group of one, each group over the whole
    // buffer.
    constexpr size_t MAX_FUSED = 4;
    for (size_t first = 0; first < sections.size(); first += MAX_FUSED) {
        const Biquad* q = sections.data() + first;
        switch (std::min(MAX_FUSED, sections.size() - first)) {
        case 1: run_fused<1>(x, q); break;
        case 2: run_fused<2>(x, q); break;
        case 3: run_fused<3>(x, q); break;
        default: run_fused<4>(x, q); break;
        }
    }
}

}  // namespace sound
