// The worker pool's threads, lock and wake-ups: the standard library's where the compiler has them,
// the system's own in the Windows build, whose compiler (win32 thread model) has no std::thread.
// Both give the same small set, so that the pool itself is written once (worker_pool.cpp).
#pragma once

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <process.h>

// A critical section that std::lock_guard and std::unique_lock take.
struct pool_mutex {
    CRITICAL_SECTION section;
    pool_mutex() { InitializeCriticalSection(&section); }
    ~pool_mutex() { DeleteCriticalSection(&section); }
    pool_mutex(const pool_mutex&) = delete;
    pool_mutex& operator=(const pool_mutex&) = delete;
    void lock() { EnterCriticalSection(&section); }
    void unlock() { LeaveCriticalSection(&section); }
};

struct pool_condition {
    CONDITION_VARIABLE variable = CONDITION_VARIABLE_INIT;
    // With hold's lock held: sleeps until woken, the lock given up meanwhile.
    void wait(std::unique_lock<pool_mutex>& hold) {
        SleepConditionVariableCS(&variable, &hold.mutex()->section, INFINITE);
    }
    void notify_all() { WakeAllConditionVariable(&variable); }
};

struct pool_thread {
    HANDLE handle = nullptr;
    void (*body)(void*) = nullptr;
    void* context = nullptr;
};

// A worker's thread. The imaging component's readers and writers open COM on the thread of each call
// and close it after; held open here for the thread's life, in the single-threaded apartment they ask
// for, their calls find it open instead of setting it up and tearing it down for every tile.
inline unsigned __stdcall pool_thread_main(void* thread) {
    pool_thread* t = (pool_thread*)thread;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    t->body(t->context);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

// Starts body(context) on a thread of its own; false when no thread could be had. The record stays
// where it is until joined.
inline bool start_pool_thread(pool_thread* t, void (*body)(void*), void* context) {
    t->body = body;
    t->context = context;
    t->handle = (HANDLE)_beginthreadex(nullptr, 0, pool_thread_main, t, 0, nullptr);
    return t->handle != nullptr;
}

inline void join_pool_thread(pool_thread* t) {
    WaitForSingleObject(t->handle, INFINITE);
    CloseHandle(t->handle);
}

inline unsigned pool_processor_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

#else
#include <condition_variable>
#include <thread>

using pool_mutex = std::mutex;

struct pool_condition {
    std::condition_variable variable;
    void wait(std::unique_lock<pool_mutex>& hold) { variable.wait(hold); }
    void notify_all() { variable.notify_all(); }
};

struct pool_thread {
    std::thread thread;
};

inline bool start_pool_thread(pool_thread* t, void (*body)(void*), void* context) {
    // No memory for the thread's state, or no thread from the system.
    try {
        t->thread = std::thread(body, context);
    } catch (...) {
        return false;
    }
    return true;
}

inline void join_pool_thread(pool_thread* t) { t->thread.join(); }

inline unsigned pool_processor_count() { return std::thread::hardware_concurrency(); }
#endif
