// Wall time of the whole analysis of each file inside one process (decoding
// included, process start excluded) and the process's peak memory:
//   build/release/bench/analysis/analysis_speed [--chords] DIR/audio/*
// With --chords the whole song's chords too (up to 20 minutes of it decoded):
// goals 0.6 s on one core for a 4-minute song, 200 MB peak for 20 minutes.
// Without it key and tempo of the first 90 s: goal 0.1 s median per clip.
// --hand-made-key decides the key by the profile alone, for comparison with
// the learned model.
#include "core/analysis/analyze.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

double cpu_time()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv)
{
    bool chords = false;
    analysis::AnalysisOptions options;
    int first = 1;
    for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
        if (std::string_view(argv[first]) == "--chords")
            chords = true;
        else if (std::string_view(argv[first]) == "--hand-made-key")
            options.key_model = nullptr;
        else
            first = argc;  // unknown option: show the usage
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: analysis_speed [--chords] [--hand-made-key] FILE...\n");
        return 1;
    }
    // One core, as the goals are stated: the figure then does not hang on how
    // many cores the machine has free.
    options.parallel_stages = !chords;
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_time();
        try {
            analysis::analyze_file(argv[i], {.chords = chords}, options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            ++failures;
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu_seconds.push_back(cpu_time() - cpu_start);
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpu_seconds.begin(), cpu_seconds.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files %zu, failed %d\n", seconds.size(), failures);
    std::printf("median s per file %.3f, slowest %.3f\n", seconds[(seconds.size() - 1) / 2],
                seconds.back());
    // CPU time of all threads: what the analysis costs on a machine that is busy
    // with other work, where wall time says more about the load than the code.
    std::printf("median CPU s per file %.3f\n", cpu_seconds[(cpu_seconds.size() - 1) / 2]);
    std::printf("peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return failures == 0 ? 0 : 1;
}
