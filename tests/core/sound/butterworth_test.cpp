/*
 * Tests ButterworthDesign against reference coefficients and magnitude responses loaded from
 * butterworth.json through the golden_data helper. It also checks that cutoffs outside the band
 * are refused and that odd orders keep the cutoff at half power. A final test runs the same
 * cascade of sections through run_sections and run_sections_serial and requires both to give
 * matching output.
 */
#include "golden_data.h"

#include "core/sound/butterworth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ButterworthDesign, MatchesReferenceCoefficientsAndResponses)
{
    const auto doc = sound_test::load_json("butterworth.json");
    int checked = 0;
    for (const auto& f : doc["filters"]) {
        const double fs = f["fs"].get<double>();
        const double cutoff = f["cutoff"].get<double>();
        const auto kind = sound::filter_kind_from_text(f["kind"].get<std::string>());
        const sound::ButterworthDesign design(f["order"].get<int>(), cutoff, fs, kind);
        const auto b = design.numerator();
        const auto a = design.denominator();
        // Every reference filter must produce five numerator coefficients.
        ASSERT_EQ(b.size(), 5u);
        const auto& want_b = f["b"];
        const auto& want_a = f["a"];
        // Numerator tolerance is scaled by the largest reference coefficient, so the tiny b values
        // of narrow filters are judged against the whole set. Each denominator coefficient instead
        // gets its own relative tolerance, plus an absolute floor of 1e-13 so that values near
        // zero do not demand an exact match.
        double scale_b = 0.0;
        for (const auto& v : want_b)
            scale_b = std::max(scale_b, std::fabs(v.get<double>()));
        for (size_t k = 0; k < 5; ++k) {
            EXPECT_NEAR(b[k], want_b[k].get<double>(), 1e-11 * scale_b) << f["kind"] << cutoff;
            EXPECT_NEAR(a[k], want_a[k].get<double>(),
                        1e-11 * std::fabs(want_a[k].get<double>()) + 1e-13)
                << f["kind"] << cutoff;
        }
        for (const auto& r : f["response_db"]) {
            const double got = design.response_db(r["freq"].get<double>());
            const double want = r["db"].get<double>();
            // The reference evaluates the expanded polynomial, which loses digits deep in the
            // stop band; compare relatively there.
            EXPECT_NEAR(got, want, want < -200 ? 1.0 : 1e-6 * std::max(1.0, std::fabs(want)))
                << f["kind"] << cutoff << " @ " << r["freq"];
        }
        ++checked;
    }
    // Exactly 16 filters are expected, so a shortened reference file fails.
    EXPECT_EQ(checked, 16);
}

TEST(ButterworthDesign, RejectsCutoffsOutsideTheBand)
{
    // A cutoff of 0 Hz, or exactly the Nyquist frequency (22050 Hz at 44100 Hz), throws
    // invalid_argument.
    EXPECT_THROW(sound::ButterworthDesign(4, 0.0, 44100, sound::FilterKind::Low),
                 std::invalid_argument);
    EXPECT_THROW(sound::ButterworthDesign(4, 22050.0, 44100, sound::FilterKind::High),
                 std::invalid_argument);
}

TEST(ButterworthDesign, OddOrdersKeepTheCutoffAtMinus3Db)
{
    for (int order : {1, 3, 5}) {
        const sound::ButterworthDesign low(order, 1000, 44100, sound::FilterKind::Low);
        const sound::ButterworthDesign high(order, 1000, 44100, sound::FilterKind::High);
        // -3.0103 dB is 10·log10(0.5), the half-power point. Far below the cutoff, at 10 Hz, the
        // low-pass must be flat at 0 dB.
        EXPECT_NEAR(low.response_db(1000), -3.0103, 1e-3) << order;
        EXPECT_NEAR(high.response_db(1000), -3.0103, 1e-3) << order;
        EXPECT_NEAR(low.response_db(10), 0.0, 1e-3) << order;
    }
}

}  // namespace

namespace {

TEST(RunSections, ParallelStretchesMatchTheSamplePass)
{
    // Long enough for the side-by-side path; a low high-pass has the longest memory.
    sound::Buffer x(10 * 44100);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] =
            static_cast<float>(0.6 * std::sin(0.031 * i) + 0.3 * std::sin(0.0007 * i * i / 1000.0) +
                               (i % 5000 == 0 ? 0.8 : 0.0));
    for (double hp : {40.0, 200.0, 5000.0}) {
        auto sections = sound::ButterworthDesign(4, hp, 44100, sound::FilterKind::High).sections();
        const auto lp = sound::ButterworthDesign(4, 8000, 44100, sound::FilterKind::Low).sections();
        // A fourth-order high-pass and an 8000 Hz low-pass are chained as one list of sections,
        // run first to last.
        sections.insert(sections.end(), lp.begin(), lp.end());
        sound::Buffer fast = x, plain = x;
        sound::run_sections(fast, sections);
        sound::run_sections_serial(plain, sections);
        float worst = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::fabs(fast[i] - plain[i]));
        // The two paths must agree to within 2e-7 at every sample, which is close to float
        // rounding.
        EXPECT_LE(worst, 2e-7f) << hp;
    }
}

}  // namespace
