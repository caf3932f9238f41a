#pragma once

#include <string_view>

// Small text helpers the pitch and chord-symbol parsers share.
namespace theory::text {

// The Unicode accidentals as UTF-8 bytes.
inline constexpr std::string_view SHARP_SIGN = "\xE2\x99\xAF";  // ♯
inline constexpr std::string_view FLAT_SIGN = "\xE2\x99\xAD";   // ♭

inline std::string_view trim(std::string_view s)
{
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace theory::text
