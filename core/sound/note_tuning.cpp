#include "core/sound/note_tuning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace sound {

namespace {

// The part of a note that is read: the held part after the attack, up to one and a half
// seconds.
constexpr double SKIP_S = 0.05;
constexpr double READ_S = 1.45;
// Fewer blocks than this say too little about a phase that turns slowly.
constexpr std::size_t MIN_BLOCKS = 8;
// A partial steadier than this (1 = a pure tone) has a pitch worth correcting.
constexpr double MIN_COHERENCE = 0.9;
// The partial read must carry at least this share of the read part's power.
constexpr double MIN_POWER_SHARE = 1e-3;
// The highest partial the pitch is read from.
constexpr int MAX_PARTIAL = 4;
constexpr double MAX_SHIFT_CENTS = 100.0;

// Band-limited interpolation: a Kaiser-windowed sinc of 32 taps, tabulated at 512 fractional
// positions (and one more, so neighbours can be blended). The pass band ends at 0.9 of the
// Nyquist frequency, so a shift of up to a semitone upwards folds nothing back.
constexpr std::size_t SINC_HALF_TAPS = 16;
constexpr std::size_t SINC_TAPS = 2 * SINC_HALF_TAPS;
constexpr std::size_t SINC_PHASES = 512;
constexpr double SINC_CUTOFF = 0.9;
constexpr double KAISER_BETA = 9.0;

using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t LANE_COUNT = 4;

struct SincTable {
    std::vector<float> taps;
};

double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40 && term > 1e-12 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

SincTable make_sinc_table()
{
    SincTable table;
    table.taps.resize((SINC_PHASES + 1) * SINC_TAPS);
    for (std::size_t p = 0; p <= SINC_PHASES; ++p) {
        const double frac = static_cast<double>(p) / SINC_PHASES;
        double total = 0.0;
        std::vector<double> row(SINC_TAPS);
        for (std::size_t t = 0; t < SINC_TAPS; ++t) {
            // Distance of tap t from the point read, in input samples.
            const double d = static_cast<double>(t) - (SINC_HALF_TAPS - 1) - frac;
            const double x = SINC_CUTOFF * d * std::numbers::pi;
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
            const double r = d / SINC_HALF_TAPS;
            const double window =
                std::abs(r) >= 1.0
                    ? 0.0
                    : bessel_i0(KAISER_BETA * std::sqrt(1.0 - r * r)) / bessel_i0(KAISER_BETA);
            row[t] = sinc * window;
            total += row[t];
        }
        // Unit gain at 0 Hz for every phase, so a held level does not ripple.
        for (std::size_t t = 0; t < SINC_TAPS; ++t)
            table.taps[p * SINC_TAPS + t] = static_cast<float>(row[t] / total);
    }
    return table;
}

const SincTable& sinc_table()
{
    // Never destroyed: an instrument still loading on its worker as the program ends reads it.
    static const SincTable* const table = new SincTable(make_sinc_table());
    return *table;
}
constexpr double SMALLEST_SHIFT_CENTS = 0.5;
constexpr double LARGEST_SHIFT_CENTS = 50.0;

struct PartialReading {
    double cents = 0.0;
    // 1 for a tone that holds still; near 0 for noise.
    double coherence = 0.0;
    // The partial's share of the read part's power.
    double share = 0.0;
};

// The partial near partial_hz: shifted down to 0 Hz and smoothed by two running sums of
// `block` samples, a whole number of the fundamental's periods, so every other partial lands
// in a null of the smoothing. The phase the remainder turns from block to block is the
// partial's distance from partial_hz, read without the bias a spectral peak has on a weak
// partial. Sampled once per block, the two running sums are one triangular window over two
// blocks: each block's first half (weights rising) plus the next block's second half.
std::optional<PartialReading> read_partial(std::span<const float> part, int fs, double partial_hz,
                                           std::size_t block)
{
    struct Halves {
        double rise_re = 0.0, rise_im = 0.0, fall_re = 0.0, fall_im = 0.0;
    };
    const std::size_t count = part.size() / block;
    std::vector<Halves> halves(count);
    const double w = -2.0 * std::numbers::pi * partial_hz / fs;
    const double turn_re = std::cos(w), turn_im = std::sin(w);
    double phase_re = 1.0, phase_im = 0.0;
    double power = 0.0;
    for (std::size_t b = 0; b < count; ++b) {
        Halves& h = halves[b];
        for (std::size_t r = 0; r < block; ++r) {
            const double x = part[b * block + r];
            power += x * x;
            const double z_re = x * phase_re, z_im = x * phase_im;
            const auto rise = static_cast<double>(r + 1);
            const auto fall = static_cast<double>(block - 1 - r);
            h.rise_re += rise * z_re;
            h.rise_im += rise * z_im;
            h.fall_re += fall * z_re;
            h.fall_im += fall * z_im;
            const double next_re = phase_re * turn_re - phase_im * turn_im;
            phase_im = phase_re * turn_im + phase_im * turn_re;
            phase_re = next_re;
        }
        // Keeps the rotating factor on the unit circle over a million steps.
        const double norm = std::hypot(phase_re, phase_im);
        phase_re /= norm;
        phase_im /= norm;
    }
    power /= static_cast<double>(count * block);
    if (!(power > 0.0))
        return std::nullopt;

    const double scale = 1.0 / (static_cast<double>(block) * static_cast<double>(block));
    std::vector<std::pair<double, double>> smooth;
    for (std::size_t b = 0; b + 1 < count; ++b)
        smooth.emplace_back((halves[b].rise_re + halves[b + 1].fall_re) * scale,
                            (halves[b].rise_im + halves[b + 1].fall_im) * scale);
    double pairs_re = 0.0, pairs_im = 0.0;
    double magnitudes = 0.0;
    double tone_power = 0.0;
    for (std::size_t k = 0; k + 1 < smooth.size(); ++k) {
        const auto [a_re, a_im] = smooth[k];
        const auto [b_re, b_im] = smooth[k + 1];
        // b times the conjugate of a: its angle is the phase turned in one block.
        pairs_re += b_re * a_re + b_im * a_im;
        pairs_im += b_im * a_re - b_re * a_im;
        magnitudes += std::hypot(a_re, a_im) * std::hypot(b_re, b_im);
        tone_power += a_re * a_re + a_im * a_im;
    }
    const std::size_t pairs = smooth.empty() ? 0 : smooth.size() - 1;
    if (pairs < MIN_BLOCKS || !(magnitudes > 0.0))
        return std::nullopt;
    const double offset_hz =
        std::atan2(pairs_im, pairs_re) * fs / (2.0 * std::numbers::pi * static_cast<double>(block));
    const double ratio = (partial_hz + offset_hz) / partial_hz;
    if (!(ratio > 0.0))
        return std::nullopt;
    // A partial of amplitude A leaves |A/2|^2 after the shift; its power is A^2/2.
    return PartialReading{1200.0 * std::log2(ratio), std::hypot(pairs_re, pairs_im) / magnitudes,
                          2.0 * (tone_power / static_cast<double>(pairs)) / power};
}

}  // namespace

std::optional<double> measure_pitch_cents(std::span<const float> note, int fs, double expected_hz)
{
    if (fs <= 0 || !(expected_hz > 0.0) || expected_hz >= fs / 2.0)
        return std::nullopt;
    const int periods_per_block =
        std::clamp(static_cast<int>(std::lround(0.005 * expected_hz)), 1, 8);
    const auto block =
        static_cast<std::size_t>(std::max(2L, std::lround(periods_per_block * fs / expected_hz)));
    const std::size_t from = std::min(note.size(), static_cast<std::size_t>(SKIP_S * fs));
    const std::size_t to = std::min(note.size(), from + static_cast<std::size_t>(READ_S * fs));
    if (to - from < (MIN_BLOCKS + 2) * block)
        return std::nullopt;
    const std::span<const float> part = note.subspan(from, to - from);
    // The pitch a listener hears: the partials' readings weighted by their power. A high
    // note is mostly its fundamental; a low string's sample may hold little of it, and then
    // the partials above it decide. A tone with neither of the first two partials is not
    // at this key, whatever its upper partials share with it. (A partial's phase may turn no
    // more than half a turn per block for its reading to be unambiguous.)
    double weighted = 0.0, weights = 0.0;
    bool low_partial = false;
    for (int partial = 1; partial <= MAX_PARTIAL && partial * periods_per_block <= 8; ++partial) {
        const double partial_hz = partial * expected_hz;
        if (partial_hz >= fs / 2.0)
            break;
        const auto reading = read_partial(part, fs, partial_hz, block);
        if (reading && reading->coherence >= MIN_COHERENCE && reading->share >= MIN_POWER_SHARE) {
            weighted += reading->share * reading->cents;
            weights += reading->share;
            low_partial = low_partial || partial <= 2;
        }
    }
    if (low_partial)
        return weighted / weights;
    return std::nullopt;
}

Buffer shift_pitch(std::span<const float> note, double cents)
{
    if (note.empty() || cents == 0.0)
        return Buffer(note.begin(), note.end());
    if (!std::isfinite(cents) || std::abs(cents) > MAX_SHIFT_CENTS)
        throw std::invalid_argument("pitch shift out of range");
    // Read `step` input samples per output sample: a ratio near 1 that is rarely a simple
    // fraction, so a fixed table of filter phases serves every shift.
    const double step = std::pow(2.0, cents / 1200.0);
    const SincTable& table = sinc_table();
    const auto length = static_cast<std::size_t>(static_cast<double>(note.size() - 1) / step) + 1;
    Buffer out;
    out.reserve(length);
    std::array<float, SINC_TAPS> edge{};
    for (std::size_t j = 0; j < length; ++j) {
        const double position = static_cast<double>(j) * step;
        const auto whole = static_cast<std::size_t>(position);
        const double phase = (position - static_cast<double>(whole)) * SINC_PHASES;
        const auto below = std::min(static_cast<std::size_t>(phase), SINC_PHASES - 1);
        const auto weight = static_cast<float>(phase - static_cast<double>(below));
        // The taps read note[whole - SINC_HALF_TAPS + 1 + t]; near the ends, zeros outside.
        const float* x = nullptr;
        if (whole + 1 >= SINC_HALF_TAPS && whole + SINC_HALF_TAPS < note.size()) {
            x = note.data() + (whole + 1 - SINC_HALF_TAPS);
        } else {
            for (std::size_t t = 0; t < SINC_TAPS; ++t) {
                const auto i = static_cast<std::ptrdiff_t>(whole + 1 + t) -
                               static_cast<std::ptrdiff_t>(SINC_HALF_TAPS);
                edge[t] = i >= 0 && i < static_cast<std::ptrdiff_t>(note.size())
                              ? note[static_cast<std::size_t>(i)]
                              : 0.0f;
            }
            x = edge.data();
        }
        const float* h0 = table.taps.data() + below * SINC_TAPS;
        const float* h1 = h0 + SINC_TAPS;
        // Four lanes at a time: the compiler will not reorder a float sum by itself.
        Lanes sum0{}, sum1{};
        for (std::size_t t = 0; t < SINC_TAPS; t += LANE_COUNT) {
            Lanes xs, a, b;
            std::memcpy(&xs, x + t, sizeof xs);
            std::memcpy(&a, h0 + t, sizeof a);
            std::memcpy(&b, h1 + t, sizeof b);
            sum0 += xs * a;
            sum1 += xs * b;
        }
        const float s0 = sum0[0] + sum0[1] + sum0[2] + sum0[3];
        const float s1 = sum1[0] + sum1[1] + sum1[2] + sum1[3];
        out.push_back(s0 + weight * (s1 - s0));
    }
    return out;
}

double tune_to_equal_temperament(Buffer& note, int fs, int midi)
{
    const auto cents = measure_pitch_cents(note, fs, equal_tempered_hz(midi));
    if (!cents || std::abs(*cents) < SMALLEST_SHIFT_CENTS || std::abs(*cents) > LARGEST_SHIFT_CENTS)
        return 0.0;
    note = shift_pitch(note, -*cents);
    return -*cents;
}

}  // namespace sound
