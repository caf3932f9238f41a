/*
 * Holds the built-in effect and arpeggiator defaults as an ordered list of key/value pairs, and
 * reads typed values back out of a PianoParams map. default_piano_params copies that list into a
 * map. Each param_* reader looks a key up and converts the stored variant; when the key is missing
 * or holds an unsuitable type it returns false or the caller's fallback. Numeric readers go
 * through number_of, which also accepts int and bool values.
 */
#include "piano_widget/sound/piano_params.h"

#include <cmath>
#include <limits>

namespace sound {

const std::vector<std::pair<std::string, ParamValue>>& piano_param_defaults()
{
    // Function-local static: it is built on the first call, and later calls return the same list
    // by reference. Entries written as integer literals (comp_thr, lp_cut, hp_cut, arp_gate,
    // arp_swing, arp_octaves) are stored as int, not double, so the readers below must handle
    // both.
    static const std::vector<std::pair<std::string, ParamValue>> defaults = {
        {"reverb_on", false},
        {"reverb_mix", 0.2},
        {"delay_on", false},
        {"delay_tempo", std::string("1/4")},
        {"delay_feedback", 0.5},
        {"delay_mix", 0.25},
        {"chorus_on", false},
        {"chorus_depth", 8.0},
        {"chorus_rate", 0.25},
        {"chorus_mix", 0.3},
        {"trem_on", false},
        {"trem_rate", 5.0},
        {"trem_depth", 0.5},
        {"dist_on", false},
        {"dist_drive", 1.0},
        {"comp_on", false},
        {"comp_thr", -18},
        {"comp_ratio", 4.0},
        {"comp_makeup", 3.0},
        {"comp_attack", 5.0},
        {"comp_release", 50.0},
        {"lp_cut", 0},
        {"hp_cut", 0},
        {"arp_on", false},
        {"arp_pattern", std::string("Up")},
        {"arp_subdiv", std::string("1/8")},
        {"arp_gate", 70},
        {"arp_swing", 0},
        {"arp_octaves", 1},
    };
    return defaults;
}

PianoParams default_piano_params()
{
    const auto& defaults = piano_param_defaults();
    return PianoParams(defaults.begin(), defaults.end());
}

namespace {

// Converts double, int or bool (true gives 1.0, false gives 0.0) to double. A string value or a
// missing key gives nullopt, which makes the callers fall back.
std::optional<double> number_of(const PianoParams& params, const std::string& key)
{
    auto it = params.find(key);
    if (it == params.end())
        return std::nullopt;
    if (const auto* d = std::get_if<double>(&it->second))
        return *d;
    if (const auto* i = std::get_if<int>(&it->second))
        return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&it->second))
        return *b ? 1.0 : 0.0;
    return std::nullopt;
}

}  // namespace

// Only bool and int count here. An int 2 reads true, while a double 1.0 or the string "true" reads
// false.
bool param_flag(const PianoParams& params, const std::string& key)
{
    auto it = params.find(key);
    if (it == params.end())
        return false;
    if (const auto* b = std::get_if<bool>(&it->second))
        return *b;
    if (const auto* i = std::get_if<int>(&it->second))
        return *i != 0;
    return false;
}

double param_real(const PianoParams& params, const std::string& key, double fallback)
{
    return number_of(params, key).value_or(fallback);
}

// Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN, infinity, a missing key or a
// string all give the fallback.
long long param_trunc(const PianoParams& params, const std::string& key, long long fallback)
{
    auto v = number_of(params, key);
    if (!v || !std::isfinite(*v))
        return fallback;
    // Clamp before converting: an absurd value must not be undefined behaviour.
    constexpr double limit = 9.0e15;
    // 9e15 is below 2^53, so every clamped value is still an exact integer in a double and lies
    // far inside long long's range before the cast. For example, 1e20 becomes 9000000000000000.
    return static_cast<long long>(std::trunc(std::fmax(-limit, std::fmin(limit, *v))));
}

// Only a string variant is returned. A number stored under the key gives the fallback rather than
// formatted text.
std::string param_text(const PianoParams& params, const std::string& key,
                       const std::string& fallback)
{
    auto it = params.find(key);
    if (it == params.end())
        return fallback;
    if (const auto* s = std::get_if<std::string>(&it->second))
        return *s;
    return fallback;
}

}  // namespace sound
