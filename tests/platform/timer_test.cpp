// Timers of the Win32 layer on the headless backend's clock: WM_TIMER generated when a timer is due
// and nothing else waits, in due order, once however late; restarts, kills, filters, a destroyed
// window's timers; and WaitMessage sleeping only until the next due timer.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/recorder.h"

namespace {

void validate(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
}

// (message, wParam) of everything PeekMessageA hands out until the queue is empty; a paint is
// validated as a window procedure would.
std::vector<std::pair<UINT, WPARAM>> take_all() {
    std::vector<std::pair<UINT, WPARAM>> taken;
    MSG msg;
    while (taken.size() < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_PAINT) validate(msg.hwnd);
        taken.emplace_back(msg.message, msg.wParam);
    }
    return taken;
}

// The ids of the WM_TIMER messages taken at time ms.
std::vector<WPARAM> timers_at(uint64_t ms) {
    headless_set_clock(ms);
    std::vector<WPARAM> ids;
    for (const auto& [message, wparam] : take_all())
        if (message == WM_TIMER) ids.push_back(wparam);
    return ids;
}

struct timer_test : platform_test {
    HWND window = nullptr;
    void SetUp() override {
        platform_test::SetUp();
        headless_set_clock(1000);
        window = create_window("test", 100, 100);
        ASSERT_NE(window, nullptr);
        take_all();  // the first paint
    }
};

using ids = std::vector<WPARAM>;

TEST_F(timer_test, due_timers_come_in_due_order_once_per_period) {
    EXPECT_EQ(SetTimer(window, 7, 30, nullptr), 7u);
    EXPECT_EQ(SetTimer(window, 5, 10, nullptr), 5u);
    EXPECT_EQ(SetTimer(window, 6, 20, nullptr), 6u);
    // At each time, the timers due then, the one due earliest first.
    const std::pair<uint64_t, ids> steps[] = {
        {1009, {}},
        {1010, {5}},
        {1010, {}},         // taken: not due again before its next period
        {1035, {5, 6, 7}},  // due since 1020 (5 missed 1030 too), 1020, 1030: one message each
        {1039, {}},
        {1040, {5, 6}},     // each keeps the rhythm it was set with
        {1060, {5, 7, 6}},  // due since 1050, 1060 and 1060: 7 was set before 6
    };
    for (const auto& [ms, expected] : steps) EXPECT_EQ(timers_at(ms), expected) << "at " << ms;
}

TEST_F(timer_test, timer_messages_wait_for_posted_messages_and_paints) {
    SetTimer(window, 1, 10, nullptr);
    headless_set_clock(1010);
    PostMessageA(window, WM_APP, 0, 0);
    PostMessageA(window, WM_APP + 1, 0, 0);
    headless_invalidate(window);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_APP, 0}, {WM_APP + 1, 0}, {WM_PAINT, 0}, {WM_TIMER, 1}};
    EXPECT_EQ(take_all(), expected);
    // A timer message goes to the window's procedure with the id and lParam 0.
    headless_set_clock(1020);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    message_log.clear();
    DispatchMessageA(&msg);
    ASSERT_EQ(message_log.size(), 1u);
    EXPECT_EQ(message_log[0].window, window);
    EXPECT_EQ(message_log[0].message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(message_log[0].wparam, 1u);
    EXPECT_EQ(message_log[0].lparam, 0);
}

TEST_F(timer_test, setting_an_id_again_restarts_it_and_kill_ends_it) {
    SetTimer(window, 1, 50, nullptr);
    SetTimer(window, 2, 50, nullptr);
    headless_set_clock(1040);
    EXPECT_EQ(SetTimer(window, 1, 20, nullptr), 1u);  // from now: due at 1060, then every 20
    EXPECT_TRUE(KillTimer(window, 2));
    EXPECT_FALSE(KillTimer(window, 2));
    EXPECT_FALSE(KillTimer(window, 9));
    EXPECT_EQ(timers_at(1059), ids{});
    EXPECT_EQ(timers_at(1060), ids{1});
    EXPECT_EQ(timers_at(1080), ids{1});
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_EQ(timers_at(5000), ids{});
    // A period below 10 ms is 10 ms; id 0 is a timer of its own.
    EXPECT_EQ(SetTimer(window, 0, 0, nullptr), 1u);
    EXPECT_EQ(timers_at(5009), ids{});
    EXPECT_EQ(timers_at(5010), ids{0});
}

TEST_F(timer_test, filters_hold_timers_back_and_no_remove_leaves_them_due) {
    const HWND other = create_window("test", 50, 50);
    ASSERT_NE(other, nullptr);
    take_all();
    SetTimer(window, 4, 10, nullptr);
    headless_set_clock(1010);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, other, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_COMMAND, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(timers_at(1010), ids{4});
}

TEST_F(timer_test, a_destroyed_windows_timers_go_and_unsupported_timers_are_refused) {
    SetTimer(window, 1, 10, nullptr);
    DestroyWindow(window);
    EXPECT_EQ(timers_at(2000), ids{});
    EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
    EXPECT_FALSE(KillTimer(window, 1));
    const HWND other = create_window("test", 50, 50);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SetTimer(nullptr, 1, 10, nullptr), 0u);
    const TIMERPROC procedure = [](HWND, UINT, UINT_PTR, DWORD) {};
    EXPECT_EQ(SetTimer(other, 1, 10, procedure), 0u);
    EXPECT_EQ(timers_at(3000), ids{});
}

TEST_F(timer_test, wait_message_sleeps_only_until_the_next_due_timer) {
    headless_sleep_until(10000);
    // No timer: nothing can come, and the clock does not move.
    EXPECT_FALSE(WaitMessage());
    EXPECT_EQ(headless_clock(), 1000u);
    SetTimer(window, 1, 40, nullptr);
    SetTimer(window, 2, 25, nullptr);
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(headless_clock(), 1025u);
    EXPECT_EQ(take_all(), (std::vector<std::pair<UINT, WPARAM>>{{WM_TIMER, 2}}));
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(headless_clock(), 1040u);
    // A timer already due wakes at once; a queued message does before any timer.
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(headless_clock(), 1040u);
    take_all();
    PostMessageA(window, WM_APP, 0, 0);
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(headless_clock(), 1040u);
    take_all();
    // A timer beyond the limit is not waited for.
    headless_sleep_until(1045);
    EXPECT_FALSE(WaitMessage());
    EXPECT_EQ(headless_clock(), 1045u);
}

TEST_F(timer_test, tick_count_wraps_and_timers_run_on_across_it) {
    headless_set_clock((uint64_t{1} << 32) - 5);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFBu);
    const DWORD start = GetTickCount();
    SetTimer(window, 1, 10, nullptr);
    EXPECT_EQ(timers_at((uint64_t{1} << 32) + 4), ids{});
    EXPECT_EQ(timers_at((uint64_t{1} << 32) + 5), ids{1});
    EXPECT_EQ(GetTickCount(), 5u);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - start), 10u);
}

}  // namespace
