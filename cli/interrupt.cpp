#include "interrupt.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

struct sigaction previous_int {};
struct sigaction previous_term {};
struct sigaction previous_pipe {};
struct sigaction previous_hup {};

// A few writes run at once at most; each slot holds a path of our own allocation.
std::array<std::atomic<char*>, 64> temporaries{};
static_assert(std::atomic<char*>::is_always_lock_free, "read from a signal handler");

void remove_temporaries()
{
    for (auto& slot : temporaries)
        if (const char* path = slot.load())
            ::unlink(path);
}

extern "C" void on_fatal_signal(int signal)
{
    remove_temporaries();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Only over a signal's default (ending) action: an InterruptGuard's or the caller's own
// handler stays.
void install_fatal_handlers()
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                             SIGPROF, SIGXCPU}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

extern "C" void on_interrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

}  // namespace

InterruptGuard::InterruptGuard()
{
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
    sigaction(SIGHUP, &action, &previous_hup);
    // A reader that goes away (`| head`) must not kill the process in the middle of a
    // tag write; the failed write of the next row stops the run instead.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe);
}

InterruptGuard::~InterruptGuard()
{
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
    sigaction(SIGPIPE, &previous_pipe, nullptr);
}

bool InterruptGuard::requested() { return interrupted.load(std::memory_order_relaxed); }

void InterruptGuard::request() { interrupted.store(true); }

void track_temporary(const std::string& path)
{
    install_fatal_handlers();
    char* copy = ::strdup(path.c_str());
    if (!copy)
        return;
    for (auto& slot : temporaries) {
        char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, copy))
            return;
    }
    std::free(copy);  // all slots taken: the next scan of the folder removes a leftover
}

void untrack_temporary(const std::string& path)
{
    for (auto& slot : temporaries) {
        char* held = slot.load();
        if (held && path == held && slot.compare_exchange_strong(held, nullptr)) {
            std::free(held);
            return;
        }
    }
}

}  // namespace cli
