/*
 * Checks SerialQueue, which runs submitted blocks one at a time, in submission order, on a worker
 * thread of its own. async only queues a block, while sync waits for its block and hands back its
 * result or exception. Because sync runs after all earlier blocks, the tests use an empty sync as
 * a barrier before reading what the blocks wrote. Destroying a queue still runs the blocks that
 * are waiting.
 */
#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using tovrin::support::SerialQueue;

namespace {

TEST(SerialQueue, RunsBlocksOneAtATimeInSubmissionOrderOnOneThread)
{
    SerialQueue queue("com.zentrovia.Tovrin.test");
    EXPECT_EQ(queue.name(), "com.zentrovia.Tovrin.test");

    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // fetch_add returns the count from before this block, so any value but 0 means another
            // block was running at the same time.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            running.fetch_sub(1);
        });
    }
    // sync runs after every block submitted before it, so reading afterwards is safe.
    queue.sync([] {});

    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(threads.size(), 1u);
    // The single worker thread differs from the test's own thread, so the blocks did not run on
    // the thread that submitted them.
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(SerialQueue, BlocksFromManyThreadsKeepEachSubmittersOrder)
{
    SerialQueue queue("many-submitters");
    std::mutex seenMutex;
    std::vector<std::pair<int, int>> seen;
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
        submitters.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                queue.async([&, t, i] { seen.emplace_back(t, i); });
            }
        });
    }
    for (auto& s : submitters) {
        s.join();
    }
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 400u);
    // Blocks from different submitters may interleave in any way. Only each submitter's own
    // numbers must rise 0, 1, 2 and so on, which next[t] tracks.
    int next[4] = {0, 0, 0, 0};
    for (const auto& [t, i] : seen) {
        EXPECT_EQ(i, next[t]) << "submitter " << t;
        next[t] = i + 1;
    }
}

TEST(SerialQueue, SyncHandsBackTheResultOrTheException)
{
    SerialQueue queue("sync-results");
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
    EXPECT_FALSE(queue.isCurrent());
    // A move-only result also passes back out of sync.
    auto owned = queue.sync([] { return std::make_unique<int>(7); });
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 7);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("refused"); }), std::runtime_error);
    // The queue keeps working after a block threw into its caller.
    EXPECT_EQ(queue.sync([] { return 1; }), 1);
}

TEST(SerialQueue, DestructionRunsTheBlocksStillWaiting)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("drains-on-destruction");
        for (int i = 0; i < 50; ++i) {
            queue.async([&] { ran.fetch_add(1); });
        }
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(SerialQueueDeathTest, SyncFromItsOwnWorkerEndsTheProcessInsteadOfHanging)
{
    // The threadsafe style starts the test program afresh to run the death statement, so the queue
    // and its worker thread exist only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue("self-sync");
            queue.sync([&] { queue.sync([] {}); });
        },
        "sync called from its own worker");
}

} // namespace
