#pragma once

#include <span>
#include <vector>

namespace sound {

// Per-thread scratch memory that grows to the longest note seen and is then reused, so a
// render does not allocate (and fault in fresh pages) per stage. Each Slot is one buffer;
// a caller must not hold two spans of the same slot.
template <typename T, int Slot>
std::span<T> scratch(size_t n)
{
    thread_local std::vector<T> storage;
    if (storage.size() < n)
        storage.resize(n);
    return {storage.data(), n};
}

}  // namespace sound
