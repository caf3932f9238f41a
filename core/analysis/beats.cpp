#include "core/analysis/beats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace analysis {
namespace {

// How strongly the beat spacing is held to the tempo: the cost of a gap of
// g·period is TIGHTNESS·log²(g), in units of the envelope's standard deviation.
constexpr double TIGHTNESS = 100.0;
// Three beats to the bar must show a clearer bar pattern than four; a tie is
// four. A 4/4 song's changes fall evenly on every third beat, so its
// three-beat contrast stays near 1 while a waltz's is well above its own
// four-beat one; a margin above 1 lost waltzes on the development audio.
constexpr double THREE_OVER_FOUR = 1.0;

std::vector<double> standardised(const std::vector<float>& values)
{
    const double n = static_cast<double>(values.size());
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
    double var = 0.0;
    for (float v : values)
        var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / n);
    std::vector<double> out(values.size(), 0.0);
    if (sd > 0.0)
        for (std::size_t i = 0; i < values.size(); ++i)
            out[i] = values[i] / sd;
    return out;
}

// Mean of every `m`-th value from `phase`, relative to the mean of all: how
// much more change falls on that beat of an m-beat bar than on an average beat.
double phase_contrast(const std::vector<float>& change, int m, int phase, double overall)
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = static_cast<std::size_t>(phase); i < change.size(); i += m) {
        sum += change[i];
        ++count;
    }
    return count > 0 && overall > 0.0 ? sum / count / overall : 0.0;
}

struct MeterFit {
    double contrast = 0.0;
    int phase = 0;
};

MeterFit fit_meter(const std::vector<float>& change, int m, double overall)
{
    MeterFit best;
    for (int phase = 0; phase < m; ++phase) {
        const double c = phase_contrast(change, m, phase, overall);
        if (c > best.contrast)
            best = {c, phase};
    }
    return best;
}

}  // namespace

std::vector<double> track_beats(const OnsetEnvelope& envelope, double bpm)
{
    const auto& env = envelope.values;
    const double fps = envelope.frames_per_second;
    if (env.empty() || !(bpm > 0.0) || !(fps > 0.0))
        return {};
    const std::vector<double> onset = standardised(env);
    if (std::all_of(onset.begin(), onset.end(), [](double v) { return v == 0.0; }))
        return {};

    const double period = 60.0 * fps / bpm;
    const int n = static_cast<int>(onset.size());
    const int near = std::max(1, static_cast<int>(std::round(period / 2.0)));
    const int far = std::max(near, static_cast<int>(std::round(period * 2.0)));
    std::vector<double> penalty(far + 1, 0.0);
    for (int gap = near; gap <= far; ++gap) {
        const double g = std::log(gap / period);
        penalty[gap] = -TIGHTNESS * g * g;
    }

    std::vector<double> score(n, 0.0);
    std::vector<int> previous(n, -1);
    for (int t = 0; t < n; ++t) {
        double best = -std::numeric_limits<double>::infinity();
        int from = -1;
        for (int gap = near; gap <= far && gap <= t; ++gap) {
            const double s = score[t - gap] + penalty[gap];
            if (s > best) {
                best = s;
                from = t - gap;
            }
        }
        // A chain only continues where that pays; otherwise the beat starts a new one.
        if (from >= 0 && best > 0.0) {
            score[t] = onset[t] + best;
            previous[t] = from;
        } else {
            score[t] = onset[t];
        }
    }

    // The chain ends on the best-scoring frame of the last beat period.
    const int tail_start = std::max(0, n - static_cast<int>(std::ceil(period)));
    int last = tail_start;
    for (int t = tail_start; t < n; ++t)
        if (score[t] > score[last])
            last = t;
    std::vector<double> beats;
    for (int t = last; t >= 0; t = previous[t])
        beats.push_back(t / fps);
    std::reverse(beats.begin(), beats.end());
    return beats;
}

BarGrid place_bars(const std::vector<float>& change)
{
    BarGrid grid;
    if (change.empty())
        return grid;
    const double overall =
        std::accumulate(change.begin(), change.end(), 0.0) / static_cast<double>(change.size());
    const MeterFit four = fit_meter(change, 4, overall);
    const MeterFit three = fit_meter(change, 3, overall);
    const bool waltz = three.contrast > THREE_OVER_FOUR * four.contrast;
    grid.beats_per_bar = waltz ? 3 : 4;
    const MeterFit& fit = waltz ? three : four;
    for (std::size_t i = static_cast<std::size_t>(fit.phase); i < change.size();
         i += grid.beats_per_bar)
        grid.downbeats.push_back(i);
    return grid;
}

}  // namespace analysis
