#pragma once

#include <cstddef>
#include <vector>

namespace tonvale::test {

// A steady tone's frequency from its rising zero crossings in samples [from, to), each crossing
// placed between samples, so a few cycles measure it to a fraction of a hertz. 0 without two.
inline double crossing_frequency(const std::vector<float>& x, std::size_t from, std::size_t to,
                                 double rate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

}  // namespace tonvale::test
