// Threads, events and critical sections of the Win32 layer, over std::thread, std::mutex and
// std::condition_variable. A thread started here is marked as a worker, so that its PostMessageA
// goes through the core's locked inbox rather than the window thread's own queue.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/backend.h"
#include "platform/win32.h"

namespace {

// A thread or an event: signalled once the thread has ended, or while the event is set.
struct kernel_object {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool auto_reset = false;
    std::thread thread;  // joinable for a thread handle until it is waited for or closed
};

// A handle points at one of these; the thread holds its own reference, so closing the handle of a
// thread still running is safe.
struct handle_record {
    std::shared_ptr<kernel_object> object;
};

kernel_object* object_of(HANDLE handle) {
    return handle ? static_cast<handle_record*>(handle)->object.get() : nullptr;
}

}  // namespace

static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque), "CRITICAL_SECTION too small");
static_assert(alignof(std::recursive_mutex) <= 16, "CRITICAL_SECTION misaligned");

static std::recursive_mutex* section_mutex(LPCRITICAL_SECTION section) {
    return std::launder(reinterpret_cast<std::recursive_mutex*>(section->opaque));
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    new (section->opaque) std::recursive_mutex();
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    section_mutex(section)->lock();
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    section_mutex(section)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    section_mutex(section)->~recursive_mutex();
}

static void signal_object(kernel_object* object) {
    {
        std::lock_guard<std::mutex> hold(object->mutex);
        object->signalled = true;
    }
    object->changed.notify_all();
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                           LPVOID param, DWORD flags, LPDWORD id) {
    if (security || stack_size || flags || !start) return nullptr;
    handle_record* record = nullptr;
    try {
        record = new handle_record{std::make_shared<kernel_object>()};
        std::shared_ptr<kernel_object> object = record->object;
        object->thread = std::thread([object, start, param] {
            // A name for ps, top and gdb (at most 15 characters).
            pthread_setname_np(pthread_self(), "orvex-worker");
            core_mark_worker_thread();
            start(param);
            signal_object(object.get());
        });
    } catch (...) {  // no memory, or no thread to be had
        delete record;
        return nullptr;
    }
    if (id) *id = 0;
    return record;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    if (security || name) return nullptr;
    handle_record* record = new (std::nothrow) handle_record;
    if (!record) return nullptr;
    try {
        record->object = std::make_shared<kernel_object>();
    } catch (const std::bad_alloc&) {
        delete record;
        return nullptr;
    }
    record->object->auto_reset = !manual_reset;
    record->object->signalled = initial_state != FALSE;
    return record;
}

BOOL WINAPI SetEvent(HANDLE event) {
    kernel_object* object = object_of(event);
    if (!object) return FALSE;
    signal_object(object);
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    kernel_object* object = object_of(handle);
    if (!object) return WAIT_FAILED;
    std::unique_lock<std::mutex> hold(object->mutex);
    auto ready = [object] { return object->signalled; };
    if (milliseconds == INFINITE)
        object->changed.wait(hold, ready);
    else if (!object->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), ready))
        return WAIT_TIMEOUT;
    if (object->auto_reset) object->signalled = false;
    return WAIT_OBJECT_0;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    handle_record* record = static_cast<handle_record*>(handle);
    if (!record) return FALSE;
    kernel_object* object = record->object.get();
    if (object->thread.joinable()) {
        bool ended;
        {
            std::lock_guard<std::mutex> hold(object->mutex);
            ended = object->signalled;
        }
        if (ended)
            object->thread.join();
        else
            object->thread.detach();
    }
    delete record;
    return TRUE;
}
