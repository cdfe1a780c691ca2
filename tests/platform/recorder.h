// Shared by the platform tests: a window class whose procedure logs every message it receives, and a
// fixture that starts each test from a fresh headless layer.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/headless.h"
#include "platform/win32.h"

struct logged_message {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// Everything the recording procedure has received, in order.
inline std::vector<logged_message> message_log;

// Logs the message, then hands it to the default processing.
inline LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    message_log.push_back({window, message, wparam, lparam});
    return DefWindowProcA(window, message, wparam, lparam);
}

inline ATOM register_class(const char* name, WNDPROC procedure = recording_proc) {
    WNDCLASSA window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = procedure;
    window_class.lpszClassName = name;
    return RegisterClassA(&window_class);
}

inline HWND create_window(const char* class_name, int width, int height) {
    return CreateWindowExA(0, class_name, "test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
}

// The messages that PeekMessageA(PM_REMOVE) hands out until it reports an empty queue.
inline std::vector<MSG> drain_queue(int limit = 100) {
    std::vector<MSG> taken;
    MSG msg;
    while (static_cast<int>(taken.size()) < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        taken.push_back(msg);
    return taken;
}

class platform_test : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        message_log.clear();
        ASSERT_NE(register_class("test"), 0);
    }
    void TearDown() override { headless_reset(); }
};
