/*
 * Checks resample_if_needed against acceptance figures in resample.json: output length, a flat
 * passband and stopband rejection for three conversions, plus the same-rate and bad-rate cases.
 * level_db measures each level by fitting a sine at a known frequency to the output.
 */
#include "golden_data.h"

#include "core/sound/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using sound::Buffer;

Buffer unit_sine(double freq, int fs)
{
    // One second of a unit-amplitude sine, so a flat response reads 0 dB.
    Buffer x(static_cast<size_t>(fs));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * i / fs));
    return x;
}

// Amplitude in dB of the component at freq, fitted by least squares (sin, cos, constant)
// over the middle half of y.
double level_db(const Buffer& y, double freq, int fs)
{
    // Using only the middle half keeps the start and end of the output out of the fit.
    const size_t begin = y.size() / 4, end = 3 * y.size() / 4;
    double m[3][4] = {};
    for (size_t i = begin; i < end; ++i) {
        const double w = 2.0 * std::numbers::pi * freq * i / fs;
        const double basis[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * y[i];
        }
    }
    // Gauss-Jordan elimination without pivoting leaves the 3×3 part diagonal, so each coefficient
    // is its right-hand side divided by its diagonal entry.
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            if (r != p) {
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c)
                    m[r][c] -= f * m[p][c];
            }
    const double s = m[0][3] / m[0][0], c = m[1][3] / m[1][1];
    // The hypot of the sin and cos weights is the amplitude: a unit sine gives 0 dB, and half
    // amplitude gives about −6 dB.
    return 20.0 * std::log10(std::hypot(s, c));
}

class Resample : public testing::TestWithParam<int> {};

TEST_P(Resample, MeetsTheAcceptanceOfTheReference)
{
    const auto doc = sound_test::load_json("resample.json");
    const auto& conv = doc["conversions"][GetParam()];
    // GetParam is the conversion's index, so resample.json must list at least three conversions.
    const int src = conv["src_fs"], dst = conv["dst_fs"];

    const auto [out, rate] =
        sound::resample_if_needed(Buffer(conv["n_in"].get<size_t>(), 0.1f), src, dst);
    EXPECT_EQ(rate, dst);
    // The length may differ from the reference's by up to two samples.
    EXPECT_NEAR(static_cast<double>(out.size()), conv["n_out"].get<double>(), 2.0);

    const double edge = conv["passband_edge_hz"];
    for (int k = 0; k < 40; ++k) {
        // Forty test frequencies run from 50 Hz up to and including the passband edge.
        const double f = 50.0 + (edge - 50.0) * k / 39.0;
        const auto [y, r] = sound::resample_if_needed(unit_sine(f, src), src, dst);
        EXPECT_NEAR(level_db(y, f, dst), 0.0, 0.1) << src << " -> " << dst << " at " << f;
    }
    for (const auto& row : conv["stopband"]) {
        if (!row["in_stopband"].get<bool>())
            continue;
        const auto [y, r] = sound::resample_if_needed(unit_sine(row["freq_in"], src), src, dst);
        // Rows outside the stopband are skipped; the rest are measured in the output at
        // freq_measured and must be at least 50 dB down.
        EXPECT_LE(level_db(y, row["freq_measured"], dst), -50.0)
            << src << " -> " << dst << " from " << row["freq_in"];
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, Resample, testing::Values(0, 1, 2));

TEST(ResampleIfNeeded, SameRateReturnsTheBufferAndTheRate)
{
    const Buffer x{0.25f, -0.5f, 1.0f};
    const auto [y, rate] = sound::resample_if_needed(x, 44100, 44100);
    // At the same rate the samples come back unchanged.
    EXPECT_EQ(y, x);
    EXPECT_EQ(rate, 44100);
}

TEST(ResampleIfNeeded, RejectsNonPositiveRates)
{
    // A source rate of 0 throws.
    EXPECT_THROW(sound::resample_if_needed(Buffer(10, 0.0f), 0, 44100), std::invalid_argument);
}

}  // namespace
