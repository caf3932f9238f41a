// Median in-process time per recording of the analysis with and without chords:
// wall time, and the process's CPU time (both cores counted), which a busy
// machine disturbs less.
//   chords_timing FILE...
#include "core/analysis/analyze.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

namespace {

struct Times {
    std::vector<double> wall, cpu;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void time_one(const std::string& path, const analysis::AnalysisParts& parts, Times& into)
{
    const auto wall_start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    analysis::analyze_file(path, parts);
    into.cpu.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    into.wall.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
}

}  // namespace

int main(int argc, char** argv)
{
    Times key_tempo, with_chords;
    for (int i = 1; i < argc; ++i) {
        try {
            time_one(argv[i], {}, key_tempo);
            time_one(argv[i], {.chords = true}, with_chords);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
        }
    }
    std::printf("files %zu\n", key_tempo.wall.size());
    std::printf("key+tempo        median wall %.3f s, cpu %.3f s\n", median(key_tempo.wall),
                median(key_tempo.cpu));
    std::printf("key+tempo+chords median wall %.3f s, cpu %.3f s\n", median(with_chords.wall),
                median(with_chords.cpu));
    return 0;
}
