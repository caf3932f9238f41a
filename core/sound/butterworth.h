#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace sound {

enum class FilterKind { Low, High };

// "low" and "high"; any other text is a low-pass, the function's default kind.
FilterKind filter_kind_from_text(std::string_view kind);

// One second-order section, b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2. A first-order
// section has b2 = a2 = 0.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// A digital Butterworth filter designed by the bilinear transform with pre-warping, so that
// its -3 dB point lies at cutoff_hz. Kept as a cascade of sections, which stays accurate for
// low cut-offs where the expanded polynomial loses digits.
class ButterworthDesign {
public:
    // Requires 0 < cutoff_hz < fs / 2 and order >= 1.
    ButterworthDesign(int order, double cutoff_hz, double fs, FilterKind kind);

    const std::vector<Biquad>& sections() const { return sections_; }
    // The transfer function expanded to b and a (a[0] = 1), order + 1 coefficients each.
    std::vector<double> numerator() const;
    std::vector<double> denominator() const;
    // 20 log10 |H| at frequency f_hz.
    double response_db(double f_hz) const;

private:
    double fs_;
    std::vector<Biquad> sections_;
};

// Runs a cascade of sections over x in place, once, forward, from a zero state, in double
// precision; each sample is stored back as a 32-bit float.
// Long buffers run in parallel stretches whose starting states are rebuilt from a warm-up
// long enough that the result matches the plain sample-by-sample pass to double rounding.
void run_sections(std::span<float> x, const std::vector<Biquad>& sections);
// The plain sample-by-sample pass.
void run_sections_serial(std::span<float> x, const std::vector<Biquad>& sections);

}  // namespace sound
