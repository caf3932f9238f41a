#include "core/engine/audio_engine.h"
#include "core/engine/voice_queue.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr size_t BLOCK = 512;
// A typical rendered note: three seconds at 44100 Hz.
constexpr size_t NOTE_SAMPLES = 3 * 44100;

std::unique_ptr<sound::Voice> make_voice(const sound::Buffer& buf)
{
    auto voice = std::make_unique<sound::Voice>();
    voice->buf = buf;
    return voice;
}

// The audio callback's work for one 512-frame block with N voices sounding; a block lasts
// 11.6 ms at 44100 Hz. Voices are replaced (outside the timing) whenever they play out.
void BM_MixBlock(benchmark::State& state)
{
    const auto voices = static_cast<size_t>(state.range(0));
    sound::Buffer note(NOTE_SAMPLES);
    for (size_t i = 0; i < note.size(); ++i)
        note[i] = 0.2f * std::sin(0.0627f * static_cast<float>(i)) * std::exp(-1e-5f * i);

    sound::VoiceMixer mixer;
    std::vector<float> out(BLOCK);
    size_t blocks_left = 0;
    for (auto _ : state) {
        if (blocks_left == 0) {
            state.PauseTiming();
            mixer.reclaim();
            for (size_t v = 0; v < voices; ++v)
                mixer.add(make_voice(note));
            blocks_left = NOTE_SAMPLES / BLOCK;
            state.ResumeTiming();
        }
        mixer.mix(out);
        benchmark::DoNotOptimize(out.data());
        --blocks_left;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * voices * BLOCK));
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

class NoDevice : public sound::AudioBackend {
public:
    std::vector<std::pair<int, sound::DeviceInfo>> list_devices() override { return {}; }
    int default_output_device() override { return -1; }
    std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings&,
                                                            sound::StreamCallback) override
    {
        throw sound::AudioBackendError("no device");
    }
    void play_once(std::span<const float>, int, std::optional<int>) override {}
};

std::string grand_piano_dir()
{
    const std::string samples = TONVALE_BENCH_SAMPLES_DIR;
    const std::string dir = samples + "/Grand Piano";
    if (!std::filesystem::is_directory(dir)) {
        const std::string command =
            "bash '" TONVALE_SOURCE_DIR "/scripts/make-default-instrument' '" + samples + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not render the default instruments\n");
    }
    return dir;
}

// load_dir of the default "Grand Piano": 88 files, read, mixed to mono, at the output rate.
void BM_LoadGrandPiano(benchmark::State& state)
{
    const std::string dir = grand_piano_dir();
    sound::AudioEngine engine(44100, std::make_shared<NoDevice>());
    for (auto _ : state) {
        engine.load_dir(dir);
        benchmark::DoNotOptimize(engine.samples.size());
    }
    if (engine.samples.size() != 88)
        state.SkipWithError("the default Grand Piano did not load 88 notes");
    state.counters["notes"] = static_cast<double>(engine.samples.size());
}
BENCHMARK(BM_LoadGrandPiano)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The one-time cost when the stream opens at 48000 Hz: the whole loaded instrument is
// brought to the stream's rate before the first note renders.
void BM_FirstNoteAfterRateChange(benchmark::State& state)
{
    const std::string dir = grand_piano_dir();
    sound::AudioEngine engine(44100, std::make_shared<NoDevice>());
    const sound::PianoParams params = sound::default_piano_params();
    for (auto _ : state) {
        state.PauseTiming();
        engine.fs = 44100;
        engine.load_dir(dir);
        engine.fs = 48000;
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.render_note("A4", params));
    }
}
BENCHMARK(BM_FirstNoteAfterRateChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
