/*
 * Checks the sound effects and the render chain against reference outputs listed in golden.json.
 * Each DSP case names an input, which case_input rebuilds, and either an effect with arguments or
 * a render setup, which run_case dispatches. When same_as is set, the result must equal the input,
 * a formula or another case's output bit for bit; otherwise it must stay within tolerance_abs of a
 * stored float file. A second suite replays render cases that ring on and checks that their start
 * matches the reference up to DC and scale.
 */
#include "golden_data.h"

#include "core/sound/effects.h"
#include "core/sound/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace {

using nlohmann::json;
using sound::Buffer;
using namespace sound_test;

const json& manifest()
{
    // Loaded once on first use and shared by every test in the file.
    static const json m = load_json("golden.json");
    return m;
}

const json& find_case(const std::string& id)
{
    // Linear search where the first matching id wins, and a missing id throws.
    for (const auto& c : manifest()["dsp_cases"])
        if (c["id"] == id)
            return c;
    throw std::runtime_error("no case " + id);
}

Buffer case_input(const json& c)
{
    Buffer x = make_input(c["input"].get<std::string>());
    // input_first_n shortens the regenerated input; resize would pad with zeros if it asked for
    // more samples than the input holds.
    if (c.contains("input_first_n"))
        x.resize(c["input_first_n"].get<size_t>());
    return x;
}

double arg(const json& args, const char* name, double fallback)
{
    // The value is always read as a double, so each fallback passed here is the effect default
    // this test assumes.
    return args.contains(name) ? args[name].get<double>() : fallback;
}

Buffer run_effect(const json& c, const Buffer& x)
{
    const std::string fn = c["function"];
    const json& a = c["args"];
    // The sample rate defaults to 44100, the rate at which the inputs are built.
    const int fs = a.contains("fs") ? a["fs"].get<int>() : 44100;
    if (fn == "soft_clip")
        return sound::soft_clip(x, arg(a, "drive", 1.0));
    if (fn == "butter_filter")
        return sound::butter_filter(x, fs, a["cutoff"].get<double>(), a["kind"].get<std::string>(),
                                    a["order"].get<int>());
    if (fn == "compressor")
        return sound::compressor(x, arg(a, "threshold_db", -18), arg(a, "ratio", 4.0),
                                 arg(a, "makeup_db", 3.0), arg(a, "attack_ms", 5.0),
                                 arg(a, "release_ms", 50.0), fs);
    if (fn == "make_delay")
        return sound::make_delay(x, fs, a["tempo_label"].get<std::string>(),
                                 arg(a, "feedback", 0.5), arg(a, "mix", 0.25));
    if (fn == "schroeder_reverb")
        return sound::schroeder_reverb(x, fs, arg(a, "mix", 0.2));
    if (fn == "chorus")
        return sound::chorus(x, fs, arg(a, "depth_ms", 8.0), arg(a, "rate_hz", 0.25),
                             arg(a, "mix", 0.3));
    if (fn == "tremolo")
        return sound::tremolo(x, fs, arg(a, "rate_hz", 5.0), arg(a, "depth", 0.5));
    if (fn == "normalize")
        return sound::normalize(x, arg(a, "peak", 0.95));
    if (fn == "apply_fade")
        return sound::apply_fade(x, fs, arg(a, "in_ms", 5.0), arg(a, "out_ms", 20.0));
    if (fn == "kill_dc_and_dither")
        return sound::kill_dc_and_dither(x, arg(a, "dither_amp", 1e-6));
    // The channel count comes from the input name, not from args.
    if (fn == "to_mono")
        return sound::to_mono(x, input_channels(c["input"]));
    throw std::runtime_error("unknown function " + fn);
}

Buffer run_case(const json& c)
{
    const Buffer x = case_input(c);
    if (c["kind"] == "render") {
        std::optional<double> length;
        // A null length_ms passes no length, leaving the length to the renderer.
        if (!c["length_ms"].is_null())
            length = c["length_ms"].get<double>();
        return sound::render_chain(x, c["fs"].get<int>(), params_from_json(c["params"]), length,
                                   c["master_gain"].get<double>(), c["dither_amp"].get<double>());
    }
    return run_effect(c, x);
}

Buffer expected_exact(const json& c)
{
    const std::string same = c["same_as"];
    // same_as names what the output must equal exactly: the untouched input, the formula below, or
    // another case's id, which is run afresh.
    if (same == "input")
        return case_input(c);
    if (same == "formula") {
        // The only formula case: a delay longer than the note leaves (1 - mix) x.
        Buffer x = case_input(c);
        for (float& v : x)
            v = static_cast<float>(0.75 * v);
        return x;
    }
    return run_case(find_case(same));
}

class GoldenCase : public testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, MatchesReference)
{
    const json& c = find_case(GetParam());
    const Buffer got = run_case(c);
    // The length is checked against the manifest before either comparison runs.
    ASSERT_EQ(got.size(), c["n_out"].get<size_t>());
    if (c.contains("same_as")) {
        const Buffer want = expected_exact(c);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "sample " << i;
        return;
    }
    const Buffer want = read_f32(c["output"].get<std::string>());
    ASSERT_EQ(got.size(), want.size());
    const double tol = c["tolerance_abs"].get<double>();
    // Tracks the largest difference and its index, so a failure points at the sample.
    double worst = 0.0;
    size_t worst_at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d = std::fabs(static_cast<double>(got[i]) - want[i]);
        if (d > worst) {
            worst = d;
            worst_at = i;
        }
    }
    EXPECT_LE(worst, tol) << "largest difference at sample " << worst_at;
    char text[32];
    // %.3g keeps the recorded property short, such as 1.23e-06.
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("max_abs_diff", text);
}

std::vector<std::string> case_ids()
{
    std::vector<std::string> ids;
    // Ids become test names through the lambda in INSTANTIATE_TEST_SUITE_P, so GoogleTest requires
    // them to hold only letters, digits and underscores.
    for (const auto& c : manifest()["dsp_cases"])
        ids.push_back(c["id"]);
    return ids;
}

INSTANTIATE_TEST_SUITE_P(Dsp, GoldenCase, testing::ValuesIn(case_ids()),
                         [](const auto& info) { return info.param; });

TEST(GoldenInputs, RegeneratedTonesHaveTheManifestLengths)
{
    for (const auto& [name, info] : manifest()["inputs"].items()) {
        // make_input has no formula for resample_48000 and would throw on it; every other input
        // holds n frames times channels samples, since they are interleaved.
        if (name != "resample_48000") {
            EXPECT_EQ(make_input(name).size(),
                      info["n"].get<size_t>() * info["channels"].get<size_t>())
                << name;
        }
    }
}

}  // namespace

namespace {

// Render cases whose delay or reverb ring on past the reference's length when played.
std::vector<std::string> ringing_case_ids()
{
    std::vector<std::string> ids;
    // Only render cases with no fixed length can run on past the reference, and of those only the
    // ones whose chain reports a tail longer than zero are kept.
    for (const auto& c : manifest()["dsp_cases"]) {
        if (c["kind"] != "render" || !c["length_ms"].is_null())
            continue;
        if (sound::effect_tail_seconds(sound::chain_settings(params_from_json(c["params"])),
                                       c["fs"].get<int>()) > 0.0)
            ids.push_back(c["id"]);
    }
    return ids;
}

double mean_of(const Buffer& x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += x[i];
    return sum / static_cast<double>(n);
}

class RingingGoldenCase : public testing::TestWithParam<std::string> {};

// A played note is the reference note with its tail after it: within the reference's length
// the two differ only by the DC that the longer note's mean removal takes away, and by the
// scale when the loudest moment lies in the tail.
TEST_P(RingingGoldenCase, StartsAsTheReferenceAndRingsOn)
{
    const json& c = find_case(GetParam());
    const int fs = c["fs"].get<int>();
    const sound::PianoParams params = params_from_json(c["params"]);
    // The input is passed as the only sample, under the key note.
    const sound::SampleMap samples{{"note", case_input(c)}};
    const Buffer got =
        *sound::render_note(samples, "note", fs, params, std::nullopt,
                            c["master_gain"].get<double>(), c["dither_amp"].get<double>());
    const Buffer want =
        c.contains("same_as") ? expected_exact(c) : read_f32(c["output"].get<std::string>());
    // Cases compared exactly carry no tolerance_abs and use 1e-5 here.
    const double tolerance = c.value("tolerance_abs", 1e-5);
    const double tail = sound::effect_tail_seconds(sound::chain_settings(params), fs);
    // The played note is longer by the tail in whole samples: a 1.5 s tail at 44100 Hz adds 66150
    // samples.
    ASSERT_EQ(got.size(), want.size() + static_cast<size_t>(std::trunc(tail * fs)));

    const size_t n = want.size();
    const double got_mean = mean_of(got, n);
    const double want_mean = mean_of(want, n);
    // Least-squares fit over the shared length: scale = cross / own is the factor that best maps
    // the mean-removed played note onto the mean-removed reference, which undoes a level change
    // caused by a louder peak in the tail.
    double cross = 0.0;
    double own = 0.0;
    for (size_t i = 0; i < n; ++i) {
        cross += (got[i] - got_mean) * (want[i] - want_mean);
        own += (got[i] - got_mean) * (got[i] - got_mean);
    }
    const double scale = cross / own;
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::fabs(scale * (got[i] - got_mean) - (want[i] - want_mean)));
    // After scaling, the residual may reach ten times the case tolerance.
    EXPECT_LE(worst, 10 * tolerance) << "scale " << scale;
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", scale);
    RecordProperty("scale", text);
}

INSTANTIATE_TEST_SUITE_P(Dsp, RingingGoldenCase, testing::ValuesIn(ringing_case_ids()),
                         [](const auto& info) { return info.param; });

}  // namespace
