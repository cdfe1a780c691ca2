// The layer's threads, events and critical sections, and PostMessageA from a worker thread: every
// message arrives once, in order, through WaitMessage and PeekMessageA on the window's thread, and a
// message for a window destroyed meanwhile is dropped. Run under ThreadSanitizer too (make test).
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/win32.h"

namespace {

const int POSTS = 5000;

LRESULT CALLBACK quiet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

struct poster {
    HWND window;
    CRITICAL_SECTION* lock;
    int* shared;  // counted under lock by both threads
};

DWORD WINAPI post_all(LPVOID param) {
    poster* p = static_cast<poster*>(param);
    for (int i = 0; i < POSTS; i++) {
        while (!PostMessageA(p->window, WM_APP, (WPARAM)i, 0)) {
        }
        EnterCriticalSection(p->lock);
        EnterCriticalSection(p->lock);  // a critical section is entered again by its holder
        ++*p->shared;
        LeaveCriticalSection(p->lock);
        LeaveCriticalSection(p->lock);
    }
    return 0;
}

TEST(Threads, WorkerPostsArriveOnceAndInOrder) {
    headless_reset();
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = quiet_proc;
    window_class.lpszClassName = "worker";
    ASSERT_NE(RegisterClassA(&window_class), 0);
    HWND window = CreateWindowExA(0, "worker", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);

    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    int shared = 0;
    poster p = {window, &lock, &shared};
    HANDLE thread = CreateThread(nullptr, 0, post_all, &p, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    int next = 0;
    while (next < POSTS) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) continue;  // the headless wait never sleeps
        ASSERT_EQ(msg.message, (UINT)WM_APP);
        ASSERT_EQ(msg.hwnd, window);
        ASSERT_EQ(msg.wParam, (WPARAM)next);
        next++;
        EnterCriticalSection(&lock);
        ++shared;
        LeaveCriticalSection(&lock);
    }
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), (DWORD)WAIT_OBJECT_0);  // an ended thread stays signalled
    EXPECT_TRUE(CloseHandle(thread));
    EnterCriticalSection(&lock);
    EXPECT_EQ(shared, 2 * POSTS);
    LeaveCriticalSection(&lock);
    DeleteCriticalSection(&lock);

    // Posted, then the window goes: the message is dropped, not delivered to a stale handle.
    poster late = {window, &lock, &shared};
    InitializeCriticalSection(&lock);
    struct one {
        static DWORD WINAPI post(LPVOID param) {
            PostMessageA(static_cast<poster*>(param)->window, WM_APP + 7, 0, 0);
            return 0;
        }
    };
    thread = CreateThread(nullptr, 0, one::post, &late, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    DeleteCriticalSection(&lock);
    DestroyWindow(window);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) EXPECT_NE(msg.message, (UINT)(WM_APP + 7));
}

TEST(Threads, EventsResetAutomaticallyOrByHand) {
    HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 1), (DWORD)WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(automatic));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), (DWORD)WAIT_TIMEOUT);  // the wait reset it
    EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);  // stays set
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(automatic));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

}  // namespace
