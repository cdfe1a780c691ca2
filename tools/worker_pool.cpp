// The worker pool: one lock over the list of open batches; workers take the oldest batch's next item,
// callers only their own batch's.
#include "worker_pool.h"

#include <algorithm>

int default_thread_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : (int)std::min<unsigned>(cores, MAX_THREADS);
}

worker_pool::worker_pool(int threads) {
    try {
        workers.reserve((size_t)std::max(threads - 1, 0));
        for (int i = 1; i < threads; i++) workers.emplace_back([this] { work(); });
    } catch (...) {
        // No memory (or no thread) for one more: the workers already started end before the throw.
        stop();
        throw;
    }
}

worker_pool::~worker_pool() { stop(); }

void worker_pool::stop() {
    {
        std::lock_guard<std::mutex> hold(lock);
        ending = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
}

bool worker_pool::take(batch* b, int* index) {
    if (b->next == b->count) return false;
    *index = b->next++;
    b->running++;
    // Fully handed out: no worker need look at it again.
    if (b->next == b->count) batches.erase(std::find(batches.begin(), batches.end(), b));
    return true;
}

void worker_pool::finish(batch* b) {
    if (--b->running == 0 && b->next == b->count) done.notify_all();
}

void worker_pool::call(batch* b, int index) {
    try {
        (*b->item)(index);
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (!b->failure) b->failure = std::current_exception();
    }
}

void worker_pool::work() {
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

void worker_pool::run(int count, const std::function<void(int)>& item) {
    if (count <= 0) return;
    if (workers.empty()) {
        for (int i = 0; i < count; i++) item(i);
        return;
    }
    batch b{&item, count, 0, 0, nullptr};
    std::unique_lock<std::mutex> hold(lock);
    batches.push_back(&b);
    if (count > 1) wake.notify_all();
    for (int index = 0; take(&b, &index);) {
        hold.unlock();
        call(&b, index);
        hold.lock();
        finish(&b);
    }
    done.wait(hold, [&b] { return b.running == 0; });
    if (b.failure) std::rethrow_exception(b.failure);
}
