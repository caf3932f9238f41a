// Timings of the analysis stages on 50 s of generated music at the analysis rate
// (the length of a typical file of the development set):
//   build/rel/bench/analysis/analysis_benchmark
#include "core/analysis/analyze.h"
#include "core/analysis/chroma.h"
#include "core/analysis/key.h"
#include "core/analysis/pitch_front_end.h"
#include "core/analysis/tempo.h"
#include "core/io/audio_decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

// Four bars per chord of C, Am, F and G at 120 BPM, each beat struck with a
// decaying click.
std::vector<float> generated_music(double seconds)
{
    // The chord rows are MIDI note numbers. Each one becomes 440 × 2^((m − 69)/12) Hz, so note 60
    // sounds at about 261.6 Hz.
    const int rate = analysis::ANALYSIS_RATE;
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    // The sample count is truncated, so 50 s yields exactly 50 × rate samples.
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The chord changes every 2 s and the four cycle every 8 s. At t = 5.3 s, 5.3 / 2
        // truncates to 2, giving the third chord.
        const int bar = static_cast<int>(t / 2.0) % 4;
        double v = 0.0;
        for (int m : chords[bar])
            v += 0.1 * std::sin(2.0 * std::numbers::pi * 440.0 * std::exp2((m - 69) / 12.0) * t);
        // The phase restarts every 0.5 s, which is 120 beats per minute. The click decays as
        // e^(−60 s): after 50 ms it is down to e^−3, about 5 % of its start.
        const double since_beat = std::fmod(t, 0.5);
        v += 0.5 * std::exp(-since_beat * 60.0) *
             std::sin(2.0 * std::numbers::pi * 1500.0 * since_beat);
        // Three tones at 0.1 plus a click at 0.5 bound |v| by 0.8, so the clamp used when the WAV
        // is written never changes a sample.
        x[i] = static_cast<float>(v);
    }
    return x;
}

const std::vector<float>& music()
{
    // The signal is built once, on first use, and every benchmark below shares it.
    static const std::vector<float> x = generated_music(50.0);
    return x;
}

void BM_ComputeChroma(benchmark::State& state)
{
    // DoNotOptimize keeps the result in use, so the call cannot be optimised away.
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::compute_chroma(music(), analysis::ANALYSIS_RATE));
}
BENCHMARK(BM_ComputeChroma)->Unit(benchmark::kMillisecond);

void BM_SemitoneSpectrogram(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::semitone_spectrogram(music(), analysis::ANALYSIS_RATE));
}
BENCHMARK(BM_SemitoneSpectrogram)->Unit(benchmark::kMillisecond);

// Tempo and key together, as a file's analysis runs after decoding.
void BM_AnalyzeAudio(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::analyze_audio(music(), analysis::ANALYSIS_RATE));
}
// Reports wall-clock time instead of the CPU time of the benchmark thread.
BENCHMARK(BM_AnalyzeAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Reading and resampling only: 50 s of 44.1 kHz stereo 16-bit WAV (codecs add
// their own decoding cost on top).
void BM_LoadWav(benchmark::State& state)
{
    const auto path = std::filesystem::temp_directory_path() / "tonvale_bench_50s.wav";
    {
        // The file is written inside its own block, so the stream is closed and flushed before the
        // timed loop reads it back.
        const auto mono = generated_music(50.0);
        std::ofstream out(path, std::ios::binary);
        // Each generated sample is used for two consecutive frames, so the file has twice as many
        // frames as the music has samples.
        const std::uint32_t frames = static_cast<std::uint32_t>(mono.size() * 2);
        // Frames × 2 channels × 2 bytes per sample.
        const std::uint32_t data = frames * 2 * 2;
        // Values are written in host byte order, which matches WAV's little-endian fields only on
        // a little-endian machine.
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // The RIFF size is the file length minus the 8-byte RIFF header: 36 bytes of header plus
        // the data.
        u32(36 + data);
        out.write("WAVEfmt ", 8);
        u32(16);
        // PCM format 1, 2 channels, 44100 Hz, 44100 × 4 bytes per second, 4-byte frames, 16 bits
        // per sample.
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(data);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const auto v = static_cast<std::int16_t>(
                std::lround(std::clamp(mono[i / 2], -1.0f, 1.0f) * 32767.0f));
            out.write(reinterpret_cast<const char*>(&v), 2);
            out.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::load_audio_mono(path.string()));
    // The temporary file is removed only after every timed iteration has finished.
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadWav)->Unit(benchmark::kMillisecond);

void BM_EstimateKey(benchmark::State& state)
{
    // Chroma is computed once, outside the loop, so only key estimation is timed.
    const auto sum =
        analysis::sum_chroma(analysis::compute_chroma(music(), analysis::ANALYSIS_RATE));
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::estimate_key(sum));
}
// No unit is set, so times are reported in the library's default unit, nanoseconds.
BENCHMARK(BM_EstimateKey);

}  // namespace
