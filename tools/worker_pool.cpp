// The worker pool on std::threads: one lock over the list of open batches; workers take the oldest
// batch's next item, callers only their own batch's.
#include "worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

int default_thread_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : (int)std::min<unsigned>(cores, MAX_THREADS);
}

struct pool_lock::state {
    std::mutex mutex;
};
pool_lock::pool_lock() : held(new state) {}
pool_lock::~pool_lock() = default;
void pool_lock::lock() { held->mutex.lock(); }
void pool_lock::unlock() { held->mutex.unlock(); }

namespace {

struct batch {
    const std::function<void(int)>* item;
    int count;
    int next;     // the first item not taken
    int running;  // taken and not yet done
    std::exception_ptr failure;  // the first item's exception
};

}  // namespace

struct worker_pool::state {
    std::mutex lock;
    std::condition_variable wake;  // a batch came, or the pool ends
    std::condition_variable done;  // an item of some batch ended
    std::vector<batch*> batches;   // with items not yet taken, oldest first
    bool ending = false;
    std::vector<std::thread> workers;

    // With the lock held: the batch's next item into *index; false when all are taken.
    bool take(batch* b, int* index) {
        if (b->next == b->count) return false;
        *index = b->next++;
        b->running++;
        // Fully handed out: no worker need look at it again.
        if (b->next == b->count) batches.erase(std::find(batches.begin(), batches.end(), b));
        return true;
    }
    // With the lock held: an item of b has returned.
    void finish(batch* b) {
        if (--b->running == 0 && b->next == b->count) done.notify_all();
    }
    // Without the lock: runs the item, keeping the batch's first exception.
    void call(batch* b, int index) {
        try {
            (*b->item)(index);
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock);
            if (!b->failure) b->failure = std::current_exception();
        }
    }
    void work() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return ending || !batches.empty(); });
            if (ending) return;
            batch* b = batches.front();
            int index = 0;
            take(b, &index);
            hold.unlock();
            call(b, index);
            hold.lock();
            finish(b);  // b lives until its caller sees it finished, which needs this lock
        }
    }
    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers) worker.join();
        workers.clear();
    }
};

worker_pool::worker_pool(int threads) : shared(new state) {
    try {
        shared->workers.reserve((size_t)std::max(threads - 1, 0));
        for (int i = 1; i < threads; i++) shared->workers.emplace_back([this] { shared->work(); });
    } catch (...) {
        // No memory (or no thread) for one more: the workers already started end before the throw.
        shared->stop();
        throw;
    }
}

worker_pool::~worker_pool() { shared->stop(); }

int worker_pool::threads() const { return (int)shared->workers.size() + 1; }

void worker_pool::run(int count, const std::function<void(int)>& item) {
    if (count <= 0) return;
    state& s = *shared;
    if (s.workers.empty()) {
        for (int i = 0; i < count; i++) item(i);
        return;
    }
    batch b{&item, count, 0, 0, nullptr};
    std::unique_lock<std::mutex> hold(s.lock);
    s.batches.push_back(&b);
    if (count > 1) s.wake.notify_all();
    for (int index = 0; s.take(&b, &index);) {
        hold.unlock();
        s.call(&b, index);
        hold.lock();
        s.finish(&b);
    }
    s.done.wait(hold, [&b] { return b.running == 0; });
    if (b.failure) std::rethrow_exception(b.failure);
}
