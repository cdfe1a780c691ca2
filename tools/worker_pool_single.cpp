// The worker pool where the compiler has no threads (the Windows build's win32 thread model): no
// workers, run() a plain loop, and a lock that nothing contends for.
#include "worker_pool.h"

int default_thread_count() { return 1; }

struct pool_lock::state {};
pool_lock::pool_lock() {}
pool_lock::~pool_lock() = default;
void pool_lock::lock() {}
void pool_lock::unlock() {}

struct worker_pool::state {};
worker_pool::worker_pool(int) {}
worker_pool::~worker_pool() = default;
int worker_pool::threads() const { return 1; }

void worker_pool::run(int count, const std::function<void(int)>& item) {
    for (int i = 0; i < count; i++) item(i);
}
