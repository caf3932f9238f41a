#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace cli {

template <class Result>
struct OrderedJobs {
    std::size_t count = 0;
    unsigned workers = 1;
    // Runs on a worker thread; must not throw.
    std::function<Result(std::size_t index)> work;
    // Runs on the calling thread, in index order.
    std::function<void(std::size_t index, Result&& result)> emit;
    // Asked before each item starts: once true, no further item starts.
    std::function<bool()> should_stop = [] { return false; };
    // Runs on the calling thread while it waits, at least every tick_interval.
    std::function<void()> tick = [] {};
    std::chrono::milliseconds tick_interval{200};
};

// Runs jobs.work for every index on up to jobs.workers threads and hands each
// result to jobs.emit as soon as it and every result before it are ready, so the
// output keeps the input's order without waiting for the end. At most `workers`
// items are being worked on at once. After a stop the items under way finish and
// are emitted: indices start in order, so what is emitted is always a whole prefix.
// Returns how many results were emitted.
template <class Result>
std::size_t run_ordered(const OrderedJobs<Result>& jobs)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> ready(jobs.count);
    std::size_t next_to_start = 0;
    unsigned running = 0;

    auto worker = [&] {
        std::unique_lock lock(mutex);
        while (next_to_start < jobs.count && !jobs.should_stop()) {
            const std::size_t index = next_to_start++;
            lock.unlock();
            Result result = jobs.work(index);
            lock.lock();
            ready[index] = std::move(result);
            changed.notify_all();
        }
        --running;
        changed.notify_all();
    };

    const unsigned thread_count =
        static_cast<unsigned>(std::min<std::size_t>(std::max(1u, jobs.workers), jobs.count));
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex);
        running = thread_count;
    }
    for (unsigned t = 0; t < thread_count; ++t)
        threads.emplace_back(worker);

    std::size_t emitted = 0;
    std::unique_lock lock(mutex);
    while (emitted < jobs.count) {
        if (ready[emitted]) {
            Result result = std::move(*ready[emitted]);
            ready[emitted].reset();
            lock.unlock();
            jobs.emit(emitted, std::move(result));
            lock.lock();
            ++emitted;
            continue;
        }
        if (running == 0)
            break;  // stopped: nothing before this index is still under way
        changed.wait_for(lock, jobs.tick_interval);
        lock.unlock();
        jobs.tick();
        lock.lock();
    }
    lock.unlock();
    threads.clear();
    return emitted;
}

}  // namespace cli
