#pragma once

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sound {

// One setting of the piano: a flag, a whole number, a real number or a text.
using ParamValue = std::variant<bool, int, double, std::string>;
using PianoParams = std::map<std::string, ParamValue>;

// The 29 keys the piano panel starts with, in the panel's order, with their defaults. Both come
// from the parameter table (effect_params.h), which also has the table's readers.
const std::vector<std::pair<std::string, ParamValue>>& piano_param_defaults();
PianoParams default_piano_params();

}  // namespace sound
