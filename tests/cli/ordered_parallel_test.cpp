/*
 * Checks cli::run_ordered, which takes an OrderedJobs with an item count, a worker count, a work
 * function called once per index and an emit function that receives each index with its result.
 * The tests require results to be emitted in index order, no more concurrent work calls than
 * workers, output that starts before later items are done, and a should_stop check that ends the
 * run after a whole prefix. Delays that shrink with the index make later items finish first, so
 * any emission out of order would show.
 */
#include "ordered_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using namespace std::chrono_literals;

// Later items finish first, so any emit that does not wait for order shows up.
std::chrono::milliseconds delay_of(std::size_t index)
{
    // Repeats every eight items: index 0 sleeps 21 ms, index 7 sleeps 0 ms and index 8 sleeps 21
    // ms again.
    return std::chrono::milliseconds((7 - index % 8) * 3);
}

TEST(OrderedParallel, EmitsEveryResultInInputOrderWithAtMostNAtOnce)
{
    // One worker checks the strictly serial case; two and four must also really overlap.
    for (unsigned workers : {1u, 2u, 4u}) {
        std::atomic<int> busy{0}, most_busy{0};
        std::vector<std::size_t> emitted;
        cli::OrderedJobs<std::string> jobs;
        jobs.count = 24;
        jobs.workers = workers;
        jobs.work = [&](std::size_t i) {
            const int now = ++busy;
            int seen = most_busy.load();
            // Raises most_busy to now unless a larger value is already stored; a failed
            // compare_exchange_weak reloads seen, so the loop ends once now is no longer above it.
            while (now > seen && !most_busy.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(delay_of(i));
            --busy;
            return "row " + std::to_string(i);
        };
        jobs.emit = [&](std::size_t i, std::string&& row) {
            EXPECT_EQ(row, "row " + std::to_string(i));
            emitted.push_back(i);
        };
        // The returned count is the number of items emitted, 24 here.
        EXPECT_EQ(cli::run_ordered(jobs), 24u);
        ASSERT_EQ(emitted.size(), 24u);
        for (std::size_t i = 0; i < emitted.size(); ++i)
            EXPECT_EQ(emitted[i], i);
        // busy counts work calls in flight, so its peak bounds the concurrency that actually
        // happened.
        EXPECT_LE(most_busy.load(), static_cast<int>(workers));
        if (workers > 1) {
            EXPECT_GT(most_busy.load(), 1) << "the workers never overlapped";
        }
    }
}

TEST(OrderedParallel, EmitsARowBeforeLaterOnesAreDone)
{
    // The first row must reach the output while the last one is still being worked on.
    std::atomic<bool> first_emitted{false};
    std::atomic<bool> last_saw_first{false};
    cli::OrderedJobs<int> jobs;
    jobs.count = 3;
    jobs.workers = 2;
    // Item 2 can start only after item 0 or 1 frees a worker; it then polls up to 200 times at 5
    // ms, about one second, for item 0's emit, so emits must not wait for the whole run.
    jobs.work = [&](std::size_t i) {
        if (i == 2) {
            for (int wait = 0; wait < 200 && !first_emitted; ++wait)
                std::this_thread::sleep_for(5ms);
            last_saw_first = first_emitted.load();
        }
        return static_cast<int>(i);
    };
    jobs.emit = [&](std::size_t i, int&&) {
        if (i == 0)
            first_emitted = true;
    };
    cli::run_ordered(jobs);
    EXPECT_TRUE(last_saw_first);
}

TEST(OrderedParallel, AStopLetsTheItemsUnderWayFinishAndEmitsAWholePrefix)
{
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::size_t> emitted;
    cli::OrderedJobs<int> jobs;
    jobs.count = 100;
    jobs.workers = 3;
    // Once this returns true, no new item should start.
    jobs.should_stop = [&] { return stop.load(); };
    jobs.work = [&](std::size_t i) {
        ++started;
        // Raising the stop inside item 5 means items 0 to 5 have all started and must all be
        // emitted.
        if (i == 5)
            stop = true;
        std::this_thread::sleep_for(delay_of(i));
        return static_cast<int>(i);
    };
    jobs.emit = [&](std::size_t i, int&&) { emitted.push_back(i); };
    const std::size_t count = cli::run_ordered(jobs);
    EXPECT_EQ(count, emitted.size());
    // Equal counts mean each item whose work began also reached emit.
    EXPECT_EQ(static_cast<int>(count), started.load()) << "a started item was dropped";
    EXPECT_GE(count, 6u);
    // With three workers, at most two items besides item 5 may already be under way, hence 6 to 8.
    EXPECT_LE(count, 8u);
    for (std::size_t i = 0; i < emitted.size(); ++i)
        EXPECT_EQ(emitted[i], i);
}

TEST(OrderedParallel, NoItemsAndMoreWorkersThanItems)
{
    cli::OrderedJobs<int> jobs;
    // count is left as constructed, and the test expects no results and no emits from that.
    jobs.workers = 8;
    jobs.work = [](std::size_t i) { return static_cast<int>(i); };
    int emits = 0;
    jobs.emit = [&](std::size_t, int&&) { ++emits; };
    EXPECT_EQ(cli::run_ordered(jobs), 0u);
    // Reusing the jobs with two items and eight workers checks that the surplus workers end
    // without emitting extra results.
    jobs.count = 2;
    EXPECT_EQ(cli::run_ordered(jobs), 2u);
    EXPECT_EQ(emits, 2);
}

}  // namespace
