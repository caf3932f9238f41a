/*
 * Builds the piano's default settings from the effect parameter table and reads single settings
 * out of a PianoParams map. The defaults are built once and cached, and default_piano_params
 * copies them into a new map. None of the readers throws. A missing key or a value of the wrong
 * kind yields the caller's fallback, or false for a flag. number_of lets a real, a whole number or
 * a flag all be read as a number.
 */
#include "core/sound/piano_params.h"

#include "core/sound/effect_params.h"

#include <cmath>
#include <limits>

namespace sound {

const std::vector<std::pair<std::string, ParamValue>>& piano_param_defaults()
{
    // Built by the lambda on the first call and kept for the program's life; the vector keeps the
    // table's order.
    static const std::vector<std::pair<std::string, ParamValue>> defaults = [] {
        std::vector<std::pair<std::string, ParamValue>> pairs;
        for (const EffectParam& p : effect_params())
            pairs.emplace_back(std::string(p.id), p.default_value);
        return pairs;
    }();
    return defaults;
}

PianoParams default_piano_params()
{
    const auto& defaults = piano_param_defaults();
    // A map keeps one entry per key, so a duplicate id in the table would keep only its first
    // default.
    return PianoParams(defaults.begin(), defaults.end());
}

namespace {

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

bool param_flag(const PianoParams& params, const std::string& key)
{
    auto it = params.find(key);
    if (it == params.end())
        return false;
    if (const auto* b = std::get_if<bool>(&it->second))
        return *b;
    if (const auto* i = std::get_if<int>(&it->second))
        return *i != 0;
    // A real or a text is never read as a flag: a stored 1.0 gives false.
    return false;
}

double param_real(const PianoParams& params, const std::string& key, double fallback)
{
    return number_of(params, key).value_or(fallback);
}

long long param_trunc(const PianoParams& params, const std::string& key, long long fallback)
{
    auto v = number_of(params, key);
    if (!v || !std::isfinite(*v))
        return fallback;
    // Clamp before converting: an absurd value must not be undefined behaviour.
    constexpr double limit = 9.0e15;
    // Truncates toward zero after clamping. For example, 3.9 gives 3, -3.9 gives -3 and 1e20 gives
    // 9e15.
    return static_cast<long long>(std::trunc(std::fmax(-limit, std::fmin(limit, *v))));
}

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
