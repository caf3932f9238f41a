#pragma once

namespace cli {

// While it lives, Ctrl-C (SIGINT) and SIGTERM only set a flag that long-running
// commands poll, so they can finish what is under way and leave no half-written
// file behind. SIGPIPE is ignored meanwhile, so a closed output shows as a failed
// write. The previous handlers come back when it goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool requested();
    // For tests: behave as though the user had pressed Ctrl-C.
    static void request();
};

}  // namespace cli
