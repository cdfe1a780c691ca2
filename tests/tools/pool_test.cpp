// The tools' worker pool: every item of a batch runs once, from one caller or from several at once,
// with batches inside items, and an item's exception comes back to its caller. Built under
// ThreadSanitizer too, which checks the pool's own locking.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "worker_pool.h"

namespace {

TEST(WorkerPool, EveryItemRunsOnceAtAnyThreadCount) {
    for (int threads : {1, 2, 3, 8}) {
        worker_pool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (int count : {0, 1, 2, 7, 100}) {
            std::vector<int> runs((size_t)count, 0);  // each item writes its own
            pool.run(count, [&](int i) { runs[i]++; });
            EXPECT_EQ(runs, std::vector<int>((size_t)count, 1)) << threads << " threads, " << count << " items";
        }
    }
}

// Lanes: every item of the range once, never more than the lanes at once, whatever the threads.
TEST(WorkerPool, LanesRunEachItemOnceAndNoMoreAtOnce) {
    for (int threads : {1, 3, 8}) {
        worker_pool pool(threads);
        for (int lanes : {1, 2, 6}) {
            std::vector<std::atomic<int>> runs(10);
            std::atomic<int> running{0}, most{0};
            run_in_lanes(pool, lanes, 2, 10, [&](int i) {
                const int now = ++running;
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                runs[(size_t)i]++;
                running--;
            });
            for (int i = 0; i < 10; i++) EXPECT_EQ(runs[(size_t)i], i >= 2 ? 1 : 0) << threads << " threads, item " << i;
            EXPECT_LE(most, lanes) << threads << " threads";
        }
    }
}

// Items that run batches of their own, as faces whose rows go out on the pool; and callers outside
// the pool at the same time. None waits for another forever, and every inner item runs once.
TEST(WorkerPool, BatchesInsideItemsAndFromSeveralCallers) {
    worker_pool pool(4);
    const int outer = 6, inner = 50;
    std::vector<std::atomic<int>> runs(outer * inner * 3);
    auto face = [&](int base) {
        return [&, base](int f) {
            pool.run(inner, [&, base, f](int i) { runs[(size_t)(base + f * inner + i)]++; });
        };
    };
    std::thread other([&] { pool.run(outer, face(outer * inner)); });
    std::thread third([&] { pool.run(outer, face(2 * outer * inner)); });
    pool.run(outer, face(0));
    other.join();
    third.join();
    for (size_t i = 0; i < runs.size(); i++) EXPECT_EQ(runs[i].load(), 1) << i;
}

TEST(WorkerPool, AnItemsExceptionComesBackAfterTheOthersEnd) {
    for (int threads : {1, 4}) {
        worker_pool pool(threads);
        std::atomic<int> ran{0};
        EXPECT_THROW(pool.run(20,
                              [&](int i) {
                                  if (i == 3) throw std::bad_alloc();
                                  ran++;
                              }),
                     std::bad_alloc);
        // One thread stops at the throw; with workers every other item still runs.
        if (threads == 1) EXPECT_EQ(ran.load(), 3);
        else EXPECT_EQ(ran.load(), 19);
        std::vector<int> runs(10, 0);
        pool.run(10, [&](int i) { runs[i]++; });  // the pool still works
        EXPECT_EQ(runs, std::vector<int>(10, 1));
    }
}

}  // namespace
