// The worker pool on the system's threads, for the Windows build, whose compiler has no std::thread:
// the same batches as worker_pool.cpp, under one critical section with two condition variables.
#include <windows.h>
#include <process.h>

#include "worker_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

int default_thread_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const DWORD cores = info.dwNumberOfProcessors;
    return cores == 0 ? 1 : (int)std::min<DWORD>(cores, MAX_THREADS);
}

namespace {

// A critical section that std::lock_guard and std::unique_lock take.
struct critical_section {
    CRITICAL_SECTION section;
    critical_section() { InitializeCriticalSection(&section); }
    ~critical_section() { DeleteCriticalSection(&section); }
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;
    void lock() { EnterCriticalSection(&section); }
    void unlock() { LeaveCriticalSection(&section); }
};

struct batch {
    const std::function<void(int)>* item;
    int count;
    int next;     // the first item not taken
    int running;  // taken and not yet done
    std::exception_ptr failure;  // the first item's exception
};

}  // namespace

struct pool_lock::state {
    critical_section section;
};
pool_lock::pool_lock() : held(new state) {}
pool_lock::~pool_lock() = default;
void pool_lock::lock() { held->section.lock(); }
void pool_lock::unlock() { held->section.unlock(); }

struct worker_pool::state {
    critical_section lock;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;  // a batch came, or the pool ends
    CONDITION_VARIABLE done = CONDITION_VARIABLE_INIT;  // an item of some batch ended
    std::vector<batch*> batches;                        // with items not yet taken, oldest first
    bool ending = false;
    std::vector<HANDLE> workers;

    // With the lock held: waits on the condition, the lock given up meanwhile.
    void wait(CONDITION_VARIABLE* condition) { SleepConditionVariableCS(condition, &lock.section, INFINITE); }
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
        if (--b->running == 0 && b->next == b->count) WakeAllConditionVariable(&done);
    }
    // Without the lock: runs the item, keeping the batch's first exception.
    void call(batch* b, int index) {
        try {
            (*b->item)(index);
        } catch (...) {
            std::lock_guard<critical_section> hold(lock);
            if (!b->failure) b->failure = std::current_exception();
        }
    }
    void work() {
        std::unique_lock<critical_section> hold(lock);
        for (;;) {
            while (!ending && batches.empty()) wait(&wake);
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
    // A worker's thread. The imaging component's readers and writers open COM on the thread of each
    // call and close it after; held open here for the thread's life, in the single-threaded apartment
    // they ask for, their calls find it open instead of setting it up and tearing it down each tile.
    static unsigned __stdcall worker_main(void* pool) {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ((state*)pool)->work();
        if (SUCCEEDED(com)) CoUninitialize();
        return 0;
    }
    void stop() {
        {
            std::lock_guard<critical_section> hold(lock);
            ending = true;
        }
        WakeAllConditionVariable(&wake);
        for (HANDLE worker : workers) {
            WaitForSingleObject(worker, INFINITE);
            CloseHandle(worker);
        }
        workers.clear();
    }
};

worker_pool::worker_pool(int threads) : shared(new state) {
    shared->workers.reserve((size_t)std::max(threads - 1, 0));
    for (int i = 1; i < threads; i++) {
        const uintptr_t worker = _beginthreadex(nullptr, 0, state::worker_main, shared.get(), 0, nullptr);
        if (worker == 0) {
            // No thread for one more (its stack is memory the process could not have): the workers
            // already started end before the throw, which the tools report as memory running out.
            shared->stop();
            throw std::bad_alloc();
        }
        shared->workers.push_back((HANDLE)worker);  // within the room reserved: does not throw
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
    std::unique_lock<critical_section> hold(s.lock);
    s.batches.push_back(&b);
    if (count > 1) WakeAllConditionVariable(&s.wake);
    for (int index = 0; s.take(&b, &index);) {
        hold.unlock();
        s.call(&b, index);
        hold.lock();
        s.finish(&b);
    }
    while (b.running != 0) s.wait(&s.done);
    if (b.failure) std::rethrow_exception(b.failure);
}
