// Timings of the analysis stages on 50 s of generated music at the analysis rate
// (the length of a typical file of the development set):
//   build/rel/bench/analysis/analysis_benchmark
#include "theory/analysis/audio_decoder.h"
#include "theory/analysis/chroma.h"
#include "theory/analysis/key.h"
#include "theory/analysis/tempo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Four bars per chord of C, Am, F and G at 120 BPM, each beat struck with a
// decaying click.
std::vector<float> generated_music(double seconds)
{
    const int rate = analysis::ANALYSIS_RATE;
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const int bar = static_cast<int>(t / 2.0) % 4;
        double v = 0.0;
        for (int m : chords[bar])
            v += 0.1 * std::sin(2.0 * std::numbers::pi * 440.0 * std::exp2((m - 69) / 12.0) * t);
        const double since_beat = std::fmod(t, 0.5);
        v += 0.5 * std::exp(-since_beat * 60.0) * std::sin(2.0 * std::numbers::pi * 1500.0 * since_beat);
        x[i] = static_cast<float>(v);
    }
    return x;
}

const std::vector<float>& music()
{
    static const std::vector<float> x = generated_music(50.0);
    return x;
}

void BM_ComputeChroma(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::compute_chroma(music(), analysis::ANALYSIS_RATE));
}
BENCHMARK(BM_ComputeChroma)->Unit(benchmark::kMillisecond);

void BM_OnsetEnvelope(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::onset_envelope(music(), analysis::ANALYSIS_RATE));
}
BENCHMARK(BM_OnsetEnvelope)->Unit(benchmark::kMillisecond);

void BM_EstimateTempo(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::estimate_tempo(music(), analysis::ANALYSIS_RATE));
}
BENCHMARK(BM_EstimateTempo)->Unit(benchmark::kMillisecond);

void BM_EstimateKey(benchmark::State& state)
{
    const auto sum = analysis::sum_chroma(analysis::compute_chroma(music(), analysis::ANALYSIS_RATE));
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::estimate_key(sum));
}
BENCHMARK(BM_EstimateKey);

}  // namespace
