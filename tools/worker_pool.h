// The panorama tools' worker pool: a few threads that run batches of numbered items. A batch is
// handed to run(), whose caller works on it too and returns when every item is done. Several threads
// may run batches at once, and an item may run a batch of its own (a face whose rows are cut on the
// pool): a caller only ever works on its own batch, and an item that waits only waits for items of
// its batch that are running, so no wait depends on a thread that waits in turn. Items of one batch
// write apart from each other; what an item makes does not depend on which thread makes it or when,
// so the output is the same at any thread count. With one thread there are no workers and run() is
// a plain loop.
//
// The threads are std::threads; the Windows build's compiler has none, and there they are the
// system's own threads (pool_threads.h).
#pragma once

#include <functional>
#include <memory>

// Threads a tool uses by default: the processor's cores, at least one.
int default_thread_count();
// The largest --threads.
const int MAX_THREADS = 256;

// A lock over what a batch's items share (a progress line, the first error); std::lock_guard takes it.
class pool_lock {
public:
    pool_lock();
    ~pool_lock();
    pool_lock(const pool_lock&) = delete;
    pool_lock& operator=(const pool_lock&) = delete;
    void lock();
    void unlock();

private:
    struct state;
    std::unique_ptr<state> held;
};

class worker_pool {
public:
    // threads - 1 workers; the caller of run() is the last thread. Throws (no worker left) when memory
    // or a thread cannot be had.
    explicit worker_pool(int threads);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // The threads that run items: the workers and a caller.
    int threads() const;
    // item(0) .. item(count - 1) on the pool and this thread; returns when all have returned. An
    // exception out of an item (memory running out) comes out of run() once they have.
    void run(int count, const std::function<void(int)>& item);

private:
    struct state;
    std::unique_ptr<state> shared;
};

// item(from) .. item(to - 1) on the pool, at most lanes of them at once (each lane takes the next item
// not yet taken), so that what the items hold at once stays within lanes of them.
void run_in_lanes(worker_pool& pool, int lanes, int from, int to, const std::function<void(int)>& item);
