// The panorama tools' worker pool: a few std::threads that run batches of numbered items. A batch is
// handed to run(), whose caller works on it too and returns when every item is done. Several threads
// may run batches at once, and an item may run a batch of its own (a face whose rows are cut on the
// pool): a caller only ever works on its own batch, and an item that waits only waits for items of
// its batch that are running, so no wait depends on a thread that waits in turn. Items of one batch
// write apart from each other; what an item makes does not depend on which thread makes it or when,
// so the output is the same at any thread count. With one thread there are no workers and run() is
// a plain loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads a tool uses by default: the processor's cores, at least one.
int default_thread_count();
// The largest --threads.
const int MAX_THREADS = 256;

class worker_pool {
public:
    // threads - 1 workers; the caller of run() is the last thread. Throws (no worker left) when memory
    // or a thread cannot be had.
    explicit worker_pool(int threads);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    int threads() const { return (int)workers.size() + 1; }
    // item(0) .. item(count - 1) on the pool and this thread; returns when all have returned. An
    // exception out of an item (memory running out) comes out of run() once they have.
    void run(int count, const std::function<void(int)>& item);

private:
    struct batch {
        const std::function<void(int)>* item;
        int count;
        int next = 0;     // the first item not taken
        int running = 0;  // taken and not yet done
        std::exception_ptr failure;  // the first item's exception
    };
    void call(batch* b, int index);  // without the lock
    void work();
    void stop();
    bool take(batch* b, int* index);  // with the lock held
    void finish(batch* b);            // with the lock held

    std::mutex lock;
    std::condition_variable wake;   // a batch came, or the pool ends
    std::condition_variable done;   // an item of some batch ended
    std::vector<batch*> batches;    // with items not yet taken, oldest first
    bool ending = false;
    std::vector<std::thread> workers;
};
