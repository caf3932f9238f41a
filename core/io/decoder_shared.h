#pragma once

#include "core/io/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#endif

// What every decoder module does the same way, so that a file is refused with the
// same words and decoded to the same length whichever module reads it.
namespace analysis {

// Empty for a stream the decoders accept, else why not.
inline std::string source_shape_problem(int rate, int channels)
{
    if (rate < MIN_SOURCE_RATE || rate > MAX_SOURCE_RATE)
        return "sample rate " + std::to_string(rate) + " Hz is outside " +
               std::to_string(MIN_SOURCE_RATE) + "-" + std::to_string(MAX_SOURCE_RATE) + " Hz";
    if (channels > MAX_SOURCE_CHANNELS)
        return std::to_string(channels) + " channels are more than " +
               std::to_string(MAX_SOURCE_CHANNELS);
    return {};
}

inline void check_decode_request(int target_rate, double max_seconds)
{
    if (target_rate <= 0)
        throw std::invalid_argument("invalid analysis sample rate " + std::to_string(target_rate));
    if (!(max_seconds > 0.0))
        throw std::invalid_argument("the length to decode must be positive");
}

// Output samples at most; a day of audio stands in for "no limit".
inline std::size_t output_limit(int target_rate, double max_seconds)
{
    return static_cast<std::size_t>(std::llround(std::min(max_seconds, 86400.0) * target_rate));
}

// Megabytes of samples fault in 4 KiB at a time otherwise, which costs more than
// the resampling on some virtual machines.
inline void prefer_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#ifdef __linux__
    constexpr std::uintptr_t huge = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Maps memory that is about to be written in one call rather than a fault per
// page, for the same reason. Kernels before 5.14 refuse it; the pages then fault
// in as they are written.
inline void map_for_writing([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t page = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const auto first = at & ~(page - 1);
    if (bytes > 0)
        madvise(reinterpret_cast<void*>(first), at + bytes - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace analysis
