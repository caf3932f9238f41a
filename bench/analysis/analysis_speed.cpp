// Wall time of the whole analysis of each file inside one process (decoding
// included, process start excluded) and the process's peak memory:
//   build/release/bench/analysis/analysis_speed DIR/audio/*
#include "theory/analysis/analyze.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: analysis_speed FILE...\n");
        return 1;
    }
    std::vector<double> seconds;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            analysis::analyze_file(argv[i]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            ++failures;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files %zu, failed %d\n", seconds.size(), failures);
    std::printf("median s per file %.3f, slowest %.3f\n", seconds[(seconds.size() - 1) / 2], seconds.back());
    std::printf("peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return failures == 0 ? 0 : 1;
}
