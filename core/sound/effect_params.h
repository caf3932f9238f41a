#pragma once

#include "core/sound/piano_params.h"

#include <string>
#include <string_view>
#include <vector>

namespace sound {

// The kind of value a parameter's control writes.
enum class ParamKind { Flag, Whole, Real, Text };

// How a parameter's dialog shows it.
enum class ParamControl {
    EnableBox,      // the dialog's enable check box
    Slider,         // slider in steps of 1 / scale; its value label counts slider units
    DecimalSlider,  // slider in steps of 1 / scale; its value label shows two decimals
    PercentSlider,  // slider whose value label shows the value followed by "%"
    Choice,         // combo box of the choices
    Spin,           // spin box
};

// One of the piano's effect and arpeggiator settings: the one place that names its default,
// its range and the control that edits it.
struct EffectParam {
    std::string_view id{};
    std::string_view dialog{};  // the launcher key of the dialog that shows it
    int row = 0;                // its place in that dialog, from 0
    std::string_view label{};   // the control's text
    ParamControl control = ParamControl::Slider;
    ParamKind kind = ParamKind::Real;
    // Not always of `kind`: some settings start as reals that their control writes back whole.
    ParamValue default_value{};
    double min = 0.0;  // the range the control can produce, in the parameter's unit
    double max = 0.0;
    int scale = 1;  // slider steps per unit
    std::string_view unit{};
    std::vector<std::string_view> choices{};

    int slider_min() const;
    int slider_max() const;
};

// The 29 parameters in the order the panel's table starts with.
const std::vector<EffectParam>& effect_params();

// Nothing for an id that is not a parameter.
const EffectParam* find_effect_param(std::string_view id);
// Throws std::out_of_range for an id that is not a parameter.
const EffectParam& effect_param(std::string_view id);

// The parameters of one dialog, in the order it shows them.
std::vector<const EffectParam*> dialog_params(std::string_view dialog);

// The flag a dialog's enable box writes; nothing for a dialog without one (the filters).
const EffectParam* dialog_switch(std::string_view dialog);

// Where a slider starts for a stored value: value × scale, halves to even.
int slider_position(const EffectParam& param, double stored);
// What a slider position writes: the whole position, or position / scale as a real, never
// below the range's floor.
ParamValue slider_value(const EffectParam& param, int position);

// Readers whose fallback, for a missing key or one of an unusable kind, is the parameter's
// default. Throw std::out_of_range for a key that is not a parameter.
double param_real(const PianoParams& params, const std::string& key);
long long param_trunc(const PianoParams& params, const std::string& key);
std::string param_text(const PianoParams& params, const std::string& key);

}  // namespace sound
