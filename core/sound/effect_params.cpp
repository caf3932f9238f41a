/*
 * Keeps one static, order-checked table of the piano's effect and arpeggiator parameters and
 * answers every lookup over it: by Param, by text id, by dialog, or for a dialog's enable box.
 * Slider helpers convert between stored values and slider positions through each row's scale.
 * read_param turns one PianoParams entry into every reading form at once, falling back to the
 * row's default for a missing key or a value kind that form cannot use. ChainSettings runs
 * read_param over every Param, so one render reads each setting once. effect_param(Param) indexes
 * the table directly, which holds only because checked_order throws unless each row sits at its
 * own Param's index.
 */
#include "core/sound/effect_params.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace sound {

namespace {

using enum ParamControl;
using enum ParamKind;

// Every enable box is a Flag that defaults to false; only its Param, id, dialog, row and label
// differ.
EffectParam enable_box(Param param, std::string_view id, std::string_view dialog, int row,
                       std::string_view label)
{
    // clang-format off
    return {.param = param, .id = id, .dialog = dialog, .row = row, .label = label,
            .control = EnableBox, .kind = Flag, .default_value = false};
    // clang-format on
}

// Rows are found by their Param's position: a row out of place is a fault of the table itself.
std::vector<EffectParam> checked_order(std::vector<EffectParam> rows)
{
    // Together with the position check below, a matching count means each Param appears exactly
    // once: a missing, extra or repeated row throws.
    if (rows.size() != PARAM_COUNT)
        throw std::logic_error("the parameter table does not list every parameter once");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (index_of(rows[i].param) != i)
            throw std::logic_error("parameter \"" + std::string(rows[i].id) + "\" is out of place");
    return rows;
}

}  // namespace

// Built on the first call; if checked_order throws std::logic_error, that call throws, so any
// lookup through this table can surface the fault. Table order and dialog order differ:
// dialog_params re-sorts rows by row.
const std::vector<EffectParam>& effect_params()
{
    // clang-format off
    static const std::vector<EffectParam> table = checked_order({
        enable_box(Param::reverb_on, "reverb_on", "reverb", 0, "Enable Reverb"),
        {.param = Param::reverb_mix, .id = "reverb_mix", .dialog = "reverb", .row = 1, .label = "Mix",
         .control = DecimalSlider, .kind = Real, .default_value = 0.2, .min = 0.0, .max = 1.0,
         .scale = 100},

        enable_box(Param::delay_on, "delay_on", "delay", 0, "Enable Delay"),
        {.param = Param::delay_tempo, .id = "delay_tempo", .dialog = "delay", .row = 1, .label = "Tempo", .control = Choice,
         .kind = Text, .default_value = std::string("1/4"),
         .choices = {"1/2", "1/4", "1/8", "1/16", "1/8T"}},
        {.param = Param::delay_feedback, .id = "delay_feedback", .dialog = "delay", .row = 2, .label = "Feedback",
         .control = DecimalSlider, .kind = Real, .default_value = 0.5, .min = 0.0, .max = 0.95,
         .scale = 100},
        {.param = Param::delay_mix, .id = "delay_mix", .dialog = "delay", .row = 3, .label = "Mix", .control = DecimalSlider,
         .kind = Real, .default_value = 0.25, .min = 0.0, .max = 1.0, .scale = 100},

        enable_box(Param::chorus_on, "chorus_on", "chorus", 0, "Enable Chorus"),
        {.param = Param::chorus_depth, .id = "chorus_depth", .dialog = "chorus", .row = 1, .label = "Depth (ms)",
         .control = Slider, .kind = Real, .default_value = 8.0, .min = 1.0, .max = 20.0,
         .scale = 1, .unit = "ms"},
        {.param = Param::chorus_rate, .id = "chorus_rate", .dialog = "chorus", .row = 2, .label = "Rate (Hz)",
         .control = DecimalSlider, .kind = Real, .default_value = 0.25, .min = 0.01, .max = 2.0,
         .scale = 100, .unit = "Hz"},
        {.param = Param::chorus_mix, .id = "chorus_mix", .dialog = "chorus", .row = 3, .label = "Mix",
         .control = DecimalSlider, .kind = Real, .default_value = 0.3, .min = 0.0, .max = 1.0,
         .scale = 100},

        enable_box(Param::trem_on, "trem_on", "tremolo", 0, "Enable Tremolo"),
        {.param = Param::trem_rate, .id = "trem_rate", .dialog = "tremolo", .row = 1, .label = "Rate (Hz)",
         .control = DecimalSlider, .kind = Real, .default_value = 5.0, .min = 0.01, .max = 12.0,
         .scale = 100, .unit = "Hz"},
        {.param = Param::trem_depth, .id = "trem_depth", .dialog = "tremolo", .row = 2, .label = "Depth",
         .control = DecimalSlider, .kind = Real, .default_value = 0.5, .min = 0.0, .max = 1.0,
         .scale = 100},

        enable_box(Param::dist_on, "dist_on", "distortion", 0, "Enable Distortion"),
        {.param = Param::dist_drive, .id = "dist_drive", .dialog = "distortion", .row = 1, .label = "Drive",
         .control = DecimalSlider, .kind = Real, .default_value = 1.0, .min = 0.1, .max = 4.0,
         .scale = 100},

        enable_box(Param::comp_on, "comp_on", "compressor", 0, "Enable Compressor"),
        {.param = Param::comp_thr, .id = "comp_thr", .dialog = "compressor", .row = 1, .label = "Threshold (dB)",
         .control = Slider, .kind = Whole, .default_value = -18, .min = -40.0, .max = 0.0,
         .unit = "dB"},
        // The slider counts tenths; its label shows them as they are (40 for 4.0).
        {.param = Param::comp_ratio, .id = "comp_ratio", .dialog = "compressor", .row = 2, .label = "Ratio x:1 (x10)",
         .control = Slider, .kind = Real, .default_value = 4.0, .min = 1.0, .max = 20.0,
         .scale = 10, .reads_at_least_min = true},
        {.param = Param::comp_makeup, .id = "comp_makeup", .dialog = "compressor", .row = 3, .label = "Makeup (dB)",
         .control = Slider, .kind = Whole, .default_value = 3.0, .min = 0.0, .max = 24.0,
         .unit = "dB"},
        {.param = Param::comp_attack, .id = "comp_attack", .dialog = "compressor", .row = 4, .label = "Attack (ms)",
         .control = Slider, .kind = Whole, .default_value = 5.0, .min = 1.0, .max = 100.0,
         .unit = "ms"},
        {.param = Param::comp_release, .id = "comp_release", .dialog = "compressor", .row = 5, .label = "Release (ms)",
         .control = Slider, .kind = Whole, .default_value = 50.0, .min = 10.0, .max = 500.0,
         .unit = "ms"},

        // 0 switches a filter off.
        {.param = Param::lp_cut, .id = "lp_cut", .dialog = "filters", .row = 1, .label = "Low-Pass (Hz)",
         .control = Slider, .kind = Whole, .default_value = 0, .min = 0.0, .max = 20000.0,
         .unit = "Hz"},
        {.param = Param::hp_cut, .id = "hp_cut", .dialog = "filters", .row = 0, .label = "High-Pass (Hz)",
         .control = Slider, .kind = Whole, .default_value = 0, .min = 0.0, .max = 5000.0,
         .unit = "Hz"},

        enable_box(Param::arp_on, "arp_on", "arp", 5, "Enable Arpeggiator"),
        {.param = Param::arp_pattern, .id = "arp_pattern", .dialog = "arp", .row = 0, .label = "Pattern",
         .control = Choice, .kind = Text,
         .default_value = std::string("Up"),
         .choices = {"Up", "Down", "UpDown", "Random", "As-Listed"}},
        {.param = Param::arp_subdiv, .id = "arp_subdiv", .dialog = "arp", .row = 1, .label = "Subdivision",
         .control = Choice, .kind = Text,
         .default_value = std::string("1/8"), .choices = {"1/4", "1/8", "1/8T", "1/16", "1/32"}},
        {.param = Param::arp_gate, .id = "arp_gate", .dialog = "arp", .row = 2, .label = "Gate %", .control = PercentSlider,
         .kind = Whole, .default_value = 70, .min = 10.0, .max = 100.0, .unit = "%"},
        {.param = Param::arp_swing, .id = "arp_swing", .dialog = "arp", .row = 3, .label = "Swing %",
         .control = PercentSlider, .kind = Whole, .default_value = 0, .min = 0.0, .max = 75.0,
         .unit = "%"},
        {.param = Param::arp_octaves, .id = "arp_octaves", .dialog = "arp", .row = 4, .label = "Octave Range", .control = Spin,
         .kind = Whole, .default_value = 1, .min = 1.0, .max = 4.0},
    });
    // clang-format on
    return table;
}

// Direct indexing, with no search; correct only because checked_order placed each row at
// index_of(its param).
const EffectParam& effect_param(Param param) { return effect_params()[index_of(param)]; }

// Launcher order, left to right; each key equals the dialog field of the rows that dialog shows.
const std::vector<EffectDialogInfo>& effect_dialogs()
{
    static const std::vector<EffectDialogInfo> dialogs = {
        {"reverb", "Reverb…", "Reverb"},
        {"delay", "Delay…", "Delay"},
        {"chorus", "Chorus…", "Chorus"},
        {"tremolo", "Tremolo…", "Tremolo"},
        {"distortion", "Distortion…", "Distortion"},
        {"filters", "Filters…", "Filters"},
        {"compressor", "Compressor…", "Compressor"},
        {"arp", "Arp…", "Arpeggiator"},
    };
    return dialogs;
}

// Linear search; the returned pointer points into a static vector, so it stays valid for the
// program's lifetime.
const EffectDialogInfo* find_effect_dialog(std::string_view key)
{
    for (const EffectDialogInfo& d : effect_dialogs())
        if (d.key == key)
            return &d;
    return nullptr;
}

// Rounds min × scale to the nearest whole, halves away from zero: chorus_rate gives 0.01 × 100 =
// 1, comp_ratio gives 1.0 × 10 = 10.
int EffectParam::slider_min() const { return static_cast<int>(std::lround(min * scale)); }

int EffectParam::slider_max() const { return static_cast<int>(std::lround(max * scale)); }

// Linear search by id; nullptr when no row has it. The pointer points into the static table and
// stays valid.
const EffectParam* find_effect_param(std::string_view id)
{
    const auto& table = effect_params();
    const auto it =
        std::find_if(table.begin(), table.end(), [id](const EffectParam& p) { return p.id == id; });
    return it == table.end() ? nullptr : &*it;
}

const EffectParam& effect_param(std::string_view id)
{
    if (const EffectParam* param = find_effect_param(id))
        return *param;
    throw std::out_of_range("no piano parameter \"" + std::string(id) + "\"");
}

// Collects rows in table order, then stable-sorts them by row. The filters dialog thus lists
// hp_cut (row 0) before lp_cut (row 1), and the arp enable box (row 5) comes after the arp rows 0
// to 4. Rows with equal numbers keep table order.
std::vector<const EffectParam*> dialog_params(std::string_view dialog)
{
    std::vector<const EffectParam*> params;
    for (const EffectParam& p : effect_params())
        if (p.dialog == dialog)
            params.push_back(&p);
    std::stable_sort(params.begin(), params.end(),
                     [](const EffectParam* a, const EffectParam* b) { return a->row < b->row; });
    return params;
}

// Returns the first EnableBox row of the dialog. The filters dialog has none, so it gets nullptr.
const EffectParam* dialog_switch(std::string_view dialog)
{
    for (const EffectParam& p : effect_params())
        if (p.dialog == dialog && p.control == EnableBox)
            return &p;
    return nullptr;
}

// Not clamped to slider_min or slider_max: a stored value outside the range gives a position
// outside the slider.
int slider_position(const EffectParam& param, double stored)
{
    // Halves go to even, as the rows' start positions require (0.125 × 100 is 12, not 13).
    return static_cast<int>(std::nearbyint(stored * param.scale));
}

// Whole kinds store the raw position, unscaled. Real kinds divide by scale and are raised to min,
// with no upper clamp: for chorus_rate, position 0 gives 0.01 and position 150 gives 1.5.
ParamValue slider_value(const EffectParam& param, int position)
{
    if (param.kind == Whole)
        return position;
    return std::max(param.min, static_cast<double>(position) / param.scale);
}

Param param_id(std::string_view key) { return effect_param(key).param; }

// Built once, in Param order; each id is paired with its default, whatever kind that default holds
// (comp_thr an int, comp_makeup a double).
const std::vector<std::pair<std::string, ParamValue>>& piano_param_defaults()
{
    static const std::vector<std::pair<std::string, ParamValue>> defaults = [] {
        std::vector<std::pair<std::string, ParamValue>> pairs;
        for (const EffectParam& p : effect_params())
            pairs.emplace_back(std::string(p.id), p.default_value);
        return pairs;
    }();
    return defaults;
}

// Builds a new PianoParams on each call from every id-default pair.
PianoParams default_piano_params()
{
    const auto& defaults = piano_param_defaults();
    return PianoParams(defaults.begin(), defaults.end());
}

namespace {

// Accepts a double, an int, or a bool as 1 or 0. Any other alternative gives nullopt, so
// read_param falls back to the default.
std::optional<double> number_of(const ParamValue& value)
{
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    if (const auto* i = std::get_if<int>(&value))
        return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? 1.0 : 0.0;
    return std::nullopt;
}

// Truncates toward zero after clamping to ±9e15: -2.7 gives -2, 1e300 gives 9000000000000000. NaN
// and infinities give nullopt.
std::optional<long long> whole_of(const ParamValue& value)
{
    const auto v = number_of(value);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    // Clamp before converting: an absurd value must not be undefined behaviour.
    constexpr double limit = 9.0e15;
    return static_cast<long long>(std::trunc(std::fmax(-limit, std::fmin(limit, *v))));
}

// Only a bool or an int counts. A double such as 1.0 is not a flag, so read_param takes the flag
// from the default instead.
std::optional<bool> flag_of(const ParamValue& value)
{
    if (const auto* b = std::get_if<bool>(&value))
        return *b;
    if (const auto* i = std::get_if<int>(&value))
        return *i != 0;
    return std::nullopt;
}

}  // namespace

// Each form comes from the stored value when that form can read it, otherwise from the default, so
// one setting may mix sources. A stored 2.5 yields the default's flag, real 2.5 and whole 2.
ParamReading read_param(const PianoParams& params, Param param)
{
    const EffectParam& row = effect_param(param);
    const auto it = params.find(std::string(row.id));
    // With no entry, stored stays null and every form below comes from the default.
    const ParamValue* stored = it == params.end() ? nullptr : &it->second;
    const ParamValue& fallback = row.default_value;

    ParamReading r;
    const auto flag = stored ? flag_of(*stored) : std::nullopt;
    // A default that is neither bool nor int, such as a double or a string, leaves flag false.
    r.flag = flag ? *flag : flag_of(fallback).value_or(false);
    const auto number = stored ? number_of(*stored) : std::nullopt;
    r.real = number ? *number : number_of(fallback).value_or(0.0);
    const auto whole = stored ? whole_of(*stored) : std::nullopt;
    r.whole = whole ? *whole : whole_of(fallback).value_or(0);
    // In the table only comp_ratio sets this. A stored 0.5 then reads as real 1.0 and whole 1, the
    // ceiling of min.
    if (row.reads_at_least_min) {
        r.real = std::max(row.min, r.real);
        r.whole = std::max(static_cast<long long>(std::ceil(row.min)), r.whole);
    }
    // Only Text rows get text. A stored non-string falls back to the default, which must hold a
    // std::string or std::get throws std::bad_variant_access; every Text row in the table has one.
    if (row.kind == Text) {
        const auto* text = stored ? std::get_if<std::string>(stored) : nullptr;
        r.text = text ? *text : std::get<std::string>(fallback);
    }
    return r;
}

ParamReading read_param(const PianoParams& params, std::string_view key)
{
    return read_param(params, param_id(key));
}

// Walks Param in order. The cast from an index is valid because Param's enumerators run from 0 to
// PARAM_COUNT - 1 without gaps.
ChainSettings::ChainSettings(const PianoParams& params)
{
    for (std::size_t i = 0; i < PARAM_COUNT; ++i)
        readings_[i] = read_param(params, static_cast<Param>(i));
}

}  // namespace sound
