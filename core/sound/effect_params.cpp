#include "core/sound/effect_params.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sound {

namespace {

using enum ParamControl;
using enum ParamKind;

EffectParam enable_box(std::string_view id, std::string_view dialog, int row,
                       std::string_view label)
{
    // clang-format off
    return {.id = id, .dialog = dialog, .row = row, .label = label, .control = EnableBox,
            .kind = Flag, .default_value = false};
    // clang-format on
}

}  // namespace

const std::vector<EffectParam>& effect_params()
{
    // clang-format off
    static const std::vector<EffectParam> table = {
        enable_box("reverb_on", "reverb", 0, "Enable Reverb"),
        {.id = "reverb_mix", .dialog = "reverb", .row = 1, .label = "Mix",
         .control = DecimalSlider, .kind = Real, .default_value = 0.2, .min = 0.0, .max = 1.0,
         .scale = 100},

        enable_box("delay_on", "delay", 0, "Enable Delay"),
        {.id = "delay_tempo", .dialog = "delay", .row = 1, .label = "Tempo", .control = Choice,
         .kind = Text, .default_value = std::string("1/4"),
         .choices = {"1/2", "1/4", "1/8", "1/16", "1/8T"}},
        {.id = "delay_feedback", .dialog = "delay", .row = 2, .label = "Feedback",
         .control = DecimalSlider, .kind = Real, .default_value = 0.5, .min = 0.0, .max = 0.95,
         .scale = 100},
        {.id = "delay_mix", .dialog = "delay", .row = 3, .label = "Mix", .control = DecimalSlider,
         .kind = Real, .default_value = 0.25, .min = 0.0, .max = 1.0, .scale = 100},

        enable_box("chorus_on", "chorus", 0, "Enable Chorus"),
        {.id = "chorus_depth", .dialog = "chorus", .row = 1, .label = "Depth (ms)",
         .control = Slider, .kind = Real, .default_value = 8.0, .min = 1.0, .max = 20.0,
         .scale = 1, .unit = "ms"},
        {.id = "chorus_rate", .dialog = "chorus", .row = 2, .label = "Rate (Hz)",
         .control = DecimalSlider, .kind = Real, .default_value = 0.25, .min = 0.01, .max = 2.0,
         .scale = 100, .unit = "Hz"},
        {.id = "chorus_mix", .dialog = "chorus", .row = 3, .label = "Mix",
         .control = DecimalSlider, .kind = Real, .default_value = 0.3, .min = 0.0, .max = 1.0,
         .scale = 100},

        enable_box("trem_on", "tremolo", 0, "Enable Tremolo"),
        {.id = "trem_rate", .dialog = "tremolo", .row = 1, .label = "Rate (Hz)",
         .control = DecimalSlider, .kind = Real, .default_value = 5.0, .min = 0.01, .max = 12.0,
         .scale = 100, .unit = "Hz"},
        {.id = "trem_depth", .dialog = "tremolo", .row = 2, .label = "Depth",
         .control = DecimalSlider, .kind = Real, .default_value = 0.5, .min = 0.0, .max = 1.0,
         .scale = 100},

        enable_box("dist_on", "distortion", 0, "Enable Distortion"),
        {.id = "dist_drive", .dialog = "distortion", .row = 1, .label = "Drive",
         .control = DecimalSlider, .kind = Real, .default_value = 1.0, .min = 0.1, .max = 4.0,
         .scale = 100},

        enable_box("comp_on", "compressor", 0, "Enable Compressor"),
        {.id = "comp_thr", .dialog = "compressor", .row = 1, .label = "Threshold (dB)",
         .control = Slider, .kind = Whole, .default_value = -18, .min = -40.0, .max = 0.0,
         .unit = "dB"},
        // The slider counts tenths; its label shows them as they are (40 for 4.0).
        {.id = "comp_ratio", .dialog = "compressor", .row = 2, .label = "Ratio x:1 (x10)",
         .control = Slider, .kind = Real, .default_value = 4.0, .min = 1.0, .max = 20.0,
         .scale = 10},
        {.id = "comp_makeup", .dialog = "compressor", .row = 3, .label = "Makeup (dB)",
         .control = Slider, .kind = Whole, .default_value = 3.0, .min = 0.0, .max = 24.0,
         .unit = "dB"},
        {.id = "comp_attack", .dialog = "compressor", .row = 4, .label = "Attack (ms)",
         .control = Slider, .kind = Whole, .default_value = 5.0, .min = 1.0, .max = 100.0,
         .unit = "ms"},
        {.id = "comp_release", .dialog = "compressor", .row = 5, .label = "Release (ms)",
         .control = Slider, .kind = Whole, .default_value = 50.0, .min = 10.0, .max = 500.0,
         .unit = "ms"},

        // 0 switches a filter off.
        {.id = "lp_cut", .dialog = "filters", .row = 1, .label = "Low-Pass (Hz)",
         .control = Slider, .kind = Whole, .default_value = 0, .min = 0.0, .max = 20000.0,
         .unit = "Hz"},
        {.id = "hp_cut", .dialog = "filters", .row = 0, .label = "High-Pass (Hz)",
         .control = Slider, .kind = Whole, .default_value = 0, .min = 0.0, .max = 5000.0,
         .unit = "Hz"},

        enable_box("arp_on", "arp", 5, "Enable Arpeggiator"),
        {.id = "arp_pattern", .dialog = "arp", .row = 0, .label = "Pattern",
         .control = Choice, .kind = Text,
         .default_value = std::string("Up"),
         .choices = {"Up", "Down", "UpDown", "Random", "As-Listed"}},
        {.id = "arp_subdiv", .dialog = "arp", .row = 1, .label = "Subdivision",
         .control = Choice, .kind = Text,
         .default_value = std::string("1/8"), .choices = {"1/4", "1/8", "1/8T", "1/16", "1/32"}},
        {.id = "arp_gate", .dialog = "arp", .row = 2, .label = "Gate %", .control = PercentSlider,
         .kind = Whole, .default_value = 70, .min = 10.0, .max = 100.0, .unit = "%"},
        {.id = "arp_swing", .dialog = "arp", .row = 3, .label = "Swing %",
         .control = PercentSlider, .kind = Whole, .default_value = 0, .min = 0.0, .max = 75.0,
         .unit = "%"},
        {.id = "arp_octaves", .dialog = "arp", .row = 4, .label = "Octave Range", .control = Spin,
         .kind = Whole, .default_value = 1, .min = 1.0, .max = 4.0},
    };
    // clang-format on
    return table;
}

int EffectParam::slider_min() const { return static_cast<int>(std::lround(min * scale)); }

int EffectParam::slider_max() const { return static_cast<int>(std::lround(max * scale)); }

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

const EffectParam* dialog_switch(std::string_view dialog)
{
    for (const EffectParam& p : effect_params())
        if (p.dialog == dialog && p.control == EnableBox)
            return &p;
    return nullptr;
}

int slider_position(const EffectParam& param, double stored)
{
    // Halves go to even, as the rows' start positions require (0.125 × 100 is 12, not 13).
    return static_cast<int>(std::nearbyint(stored * param.scale));
}

ParamValue slider_value(const EffectParam& param, int position)
{
    if (param.kind == Whole)
        return position;
    return std::max(param.min, static_cast<double>(position) / param.scale);
}

namespace {

const PianoParams& defaults_of(const std::string& key)
{
    static const PianoParams defaults = default_piano_params();
    if (!defaults.contains(key))
        throw std::out_of_range("no piano parameter \"" + key + "\"");
    return defaults;
}

}  // namespace

double param_real(const PianoParams& params, const std::string& key)
{
    return param_real(params, key, param_real(defaults_of(key), key, 0.0));
}

long long param_trunc(const PianoParams& params, const std::string& key)
{
    return param_trunc(params, key, param_trunc(defaults_of(key), key, 0));
}

std::string param_text(const PianoParams& params, const std::string& key)
{
    return param_text(params, key, param_text(defaults_of(key), key, ""));
}

}  // namespace sound
