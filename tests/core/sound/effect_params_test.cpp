/*
 * Checks the table of effect parameters that the panel's dialogs and the chain's settings are read
 * from. A parameterized suite tests each row on its own for kind, control, default, range and
 * slider round trips. Further tests check ids, Param order, dialog grouping and row order. Others
 * check the readers that turn a PianoParams map into typed values, falling back to defaults. The
 * defaults are also compared with the all-off case in the golden data, so the panel and the render
 * tests start from the same settings.
 */
#include "golden_data.h"

#include "core/sound/effect_params.h"
#include "core/sound/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using sound::EffectParam;
using sound::Param;
using sound::ParamControl;
using sound::ParamKind;
using sound::ParamValue;

// Uses the row's id as the instance name, so each id must be a valid and distinct test name.
std::string name_of(const ::testing::TestParamInfo<const EffectParam*>& info)
{
    return std::string(info.param->id);
}

std::vector<const EffectParam*> every_param()
{
    std::vector<const EffectParam*> all;
    for (const EffectParam& p : sound::effect_params())
        all.push_back(&p);
    return all;
}

// Numeric defaults may be stored as int or double. Any other alternative records a failure and
// yields 0, so the test can continue.
double as_real(const ParamValue& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<int>(&v))
        return *i;
    ADD_FAILURE() << "not a number";
    return 0.0;
}

class EveryParam : public ::testing::TestWithParam<const EffectParam*> {};

TEST_P(EveryParam, ControlMatchesItsKind)
{
    const EffectParam& p = *GetParam();
    // Kind and control must agree both ways: only flags use an enable box, only texts use a
    // choice, and only texts have choices.
    EXPECT_EQ(p.control == ParamControl::EnableBox, p.kind == ParamKind::Flag);
    EXPECT_EQ(p.control == ParamControl::Choice, p.kind == ParamKind::Text);
    EXPECT_EQ(p.choices.empty(), p.kind != ParamKind::Text);
    EXPECT_FALSE(p.label.empty());
    if (p.kind == ParamKind::Whole) {
        EXPECT_EQ(p.scale, 1) << "a whole number moves in whole steps";
    }
}

TEST_P(EveryParam, DefaultLiesInsideItsRange)
{
    const EffectParam& p = *GetParam();
    switch (p.kind) {
    case ParamKind::Flag:
        // Every effect starts off.
        EXPECT_EQ(p.default_value, ParamValue(false));
        break;
    case ParamKind::Text: {
        const auto* text = std::get_if<std::string>(&p.default_value);
        ASSERT_NE(text, nullptr);
        // A text's default must be one of its choices.
        EXPECT_NE(std::find(p.choices.begin(), p.choices.end(), *text), p.choices.end());
        break;
    }
    case ParamKind::Whole:
    case ParamKind::Real: {
        const double v = as_real(p.default_value);
        // A numeric row needs a non-empty range that contains its default.
        EXPECT_LT(p.min, p.max);
        EXPECT_GE(v, p.min);
        EXPECT_LE(v, p.max);
        break;
    }
    }
}

TEST_P(EveryParam, RangeIsAWholeNumberOfSteps)
{
    const EffectParam& p = *GetParam();
    if (p.kind != ParamKind::Whole && p.kind != ParamKind::Real)
        return;
    ASSERT_GT(p.scale, 0);
    // A slider position is the value times scale, so the range ends must map onto the slider ends.
    EXPECT_NEAR(p.min * p.scale, p.slider_min(), 1e-9);
    EXPECT_NEAR(p.max * p.scale, p.slider_max(), 1e-9);
    EXPECT_LT(p.slider_min(), p.slider_max());
    // The ends a slider reaches are the range's ends.
    EXPECT_DOUBLE_EQ(as_real(sound::slider_value(p, p.slider_min())), p.min);
    EXPECT_DOUBLE_EQ(as_real(sound::slider_value(p, p.slider_max())), p.max);
}

TEST_P(EveryParam, SliderAtTheDefaultWritesTheDefaultBack)
{
    const EffectParam& p = *GetParam();
    if (p.kind != ParamKind::Whole && p.kind != ParamKind::Real)
        return;
    const double v = as_real(p.default_value);
    // Turning the default into a slider position and back must give the default exactly and keep
    // its alternative: index 1 for whole rows and 2 for real ones.
    const int position = sound::slider_position(p, v);
    EXPECT_GE(position, p.slider_min());
    EXPECT_LE(position, p.slider_max());
    const ParamValue written = sound::slider_value(p, position);
    EXPECT_EQ(as_real(written), v);
    EXPECT_EQ(written.index(), p.kind == ParamKind::Whole ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(EffectParams, EveryParam, ::testing::ValuesIn(every_param()), name_of);

TEST(EffectParams, IdsAreUniqueAndFoundByName)
{
    std::set<std::string_view> ids;
    for (const EffectParam& p : sound::effect_params()) {
        // insert returns false on a repeated id. Each id must also find its own row in the table,
        // not an equal copy.
        EXPECT_TRUE(ids.insert(p.id).second) << p.id;
        EXPECT_EQ(sound::find_effect_param(p.id), &p);
    }
    // The table has 29 rows. Lookup is exact and case sensitive: an unknown id gives nullptr from
    // find_effect_param and throws from effect_param.
    EXPECT_EQ(ids.size(), 29u);
    EXPECT_EQ(sound::find_effect_param("reverb"), nullptr);
    EXPECT_THROW(sound::effect_param("Reverb_mix"), std::out_of_range);
}

// Code names a setting by Param; the table's rows stand in Param's order, each under its key.
TEST(EffectParams, RowsStandInTheOrderOfTheirNames)
{
    const auto& table = sound::effect_params();
    // One row per Param value, so index_of, param_id and effect_param must all agree with the
    // row's position.
    ASSERT_EQ(table.size(), sound::PARAM_COUNT);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(sound::index_of(table[i].param), i) << table[i].id;
        EXPECT_EQ(sound::param_id(table[i].id), table[i].param);
        EXPECT_EQ(&sound::effect_param(table[i].param), &table[i]);
    }
    EXPECT_EQ(sound::effect_param(Param::comp_thr).id, "comp_thr");
    // param_id throws on an id that is not in the table.
    EXPECT_THROW(sound::param_id("comp"), std::out_of_range);
}

// The launcher row lists each dialog that has parameters once, and nothing else.
TEST(EffectParams, LauncherRowListsEveryDialogOnce)
{
    std::vector<std::string_view> keys;
    for (const auto& d : sound::effect_dialogs()) {
        // Every dialog needs parameters and a title. Its launcher text ends with an ellipsis, and
        // looking up its key finds the same entry.
        keys.push_back(d.key);
        EXPECT_FALSE(sound::dialog_params(d.key).empty()) << d.key;
        EXPECT_FALSE(d.title.empty()) << d.key;
        EXPECT_TRUE(d.launcher_text.ends_with("…")) << d.key;
        EXPECT_EQ(sound::find_effect_dialog(d.key), &d);
    }
    // The launcher order is fixed to these eight keys.
    EXPECT_EQ(keys, (std::vector<std::string_view>{"reverb", "delay", "chorus", "tremolo",
                                                   "distortion", "filters", "compressor", "arp"}));
    // Every row's dialog must appear among the launchers. An unknown key such as "echo" is not
    // found.
    for (const EffectParam& p : sound::effect_params())
        EXPECT_NE(sound::find_effect_dialog(p.dialog), nullptr) << p.id << " has no launcher";
    EXPECT_EQ(sound::find_effect_dialog("echo"), nullptr);
}

// The one reader: each conversion of one stored value, and the fallbacks.
TEST(EffectParams, ReaderConvertsByKindAndFallsBackToTheDefault)
{
    struct Read {
        bool flag;  // looked at for flags only
        double real;
        long long whole;
        std::string text;
    };
    struct Case {
        const char* what;
        sound::PianoParams params;
        Param param;
        Read expected;
    };
    // A NaN ratio compares false against the floor both ways. Its case pins the readings: real
    // 1.0, whole 4.
    const double nan = std::nan("");
    // Flags count as set only when stored as a whole number: 2 reads true, 1.0 does not. A number
    // where a text belongs keeps its numeric readings, but the text falls back to "1/8". A
    // comp_ratio of 0.5 is raised to 1.0. lp_cut 1e300 keeps its real reading, while the whole
    // reading is clamped to 9e18.
    const Case cases[] = {
        {"whole number as real and truncated",
         {{"comp_makeup", 3.99}},
         Param::comp_makeup,
         {false, 3.99, 3, ""}},
        {"negative truncates toward zero",
         {{"comp_thr", -18.9}},
         Param::comp_thr,
         {false, -18.9, -18, ""}},
        {"missing reads the default", {}, Param::comp_release, {false, 50.0, 50, ""}},
        {"a text where a number belongs",
         {{"dist_drive", std::string("x")}},
         Param::dist_drive,
         {false, 1.0, 1, ""}},
        {"a flag stored as a whole number", {{"trem_on", 2}}, Param::trem_on, {true, 2.0, 2, ""}},
        {"a flag stored as a real is not set",
         {{"trem_on", 1.0}},
         Param::trem_on,
         {false, 1.0, 1, ""}},
        {"a text",
         {{"delay_tempo", std::string("1/8T")}},
         Param::delay_tempo,
         {false, 0.0, 0, "1/8T"}},
        {"a number where a text belongs",
         {{"arp_subdiv", 4}},
         Param::arp_subdiv,
         {false, 4.0, 4, "1/8"}},
        {"a ratio under its floor", {{"comp_ratio", 0.5}}, Param::comp_ratio, {false, 1.0, 1, ""}},
        {"a ratio that is not a number",
         {{"comp_ratio", nan}},
         Param::comp_ratio,
         {false, 1.0, 4, ""}},
        {"a huge whole number is clamped, not undefined",
         {{"lp_cut", 1e300}},
         Param::lp_cut,
         {false, 1e300, 9'000'000'000'000'000, ""}},
    };
    // In every case, real, whole and text are compared. For example, comp_makeup 3.99 gives 3.99
    // and 3, comp_thr -18.9 gives -18, and a missing or wrongly typed value reads the default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sound::ParamReading r = sound::read_param(c.params, c.param);
        if (sound::effect_param(c.param).kind == ParamKind::Flag) {
            EXPECT_EQ(r.flag, c.expected.flag);
        }
        EXPECT_EQ(r.real, c.expected.real);
        EXPECT_EQ(r.whole, c.expected.whole);
        EXPECT_EQ(r.text, c.expected.text);
    }
}

// Each dialog lists exactly its own parameters, in the order it shows them.
struct DialogRows {
    const char* dialog;
    const char* on_key;  // nullptr where the dialog has no enable box
    // Labels in the order the dialog shows them.
    std::vector<std::string_view> labels;
};

TEST(EffectParams, EachDialogListsItsOwnRowsInOrder)
{
    // The filters dialog has no enable box, and the arpeggiator lists its enable box last.
    const DialogRows dialogs[] = {
        {"reverb", "reverb_on", {"Enable Reverb", "Mix"}},
        {"delay", "delay_on", {"Enable Delay", "Tempo", "Feedback", "Mix"}},
        {"chorus", "chorus_on", {"Enable Chorus", "Depth (ms)", "Rate (Hz)", "Mix"}},
        {"tremolo", "trem_on", {"Enable Tremolo", "Rate (Hz)", "Depth"}},
        {"distortion", "dist_on", {"Enable Distortion", "Drive"}},
        {"filters", nullptr, {"High-Pass (Hz)", "Low-Pass (Hz)"}},
        {"compressor",
         "comp_on",
         {"Enable Compressor", "Threshold (dB)", "Ratio x:1 (x10)", "Makeup (dB)", "Attack (ms)",
          "Release (ms)"}},
        {"arp",
         "arp_on",
         {"Pattern", "Subdivision", "Gate %", "Swing %", "Octave Range", "Enable Arpeggiator"}},
    };
    size_t listed = 0;
    for (const DialogRows& d : dialogs) {
        SCOPED_TRACE(d.dialog);
        const auto params = sound::dialog_params(d.dialog);
        std::vector<std::string_view> labels;
        for (size_t i = 0; i < params.size(); ++i) {
            // Each row index must equal its position, and the row must belong to this dialog.
            EXPECT_EQ(params[i]->row, static_cast<int>(i)) << "rows count from 0 without gaps";
            EXPECT_EQ(params[i]->dialog, d.dialog);
            labels.push_back(params[i]->label);
        }
        EXPECT_EQ(labels, d.labels);
        // Each dialog's listed rows belong to it alone, so a total equal to the table size puts
        // every parameter in exactly one dialog.
        listed += params.size();
        // dialog_switch gives the enable box's row, or nullptr for a dialog without one.
        const EffectParam* on = sound::dialog_switch(d.dialog);
        if (d.on_key) {
            ASSERT_NE(on, nullptr);
            EXPECT_EQ(on->id, d.on_key);
        } else {
            EXPECT_EQ(on, nullptr);
        }
    }
    EXPECT_EQ(listed, sound::effect_params().size()) << "every parameter has a dialog";
    // The launcher itself has no parameters.
    EXPECT_TRUE(sound::dialog_params("launcher").empty());
}

// The render tests' table of defaults is the one the panel starts with, value and kind.
TEST(EffectParams, DefaultsEqualTheRenderTestsAllOffTable)
{
    const auto golden = sound_test::load_json("golden.json");
    // Only the render_all_off case is used. The test ends at the first match and fails if there is
    // none.
    for (const auto& c : golden["dsp_cases"]) {
        if (c["id"] != "render_all_off")
            continue;
        EXPECT_EQ(sound_test::params_from_json(c["params"]), sound::default_piano_params());
        return;
    }
    FAIL() << "render_all_off not found";
}

TEST(EffectParams, ChainReadsMissingKeysAsTheirDefaults)
{
    // Settings built from the defaults, from an empty map and from wrongly typed values must all
    // read the same.
    const auto from_defaults = sound::chain_settings(sound::default_piano_params());
    const auto from_nothing = sound::chain_settings({});
    // Each junk value has the wrong type for its key: text where numbers belong, and a number for
    // delay_tempo.
    const auto from_junk = sound::chain_settings({{"comp_thr", std::string("loud")},
                                                  {"dist_drive", std::string("x")},
                                                  {"delay_tempo", 3.5}});
    for (const auto* s : {&from_nothing, &from_junk}) {
        EXPECT_EQ(s->whole(Param::comp_thr), from_defaults.whole(Param::comp_thr));
        EXPECT_EQ(s->real(Param::dist_drive), from_defaults.real(Param::dist_drive));
        EXPECT_EQ(s->text(Param::delay_tempo), from_defaults.text(Param::delay_tempo));
        EXPECT_EQ(s->whole(Param::comp_makeup), from_defaults.whole(Param::comp_makeup));
        EXPECT_EQ(s->real(Param::comp_ratio), from_defaults.real(Param::comp_ratio));
        EXPECT_EQ(s->whole(Param::lp_cut), from_defaults.whole(Param::lp_cut));
    }
    // The defaults themselves: threshold -18, makeup 3, tempo "1/4".
    EXPECT_EQ(from_defaults.whole(Param::comp_thr), -18);
    EXPECT_EQ(from_defaults.whole(Param::comp_makeup), 3);
    EXPECT_EQ(from_defaults.text(Param::delay_tempo), "1/4");
}

TEST(EffectParams, DefaultReadersRefuseUnknownKeys)
{
    const sound::PianoParams p = sound::default_piano_params();
    // Unknown keys, whether misspelt or empty, throw out_of_range rather than reading a default.
    EXPECT_THROW(sound::param_real(p, "reverb_mx"), std::out_of_range);
    EXPECT_THROW(sound::param_trunc(p, ""), std::out_of_range);
    EXPECT_THROW(sound::param_text(p, "tempo"), std::out_of_range);
    // A known key missing from the map reads its default, and param_trunc drops the fraction: 55.9
    // gives 55.
    EXPECT_EQ(sound::param_text(sound::PianoParams{}, "arp_subdiv"), "1/8");
    EXPECT_EQ(sound::param_trunc(sound::PianoParams{{"arp_gate", 55.9}}, "arp_gate"), 55);
}

// What the sliders write at and around the rows' awkward positions.
TEST(EffectParams, SliderPositionsAndValues)
{
    const EffectParam& ratio = sound::effect_param("comp_ratio");
    // The comp_ratio slider holds ten times the ratio: 25 writes 2.5 and 10 writes 1.0. Position 3
    // would be 0.3, but it writes the floor of 1.0.
    EXPECT_EQ(sound::slider_value(ratio, 25), ParamValue(2.5));
    EXPECT_EQ(sound::slider_value(ratio, 10), ParamValue(1.0));
    EXPECT_EQ(sound::slider_value(ratio, 3), ParamValue(1.0)) << "never below 1.0";
    // 2.25 × 10 = 22.5 lands on 22, the lower neighbour. reverb_mix works in hundredths, so 0.125
    // lands on 12 and 35 writes 0.35.
    EXPECT_EQ(sound::slider_position(ratio, 2.25), 22);
    const EffectParam& mix = sound::effect_param("reverb_mix");
    EXPECT_EQ(sound::slider_position(mix, 0.125), 12);
    EXPECT_EQ(sound::slider_value(mix, 35), ParamValue(0.35));
    const EffectParam& depth = sound::effect_param("chorus_depth");
    // chorus_depth moves in whole steps yet stores a real: 12 writes 12.0, and 12.5 lands on 12.
    EXPECT_EQ(sound::slider_value(depth, 12), ParamValue(12.0));
    EXPECT_EQ(sound::slider_position(depth, 12.5), 12);
    const EffectParam& thr = sound::effect_param("comp_thr");
    // comp_thr is a whole row, so -40 is written as an int.
    EXPECT_EQ(sound::slider_value(thr, -40), ParamValue(-40));
}

}  // namespace
