#pragma once

#include "core/sound/piano_params.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sound {

// Every setting of the piano, in the order the panel's table starts with; effect_params() has
// one row for each, in this order. The render chain reads a setting by this name, not by its
// text key.
// clang-format off
enum class Param : std::uint8_t {
    reverb_on, reverb_mix,
    delay_on, delay_tempo, delay_feedback, delay_mix,
    chorus_on, chorus_depth, chorus_rate, chorus_mix,
    trem_on, trem_rate, trem_depth,
    dist_on, dist_drive,
    comp_on, comp_thr, comp_ratio, comp_makeup, comp_attack, comp_release,
    lp_cut, hp_cut,
    arp_on, arp_pattern, arp_subdiv, arp_gate, arp_swing, arp_octaves,
};
// clang-format on
inline constexpr std::size_t PARAM_COUNT = static_cast<std::size_t>(Param::arp_octaves) + 1;

constexpr std::size_t index_of(Param p) { return static_cast<std::size_t>(p); }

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
    Param param{};
    std::string_view id{};      // its key in PianoParams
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
    // Read back never below min: what a stored value under the range means.
    bool reads_at_least_min = false;

    int slider_min() const;
    int slider_max() const;
};

// The 29 parameters in the order the panel's table starts with (the order of Param).
const std::vector<EffectParam>& effect_params();
const EffectParam& effect_param(Param param);

// Nothing for an id that is not a parameter.
const EffectParam* find_effect_param(std::string_view id);
// Throws std::out_of_range for an id that is not a parameter.
const EffectParam& effect_param(std::string_view id);

// Throws std::out_of_range for a key that is not a parameter.
Param param_id(std::string_view key);

// One dialog of the launcher row.
struct EffectDialogInfo {
    std::string_view key;            // its launcher key, named by its parameters' `dialog`
    std::string_view launcher_text;  // its launcher button's text
    std::string_view title;          // its window title
};

// The launcher row, left to right: the effect dialogs and the arpeggiator's.
const std::vector<EffectDialogInfo>& effect_dialogs();
// Nothing for a key that is not a launcher's.
const EffectDialogInfo* find_effect_dialog(std::string_view key);

// The parameters of one dialog, in the order it shows them.
std::vector<const EffectParam*> dialog_params(std::string_view dialog);

// The flag a dialog's enable box writes; nothing for a dialog without one (the filters).
const EffectParam* dialog_switch(std::string_view dialog);

// Where a slider starts for a stored value: value × scale, halves to even.
int slider_position(const EffectParam& param, double stored);
// What a slider position writes: the whole position, or position / scale as a real, never
// below the range's floor.
ParamValue slider_value(const EffectParam& param, int position);

// One setting as its readers use it. A missing key, or a value of an unusable kind, reads as
// the parameter's default; so a flag, which starts false, counts as set only when present and
// true (or a whole number other than 0).
struct ParamReading {
    bool flag = false;
    double real = 0.0;    // a number of either kind, or a flag as 1 or 0
    long long whole = 0;  // the number truncated toward zero
    std::string text;
};

// The one reader of PianoParams.
ParamReading read_param(const PianoParams& params, Param param);
// Throws std::out_of_range for a key that is not a parameter.
ParamReading read_param(const PianoParams& params, std::string_view key);

inline bool param_flag(const PianoParams& params, std::string_view key)
{
    return read_param(params, key).flag;
}
inline double param_real(const PianoParams& params, std::string_view key)
{
    return read_param(params, key).real;
}
inline long long param_trunc(const PianoParams& params, std::string_view key)
{
    return read_param(params, key).whole;
}
inline std::string param_text(const PianoParams& params, std::string_view key)
{
    return read_param(params, key).text;
}

// Every setting of a table read once; what one note's render uses.
class ChainSettings {
public:
    explicit ChainSettings(const PianoParams& params);

    bool on(Param p) const { return readings_[index_of(p)].flag; }
    double real(Param p) const { return readings_[index_of(p)].real; }
    long long whole(Param p) const { return readings_[index_of(p)].whole; }
    const std::string& text(Param p) const { return readings_[index_of(p)].text; }

private:
    std::array<ParamReading, PARAM_COUNT> readings_;
};

}  // namespace sound
