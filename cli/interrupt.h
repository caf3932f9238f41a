#pragma once

#include <string>

namespace cli {

// While it lives, Ctrl-C (SIGINT), SIGTERM and a hang-up (SIGHUP) only set a flag that long-running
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

// Temporary files a signal must not leave behind. While a path is tracked, a signal
// that would end the process (hang-up, quit, a user or timer signal, and Ctrl-C or
// SIGTERM outside an InterruptGuard) removes it first and then ends the process as
// the signal would have. Handlers are installed only over the default action.
void track_temporary(const std::string& path);
void untrack_temporary(const std::string& path);

}  // namespace cli
