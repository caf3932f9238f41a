// Render time of one 3.0 s note at 44100 Hz, the work added to every key press.
// Goals (medians, 2-core machine): all effects off < 0.3 ms; every effect on with both
// filters < 1.5 ms; the same cut to 175 ms < 0.1 ms.
#include "core/sound/render.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace {

constexpr int FS = 44100;

sound::Buffer piano_like_note(double seconds)
{
    const size_t n = static_cast<size_t>(seconds * FS);
    sound::Buffer x(n);
    const double w = 2.0 * std::numbers::pi * 440.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / FS;
        x[i] = static_cast<float>(
            0.02 + std::exp(-t / 0.8) *
                       (0.5 * std::sin(w * t) + 0.25 * std::sin(2 * w * t + 0.3) +
                        0.12 * std::sin(3 * w * t + 1.1) + 0.06 * std::sin(8 * w * t + 2.0)));
    }
    return x;
}

sound::PianoParams every_effect_with_filters()
{
    sound::PianoParams p = sound::default_piano_params();
    for (const char* flag : {"reverb_on", "delay_on", "chorus_on", "trem_on", "dist_on", "comp_on"})
        p[flag] = true;
    p["hp_cut"] = 200;
    p["lp_cut"] = 8000;
    return p;
}

void render(benchmark::State& state, const sound::PianoParams& params,
            std::optional<double> length_ms)
{
    const sound::Buffer note = piano_like_note(3.0);
    for (auto _ : state) {
        sound::Buffer out = sound::render_chain(note, FS, params, length_ms, 0.9);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_RenderAllOff(benchmark::State& state)
{
    render(state, sound::default_piano_params(), std::nullopt);
}

void BM_RenderAllOnFilters(benchmark::State& state)
{
    render(state, every_effect_with_filters(), std::nullopt);
}

void BM_RenderAllOnFilters175ms(benchmark::State& state)
{
    render(state, every_effect_with_filters(), 175.0);
}

}  // namespace

BENCHMARK(BM_RenderAllOff)->Unit(benchmark::kMicrosecond)->Repetitions(15);
BENCHMARK(BM_RenderAllOnFilters)->Unit(benchmark::kMicrosecond)->Repetitions(15);
BENCHMARK(BM_RenderAllOnFilters175ms)->Unit(benchmark::kMicrosecond)->Repetitions(15);

BENCHMARK_MAIN();
