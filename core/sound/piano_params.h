#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sound {

// One setting of the piano: a flag, a whole number, a real number or a text.
using ParamValue = std::variant<bool, int, double, std::string>;
using PianoParams = std::map<std::string, ParamValue>;

// The 29 keys the piano panel starts with, in the panel's order, with the defaults of the
// parameter table (effect_params.h).
const std::vector<std::pair<std::string, ParamValue>>& piano_param_defaults();
PianoParams default_piano_params();

// Readers used by the render chain. A number of either kind reads as a real; a flag counts
// as set only when present and true. A missing key (or one of an unusable kind) gives the
// fallback.
bool param_flag(const PianoParams& params, const std::string& key);
double param_real(const PianoParams& params, const std::string& key, double fallback);
// The whole part of a number, truncated toward zero.
long long param_trunc(const PianoParams& params, const std::string& key, long long fallback);
std::string param_text(const PianoParams& params, const std::string& key,
                       const std::string& fallback);

}  // namespace sound
