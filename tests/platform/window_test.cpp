// Windows, classes, the message queue, painting and device contexts of the Win32 layer, through the
// headless backend.
#include <gtest/gtest.h>

#include "platform/recorder.h"

namespace {

// The handle and client rectangle as the procedure could see them during WM_SIZE of the creation.
HWND handle_seen_in_size = nullptr;
// Written by the probe procedure below and not cleared by the fixture, so it means something only
// after a window of the probe class was created.
RECT client_seen_in_size = {};

// Asks for the client rectangle from inside WM_SIZE, then forwards to recording_proc so that the
// message log is filled as for the other classes.
LRESULT CALLBACK size_probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SIZE) {
        handle_seen_in_size = window;
        GetClientRect(window, &client_seen_in_size);
    }
    return recording_proc(window, message, wparam, lparam);
}

// Validates the update region the way a window procedure does.
void validate(HWND window) {
    // Until this pair has run, PeekMessageA keeps answering WM_PAINT whenever nothing else is
    // queued, so tests that expect an empty queue call this first.
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
}

using window_test = platform_test;

TEST_F(window_test, creation_sends_create_then_size_before_returning) {
    // Set before the window is made, because the client size sent at creation depends on it: 800 -
    // 16 = 784 and 600 - 39 = 561.
    headless_set_decorations(16, 39);
    ASSERT_NE(register_class("probe", size_probe_proc), 0);
    const HWND window = create_window("probe", 800, 600);
    ASSERT_NE(window, nullptr);

    // Both messages are logged before anything is peeked, so creation sent them directly to the
    // procedure rather than through the queue.
    ASSERT_EQ(message_log.size(), 2u);
    EXPECT_EQ(message_log[0].message, static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(message_log[1].message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(message_log[1].wparam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(message_log[1].lparam), 784);
    EXPECT_EQ(HIWORD(message_log[1].lparam), 561);
    EXPECT_EQ(message_log[1].window, window);
    // The client rectangle is already right while the size message is delivered.
    EXPECT_EQ(handle_seen_in_size, window);
    EXPECT_EQ(client_seen_in_size.right, 784);
    EXPECT_EQ(client_seen_in_size.bottom, 561);
    // Nothing of the creation is left in the queue apart from the pending paint.
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
}

TEST_F(window_test, creation_refuses_unknown_and_duplicate_classes) {
    EXPECT_EQ(create_window("nosuch", 100, 100), nullptr);
    // The fixture has already registered "test", and this name differs from it only in case.
    EXPECT_EQ(register_class("TEST"), 0);  // class names ignore case
    EXPECT_NE(create_window("Test", 100, 100), nullptr);
    // WM_CREATE and WM_SIZE of the one window that was made; the refused creation reached no
    // procedure.
    EXPECT_EQ(message_log.size(), 2u);
}

TEST_F(window_test, a_procedure_refusing_creation_gets_no_window) {
    // Logs through recording_proc but drops its result, since -1 from WM_CREATE is what refuses
    // the window.
    const WNDPROC refusing = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        recording_proc(window, message, wparam, lparam);
        return message == WM_CREATE ? -1 : 0;
    };
    ASSERT_NE(register_class("refusing", refusing), 0);
    EXPECT_EQ(create_window("refusing", 100, 100), nullptr);
    // After the refusal WM_DESTROY follows and WM_SIZE is left out.
    ASSERT_EQ(message_log.size(), 2u);
    EXPECT_EQ(message_log[0].message, static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(message_log[1].message, static_cast<UINT>(WM_DESTROY));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // no paint for a window that is not
}

TEST_F(window_test, outer_size_is_clamped_and_client_is_outer_minus_decorations) {
    struct size_case {
        int decoration_width, decoration_height;
        int screen_width, screen_height;
        int width, height;              // requested outer size
        int outer_width, outer_height;  // after clamping
        int client_width, client_height;
    };
    // The outer size is raised to the decorations plus one client pixel, then cut to the screen. A
    // request of 0 x -50 with 16 x 39 decorations becomes 17 x 40, leaving a 1 x 1 client. On a 10
    // x 20 screen the screen limit wins, and the client, which would be 10 - 16 = -6 wide, is held
    // at 0. The most negative int is written as a subtraction because 2147483648 does not fit an
    // int.
    const size_case cases[] = {
        {0, 0, 4096, 4096, 640, 480, 640, 480, 640, 480},
        {16, 39, 4096, 4096, 800, 600, 800, 600, 784, 561},
        {16, 39, 1024, 768, 2000, 900, 1024, 768, 1008, 729},   // larger than the screen
        {16, 39, 4096, 4096, 0, -50, 17, 40, 1, 1},              // too small: one client pixel is left
        {16, 39, 4096, 4096, 10, 20, 17, 40, 1, 1},              // smaller than the decorations
        {0, 0, 4096, 4096, -2147483647 - 1, 1, 1, 1, 1, 1},      // most negative request
        {16, 39, 10, 20, 800, 600, 10, 20, 0, 0},                // screen smaller than decorations
    };
    for (const size_case& c : cases) {
        // The reset also forgets the class from SetUp, so it is registered again for each case.
        // Decorations and screen size come after the reset, which would undo them, and before the
        // window that uses them.
        headless_reset();
        ASSERT_NE(register_class("test"), 0);
        headless_set_decorations(c.decoration_width, c.decoration_height);
        headless_set_screen(c.screen_width, c.screen_height);
        const HWND window = create_window("test", c.width, c.height);
        ASSERT_NE(window, nullptr);
        // Started at -1, a value no case expects, so a call that left its outputs untouched would
        // be noticed.
        int outer_width = -1, outer_height = -1;
        headless_outer_size(window, &outer_width, &outer_height);
        RECT client = {-1, -1, -1, -1};
        ASSERT_TRUE(GetClientRect(window, &client));
        SCOPED_TRACE(testing::Message() << "request " << c.width << " x " << c.height);
        EXPECT_EQ(outer_width, c.outer_width);
        EXPECT_EQ(outer_height, c.outer_height);
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.top, 0);
        EXPECT_EQ(client.right, c.client_width);
        EXPECT_EQ(client.bottom, c.client_height);
    }
}

TEST_F(window_test, the_screen_context_is_counted_back_by_release) {
    const HWND window = create_window("test", 100, 100);
    // Each GetDC(nullptr) adds one to the count, even if the handle is not kept. One handle can
    // therefore be released twice below.
    const HDC screen = GetDC(nullptr);
    GetDC(nullptr);
    EXPECT_EQ(headless_screen_dcs(), 2);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(headless_screen_dcs(), 0);
    // With nothing outstanding the release reports 0 and the count stays at 0 instead of going
    // negative.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "released once too often";
    EXPECT_EQ(headless_screen_dcs(), 0);
    // A window's own context is not counted; releasing it is harmless and it stays valid.
    const HDC own = GetDC(window);
    EXPECT_EQ(ReleaseDC(window, own), 1);
    EXPECT_EQ(GetDC(window), own);
    // A screen context released against a window does not belong to it, so the call fails and the
    // count is unchanged.
    EXPECT_EQ(ReleaseDC(window, screen), 0);
    EXPECT_EQ(headless_screen_dcs(), 0);
}

// At most 10000 posted messages wait, as on Windows; the queue keeps its order through its reuse of
// room as messages are taken from the front and the middle.
TEST_F(window_test, a_full_queue_refuses_posts_and_keeps_its_order) {
    const HWND window = create_window("test", 100, 100);
    // Without this the last peek of the test would find WM_PAINT rather than an empty queue.
    validate(window);
    // The wparam serves as a sequence number, so the checks below can tell exactly which message
    // came out.
    for (WPARAM i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageA(window, WM_KEYUP, i, 0)) << i;
    EXPECT_FALSE(PostMessageA(window, WM_KEYUP, 10000, 0));
    // Synthesized keys obey the same limit as posted messages.
    EXPECT_FALSE(headless_key(window, VK_LEFT, false, false, false));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    // Taking message 0 left room for exactly one more, so this post succeeds and the next is
    // refused. It has a message type of its own so that it can be picked out by range.
    EXPECT_TRUE(PostMessageA(window, WM_MOUSEMOVE, 10000, 0));
    EXPECT_FALSE(PostMessageA(window, WM_KEYUP, 10001, 0));
    // One from the middle, by its range; then the rest in order.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 10000u);
    // Messages 1 to 9999 are left. Taking the mouse message from among them must not have
    // disturbed their order.
    for (WPARAM i = 1; i < 10000; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        ASSERT_EQ(msg.wParam, i);
        // Posted halfway through the drain, number 20000 still has to wait behind 5001 to 9999,
        // and it is taken right after the loop.
        if (i == 5000) {
            // Room taken at the front is used again.
            ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, 20000, 0));
        }
    }
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 20000u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(window_test, queue_is_fifo_and_paint_waits_for_an_empty_queue) {
    const HWND window = create_window("test", 100, 100);
    MSG msg;
    // Before anything is posted, the new window asks for a paint; peeking without removal leaves it.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));

    PostMessageA(window, WM_KEYUP, 1, 0);
    PostMessageA(window, WM_MOUSEMOVE, 2, 0);
    PostMessageA(window, WM_KEYUP, 3, 0);
    // The limit matters: the window is not validated yet, so a drain without it would go on
    // collecting WM_PAINT up to the default of 100.
    const std::vector<MSG> taken = drain_queue(6);
    ASSERT_EQ(taken.size(), 6u);
    const UINT expected_messages[] = {WM_KEYUP, WM_MOUSEMOVE, WM_KEYUP, WM_PAINT, WM_PAINT, WM_PAINT};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(taken[i].message, expected_messages[i]) << i;
        EXPECT_EQ(taken[i].hwnd, window) << i;
        // Only the three posted messages carry a number; the paints after them are not checked for
        // one.
        if (i < 3) {
            EXPECT_EQ(taken[i].wParam, i + 1);
        }
    }
    // WM_PAINT repeats until the window is validated; then the queue is empty.
    validate(window);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // Invalidating again brings the paint request back, so validation is not permanent.
    headless_invalidate(window);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
}

TEST_F(window_test, quit_comes_after_posted_messages_and_before_paint) {
    const HWND window = create_window("test", 100, 100);
    PostMessageA(window, WM_KEYUP, 1, 0);
    // Posted between two ordinary messages on purpose: the quit still comes out behind the second,
    // not in the place where it was requested.
    PostQuitMessage(7);
    PostMessageA(window, WM_KEYUP, 2, 0);
    // Four is two posts, the quit and one paint. The paint would repeat, so the drain has to be
    // bounded.
    const std::vector<MSG> taken = drain_queue(4);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].wParam, 1u);
    EXPECT_EQ(taken[1].wParam, 2u);
    EXPECT_EQ(taken[2].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(taken[2].wParam, 7u);
    EXPECT_EQ(taken[3].message, static_cast<UINT>(WM_PAINT));  // the quit is taken only once
}

TEST_F(window_test, peek_filters_by_window_and_range) {
    const HWND first = create_window("test", 100, 100);
    const HWND second = create_window("test", 100, 100);
    // Both windows are validated so that a pending paint cannot answer a peek that should find
    // nothing.
    validate(first);
    validate(second);
    PostMessageA(first, WM_KEYUP, 1, 0);
    PostMessageA(second, WM_MOUSEMOVE, 2, 0);
    PostQuitMessage(0);
    MSG msg;
    // The other window's message was posted earlier and is skipped over, staying in the queue.
    ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));  // the quit belongs to no window
    // Left in the queue are a key-up and the quit, and neither lies within this range of mouse
    // messages.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_MOUSEMOVE, WM_LBUTTONUP, PM_REMOVE));
    // The upper bound is inclusive: the message found is WM_KEYUP itself.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    // The quit has survived the filtered peeks and is handed out once there is no filter.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(window_test, wait_calls_the_idle_hook_once_and_fails_when_it_queues_nothing) {
    const HWND window = create_window("test", 100, 100);
    MSG msg;
    // An invalid window counts as something to do, without calling the hook.
    int idle_calls = 0;
    headless_set_idle([&] { ++idle_calls; });
    // The window is still unpainted, so there is work already and the hook is left alone.
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(idle_calls, 0);
    validate(window);

    // The hook queues one key the first time, nothing the second.
    idle_calls = 0;
    // The hook stands in for outside input: WaitMessage runs it when nothing is pending and then
    // looks at the queue again.
    headless_set_idle([&] {
        if (++idle_calls == 1) headless_key(window, VK_LEFT, false, false, false);
    });
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(idle_calls, 1);
    EXPECT_TRUE(WaitMessage());  // still queued: no second call
    EXPECT_EQ(idle_calls, 1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    // The key has been taken, so the hook runs a second time. It queues nothing, and the wait
    // fails instead of blocking forever.
    EXPECT_FALSE(WaitMessage());
    EXPECT_EQ(idle_calls, 2);

    // A pending quit is something to wake up for; without a hook an empty queue fails at once.
    headless_set_idle(nullptr);
    // The window was validated and the key removed, so nothing is pending until the quit below.
    EXPECT_FALSE(WaitMessage());
    PostQuitMessage(0);
    EXPECT_TRUE(WaitMessage());
}

TEST_F(window_test, close_destroys_the_window_and_drops_its_messages) {
    const HWND window = create_window("test", 100, 100);
    const HWND other = create_window("test", 100, 100);
    // With both windows validated, the drain at the end can return posted messages and nothing
    // else.
    validate(window);
    validate(other);
    PostMessageA(window, WM_KEYUP, 1, 0);
    PostMessageA(other, WM_KEYUP, 2, 0);
    // Drops the creation messages of both windows, so that the log holds just what closing causes.
    message_log.clear();

    // The recording procedure hands WM_CLOSE to the default processing, which destroys the window.
    // WM_DESTROY is therefore logged before this call returns.
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    ASSERT_EQ(message_log.size(), 2u);
    EXPECT_EQ(message_log[0].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(message_log[1].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(message_log[1].window, window);

    RECT rect;
    // From here on the handle is stale, and each of these calls has to refuse it, including a
    // second destroy.
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(PostMessageA(window, WM_KEYUP, 3, 0));
    const std::vector<MSG> taken = drain_queue();
    // The message posted to the closed window went with it; the other window's message is
    // untouched.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, other);
}

TEST_F(window_test, default_processing_ignores_everything_but_close_and_alt_f4) {
    const HWND window = create_window("test", 100, 100);
    // Each is sent with F4 and the Alt bit (bit 29 of lparam) set, so the message type alone keeps
    // the window from closing.
    const UINT messages[] = {WM_SYSKEYUP, WM_KEYDOWN, WM_ERASEBKGND, WM_PAINT, WM_COMMAND};
    for (UINT message : messages) EXPECT_EQ(DefWindowProcA(window, message, VK_F4, 1 << 29), 0) << message;
    // The right message with the wrong key: F3 with Alt does nothing.
    EXPECT_EQ(DefWindowProcA(window, WM_SYSKEYDOWN, VK_F3, 1 << 29), 0);
    RECT rect;
    EXPECT_TRUE(GetClientRect(window, &rect));

    // Alt+F4 asks the window to close, and closing destroys it.
    message_log.clear();
    EXPECT_EQ(DefWindowProcA(window, WM_SYSKEYDOWN, VK_F4, 1 << 29), 0);
    // The key message itself is missing from the log because DefWindowProcA was called directly.
    // The two entries are what it sent back through the procedure.
    ASSERT_EQ(message_log.size(), 2u);
    EXPECT_EQ(message_log[0].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(message_log[1].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(GetClientRect(window, &rect));
}

TEST_F(window_test, dispatch_calls_the_procedure_synchronously_with_its_result) {
    // Static so that the lambda below can write it without a capture; a lambda with captures would
    // not convert to WNDPROC.
    static int seen = 0;
    const WNDPROC answering = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == WM_COMMAND) {
            seen = static_cast<int>(wparam);
            return 42;
        }
        // Creation messages take this path, so WM_CREATE is not refused and the window comes into
        // being.
        return DefWindowProcA(window, message, wparam, lparam);
    };
    ASSERT_NE(register_class("answering", answering), 0);
    const HWND window = create_window("answering", 100, 100);
    MSG msg = {};
    msg.hwnd = window;
    msg.message = WM_COMMAND;
    msg.wParam = 5;
    // The message is built by hand and never queued. The 42 and the updated value show that the
    // procedure ran inside the call, and SendMessageA below behaves the same way.
    EXPECT_EQ(DispatchMessageA(&msg), 42);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(SendMessageA(window, WM_COMMAND, 6, 0), 42);
    EXPECT_EQ(seen, 6);
}

TEST_F(window_test, resize_sends_size_at_once_and_minimised_is_zero_by_zero) {
    headless_set_decorations(8, 30);
    const HWND window = create_window("test", 400, 300);
    message_log.clear();
    struct resize_case {
        int width, height;
        WPARAM kind;
    };
    // Returning to 500 x 200 after the 0 x 0 step checks that a minimised window is reported as
    // restored again.
    const resize_case cases[] = {{500, 200, SIZE_RESTORED}, {0, 0, SIZE_MINIMIZED}, {500, 200, SIZE_RESTORED}};
    for (const resize_case& c : cases) {
        message_log.clear();
        // Takes the client size, unlike create_window, whose width and height are those of the
        // outer rectangle.
        headless_resize(window, c.width, c.height);
        ASSERT_EQ(message_log.size(), 1u);
        EXPECT_EQ(message_log[0].message, static_cast<UINT>(WM_SIZE));
        EXPECT_EQ(message_log[0].wparam, c.kind);
        EXPECT_EQ(message_log[0].lparam, MAKELPARAM(c.width, c.height));
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        int outer_width, outer_height;
        headless_outer_size(window, &outer_width, &outer_height);
        // Decorations are added on top of the client size, so the minimised case still has an
        // outer size of 8 x 30.
        EXPECT_EQ(outer_width, c.width + 8);
        EXPECT_EQ(outer_height, c.height + 30);
    }
}

// The style is kept as set; SetWindowPos moves and sizes the outer rectangle, takes the frame off a
// window without caption and sizing frame, and sends WM_SIZE before it returns when the client size
// changed (and nothing when nothing changed).
TEST_F(window_test, style_and_placement) {
    headless_set_decorations(8, 30);
    const HWND window = create_window("test", 400, 300);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), (LONG)(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    // An index other than the style gives 0, and so does a null window.
    EXPECT_EQ(GetWindowLongA(window, 0), 0);
    EXPECT_EQ(GetWindowLongA(nullptr, GWL_STYLE), 0);

    // The rows build on each other: each starts from the rectangle the one before it left, so they
    // cannot be reordered. "move only" ignores its 1 x 1 and keeps 500 x 330, giving a right edge
    // of 5 + 500 = 505. "no frame" keeps the outer 308 x 230 and gives all of it to the client,
    // which had been 300 x 200.
    struct placement_case {
        const char* name;
        DWORD style;
        int x, y, width, height;
        UINT flags;
        RECT outer;                       // expected
        int client_width, client_height;  // expected; WM_SIZE when they change
    } cases[] = {
        {"move and size", WS_OVERLAPPEDWINDOW, 10, 20, 500, 330, SWP_NOZORDER, {10, 20, 510, 350}, 492, 300},
        {"move only", WS_OVERLAPPEDWINDOW, 5, 6, 1, 1, SWP_NOSIZE, {5, 6, 505, 336}, 492, 300},
        {"size only", WS_OVERLAPPEDWINDOW, 0, 0, 308, 230, SWP_NOMOVE, {5, 6, 313, 236}, 300, 200},
        {"no frame", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED,
         {5, 6, 313, 236}, 308, 230},
        {"frame again", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 0,
         SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED, {5, 6, 313, 236}, 300, 200},
        {"unchanged", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 5, 6, 308, 230, 0, {5, 6, 313, 236}, 300, 200},
    };
    // The client size right after creation: 400 - 8 and 300 - 30. It is carried from row to row to
    // decide whether WM_SIZE is due.
    int client_width = 392, client_height = 270;
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG previous = GetWindowLongA(window, GWL_STYLE);
        // Setting the style returns the one it replaces.
        EXPECT_EQ(SetWindowLongA(window, GWL_STYLE, (LONG)c.style), previous);
        // Cleared after the style change, so that the log shows what SetWindowPos alone sends.
        message_log.clear();
        ASSERT_TRUE(SetWindowPos(window, HWND_TOP, c.x, c.y, c.width, c.height, c.flags));
        RECT outer, client;
        ASSERT_TRUE(GetWindowRect(window, &outer));
        GetClientRect(window, &client);
        EXPECT_EQ(outer.left, c.outer.left);
        EXPECT_EQ(outer.top, c.outer.top);
        EXPECT_EQ(outer.right, c.outer.right);
        EXPECT_EQ(outer.bottom, c.outer.bottom);
        EXPECT_EQ(client.right, c.client_width);
        EXPECT_EQ(client.bottom, c.client_height);
        // The client size decides, not the outer one. "move only" shifts the window without a
        // message, while "no frame" sends one although the outer rectangle stays put.
        if (c.client_width != client_width || c.client_height != client_height) {
            ASSERT_EQ(message_log.size(), 1u);
            EXPECT_EQ(message_log[0].message, static_cast<UINT>(WM_SIZE));
            EXPECT_EQ(message_log[0].lparam, MAKELPARAM(c.client_width, c.client_height));
        } else {
            EXPECT_TRUE(message_log.empty());
        }
        // The next row compares against what this one left behind.
        client_width = c.client_width;
        client_height = c.client_height;
    }
    EXPECT_FALSE(SetWindowPos(nullptr, nullptr, 0, 0, 10, 10, 0));
    RECT none;
    EXPECT_FALSE(GetWindowRect(nullptr, &none));
}

// One monitor, the screen: its whole rectangle, primary; cbSize must be set.
TEST_F(window_test, monitor_of_a_window) {
    headless_set_screen(1280, 720);
    const HWND window = create_window("test", 400, 300);
    // For an existing window the fallback flag makes no difference. It counts only for a null
    // window, where the primary flag gives the monitor and the null flag gives nothing.
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), monitor);
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), monitor);
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), nullptr);

    MONITORINFO info = {};
    EXPECT_FALSE(GetMonitorInfoA(monitor, &info));  // no cbSize
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(monitor, &info));
    EXPECT_EQ(info.rcMonitor.left, 0);
    EXPECT_EQ(info.rcMonitor.top, 0);
    EXPECT_EQ(info.rcMonitor.right, 1280);
    EXPECT_EQ(info.rcMonitor.bottom, 720);
    EXPECT_EQ(info.dwFlags, (DWORD)MONITORINFOF_PRIMARY);
    EXPECT_FALSE(GetMonitorInfoA(nullptr, &info));
    // A window handle passed off as a monitor is refused, so the call checks which kind of handle
    // it gets.
    EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(window), &info));
}

TEST_F(window_test, device_contexts_and_depth) {
    const HWND window = create_window("test", 100, 100);
    const HWND other = create_window("test", 100, 100);
    // A window keeps one context: repeated GetDC calls and BeginPaint hand out this same handle,
    // while another window and the screen have different ones.
    const HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDC(window), dc);
    EXPECT_NE(GetDC(other), dc);
    EXPECT_NE(GetDC(nullptr), nullptr);
    EXPECT_NE(GetDC(nullptr), dc);
    PAINTSTRUCT paint;
    EXPECT_EQ(BeginPaint(window, &paint), dc);
    EXPECT_EQ(paint.hdc, dc);
    // No decorations are set in this test, so the paint rectangle spans the full requested width.
    EXPECT_EQ(paint.rcPaint.right, 100);
    EXPECT_TRUE(EndPaint(window, &paint));

    EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), BITSPIXEL), 32);
    // The depth is reported as set, 0 included, and a context obtained before the change reports
    // the new value too.
    for (int depth : {15, 16, 24, 0}) {
        headless_set_depth(depth);
        EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), BITSPIXEL), depth);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), depth);
    }
    // An index other than BITSPIXEL gives 0 here.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL + 1), 0);
    EXPECT_EQ(GetDeviceCaps(reinterpret_cast<HDC>(window), BITSPIXEL), 0);  // not a device context
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

TEST_F(window_test, message_boxes_are_recorded_and_answer_ok) {
    // The spelling in these strings is deliberate test data: the records are compared with exactly
    // the same text further down.
    EXPECT_EQ(MessageBoxA(nullptr, "Inicialization Failed", "Error", MB_OK), IDOK);
    const HWND window = create_window("test", 100, 100);
    EXPECT_EQ(MessageBoxA(window, "a\tb\nc", "Parametrs", 0x40), IDOK);
    // A null text is recorded as an empty string and a null caption as "Error", as the last two
    // checks show.
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    const std::vector<headless_box>& boxes = headless_boxes();
    // The records are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, "Inicialization Failed");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes[1].owner, window);
    EXPECT_EQ(boxes[1].text, "a\tb\nc");  // recorded as given, tabs included
    EXPECT_EQ(boxes[1].caption, "Parametrs");
    EXPECT_EQ(boxes[1].style, 0x40u);
    EXPECT_EQ(boxes[2].text, "");
    EXPECT_EQ(boxes[2].caption, "Error");  // the default caption
}

TEST_F(window_test, reset_forgets_windows_classes_messages_and_records) {
    const HWND window = create_window("test", 100, 100);
    // A posted message, a quit and the new window's own paint are all pending when the reset
    // comes.
    PostMessageA(window, WM_KEYUP, 1, 0);
    PostQuitMessage(3);
    MessageBoxA(nullptr, "x", "y", MB_OK);
    headless_set_depth(16);
    headless_reset();
    MSG msg;
    // One empty peek covers all three: a leftover post, quit or paint would have been returned
    // here.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetDC(window), nullptr);
    // The class registered by SetUp is gone too, so creation fails until it is registered again.
    EXPECT_EQ(create_window("test", 100, 100), nullptr);
    EXPECT_TRUE(headless_boxes().empty());
    // The depth of 16 set above has gone back to the default of 32.
    EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), BITSPIXEL), 32);
    // The class can be registered again, and the new window's handle is not the old one.
    ASSERT_NE(register_class("test"), 0);
    // Because the handle differs, code still holding the old one cannot reach the new window by
    // mistake.
    EXPECT_NE(create_window("test", 100, 100), window);
}

}  // namespace
