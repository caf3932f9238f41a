// Chord-set files of growing size: reading, writing, and a whole save (read under the lock,
// merge one set, write). A file at the start-up limit (2 MB, about 8000 sets of 16 chords)
// should cost well under a second; the complexity line says whether the cost stays linear.
#include "app/main_window/chord_set_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

tonvale::ChordSetMap many_sets(int count)
{
    tonvale::ChordSetMap sets;
    for (int i = 0; i < count; ++i)
        sets.emplace_back(QStringLiteral("Set %1").arg(i),
                          QStringList{"Cmaj7", "Am7", "Dm7", "G7", "Em7", "A7", "Dm7", "G7",
                                      "Cmaj7", "F", "Fm6", "Cmaj7/G", "Ebdim7", "Dm7", "G7",
                                      "C6/9"});
    return sets;
}

void BM_ReadChordSets(benchmark::State& state)
{
    const QByteArray bytes = tonvale::serialize_chord_sets(many_sets(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(tonvale::parse_chord_sets(bytes));
    state.SetComplexityN(state.range(0));
    state.counters["file_kB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(BM_ReadChordSets)->RangeMultiplier(4)->Range(128, 8192)->Complexity();

void BM_WriteChordSets(benchmark::State& state)
{
    const tonvale::ChordSetMap sets = many_sets(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tonvale::serialize_chord_sets(sets));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteChordSets)->RangeMultiplier(4)->Range(128, 8192)->Complexity();

void BM_SaveOneSetIntoAFile(benchmark::State& state)
{
    QTemporaryDir dir;
    tonvale::ChordSetStore store(dir.filePath("chord_sets.json"));
    store.save(many_sets(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.save({{"New", {"C", "G"}}}));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveOneSetIntoAFile)->RangeMultiplier(4)->Range(128, 8192)->Complexity();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
