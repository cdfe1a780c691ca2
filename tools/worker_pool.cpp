// The worker pool: one lock over the list of open batches; workers take the oldest batch's next item,
// callers only their own batch's. The threads, the lock and the wake-ups come from pool_threads.h.
#include "worker_pool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "pool_threads.h"

int default_thread_count() {
    const unsigned cores = pool_processor_count();
    return cores == 0 ? 1 : (int)std::min<unsigned>(cores, MAX_THREADS);
}

struct pool_lock::state {
    pool_mutex mutex;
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
    pool_mutex lock;
    pool_condition wake;  // a batch came, or the pool ends
    pool_condition done;  // an item of some batch ended
    std::vector<batch*> batches;   // with items not yet taken, oldest first
    bool ending = false;
    std::vector<pool_thread> workers;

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
            std::lock_guard<pool_mutex> hold(lock);
            if (!b->failure) b->failure = std::current_exception();
        }
    }
    void work() {
        std::unique_lock<pool_mutex> hold(lock);
        for (;;) {
            while (!ending && batches.empty()) wake.wait(hold);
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
    static void worker_main(void* pool) { ((state*)pool)->work(); }
    void stop() {
        {
            std::lock_guard<pool_mutex> hold(lock);
            ending = true;
        }
        wake.notify_all();
        for (pool_thread& worker : workers) join_pool_thread(&worker);
        workers.clear();
    }
};

worker_pool::worker_pool(int threads) : shared(new state) {
    // Room for every worker first: a thread's record stays where it is while the thread runs.
    shared->workers.reserve((size_t)std::max(threads - 1, 0));
    for (int i = 1; i < threads; i++) {
        shared->workers.emplace_back();
        if (!start_pool_thread(&shared->workers.back(), state::worker_main, shared.get())) {
            // No thread for one more (its stack is memory the process could not have): the workers
            // already started end before the throw, which the tools report as memory running out.
            shared->workers.pop_back();
            shared->stop();
            throw std::bad_alloc();
        }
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
    std::unique_lock<pool_mutex> hold(s.lock);
    s.batches.push_back(&b);
    if (count > 1) s.wake.notify_all();
    for (int index = 0; s.take(&b, &index);) {
        hold.unlock();
        s.call(&b, index);
        hold.lock();
        s.finish(&b);
    }
    while (b.running != 0) s.done.wait(hold);
    if (b.failure) std::rethrow_exception(b.failure);
}

void run_in_lanes(worker_pool& pool, int lanes, int from, int to, const std::function<void(int)>& item) {
    pool_lock next_lock;
    int next = from;
    pool.run(lanes, [&](int) {
        for (;;) {
            int index;
            {
                std::lock_guard<pool_lock> hold(next_lock);
                if (next >= to) return;
                index = next++;
            }
            item(index);
        }
    });
}
