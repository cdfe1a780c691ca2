// The SDL backend's timers, on SDL's dummy video driver: WaitMessage wakes for a due timer, not only
// at the backend's occasional look for a deferred signal (every 100 ms), and never before it is due.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32.h"

namespace {

// Waits and takes messages until one WM_TIMER has come; paints are validated on the way, the rest
// left alone.
void wait_for_timer() {
    for (;;) {
        ASSERT_TRUE(WaitMessage());
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER) return;
            if (msg.message != WM_PAINT) continue;
            PAINTSTRUCT paint;
            BeginPaint(msg.hwnd, &paint);
            EndPaint(msg.hwnd, &paint);
        }
    }
}

TEST(sdl_timer, wait_message_wakes_when_a_timer_is_due) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    WNDCLASSA window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.lpszClassName = "sdl timer";
    ASSERT_NE(RegisterClassA(&window_class), 0);
    const HWND window = CreateWindowExA(0, "sdl timer", "sdl timer test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                        120, 90, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    // Ten periods of 10 ms: about 100 ms when each wait ends at its timer, a second or more when the
    // waits ended only at the signal look. The bound leaves room for a busy machine.
    const DWORD start = GetTickCount();
    ASSERT_EQ(SetTimer(window, 3, 10, nullptr), 3u);
    for (int tick = 1; tick <= 10; tick++) {
        wait_for_timer();
        EXPECT_GE(static_cast<DWORD>(GetTickCount() - start), static_cast<DWORD>(10 * tick)) << "tick " << tick;
    }
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - start), 700u);
    EXPECT_TRUE(KillTimer(window, 3));
    EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
