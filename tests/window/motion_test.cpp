// Inertia and autorotation through the main loop on the headless clock: the view after t seconds
// against the rules of window/motion.h, at a steady tick and with ticks that come late, stopped by
// input and started again after it, and nothing at all without -i and -r.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window/motion.h"
#include "window/window_fixture.h"
#include "window/window_proc.h"

namespace {

struct view {
    double yaw;
    double pitch;
};

struct motion_test : window_test {
    uint64_t t0 = 0;  // the clock at motion_start; the times below count from it

    void open(double speed, bool inertia, uint64_t clock = 100000) {
        headless_set_clock(clock);
        viewer_state.autorotation_speed = speed;
        viewer_state.inertia = inertia;
        open_window(32, 64, 48);
        t0 = clock;
        motion_start();
    }

    void at(uint64_t ms) { headless_set_clock(t0 + ms); }

    // Runs the main loop until the clock reads ms, sleeping for its timers. Each of delays (in turn)
    // is time lost before a wait, as on a machine too busy for the timer's rhythm. A last tick at
    // exactly ms then shows the view of that moment.
    void run_until(uint64_t ms, const std::vector<uint64_t>& delays = {}) {
        const uint64_t end = t0 + ms;
        size_t next = 0;
        headless_set_idle([&] {
            if (delays.empty()) return;
            const uint64_t later = headless_clock() + delays[next++ % delays.size()];
            headless_set_clock(later < end ? later : end);
        });
        headless_sleep_until(end);
        pump();
        headless_set_idle(nullptr);
        headless_sleep_until(0);
        at(ms);
        PostMessageA(window(), WM_TIMER, MOTION_TIMER, 0);
        pump();
    }

    // Whether a timer is still set: a loop with nothing else to do then sleeps.
    bool timer_set() {
        const uint64_t before = headless_clock();
        headless_sleep_until(before + AUTOROTATION_DELAY_MS + 1);
        pump();
        headless_sleep_until(0);
        const bool slept = headless_clock() != before;
        headless_set_clock(before);
        return slept;
    }

    void mouse(UINT message, int x, int y, WPARAM keys) {
        ASSERT_TRUE(headless_mouse_keys(window(), message, x, y, keys));
        pump();
    }

    // A middle-button grab from (16, 12): a move of (2, 1) pixels every 5 ms up to last_move, let go
    // rest ms later. Answers the view after the press and after each move, by time.
    std::map<uint64_t, view> grab(uint64_t start, uint64_t last_move, uint64_t rest) {
        std::map<uint64_t, view> views;
        at(start);
        mouse(WM_MBUTTONDOWN, 16, 12, MK_MBUTTON);
        views[start] = {viewer_state.yaw, viewer_state.pitch};
        for (uint64_t t = 5; t <= last_move; t += 5) {
            at(start + t);
            mouse(WM_MOUSEMOVE, 16 + (int)(2 * t / 5), 12 + (int)(t / 5), MK_MBUTTON);
            views[start + t] = {viewer_state.yaw, viewer_state.pitch};
        }
        at(start + last_move + rest);
        mouse(WM_MBUTTONUP, 16 + (int)(2 * last_move / 5), 12 + (int)(last_move / 5), 0);
        return views;
    }
};

// The inputs that stop the view's motion, and the one move that is none.
struct input_case {
    std::string name;
    std::function<void(HWND)> send;
    bool is_input;
};

const std::vector<input_case>& inputs() {
    static const std::vector<input_case> cases = {
        {"Right key", [](HWND w) { headless_key(w, VK_RIGHT, false, false, false); }, true},
        {"Shift alone", [](HWND w) { headless_key(w, VK_SHIFT, false, true, false); }, true},
        {"left button", [](HWND w) { headless_mouse(w, WM_LBUTTONDOWN, 30, 20, true); }, true},
        {"left drag", [](HWND w) { headless_mouse(w, WM_MOUSEMOVE, 33, 20, true); }, true},
        {"wheel", [](HWND w) { headless_wheel(w, WHEEL_DELTA, 30, 20, 0); }, true},
        {"middle click",
         [](HWND w) {
             headless_mouse_keys(w, WM_MBUTTONDOWN, 30, 20, MK_MBUTTON);
             headless_mouse_keys(w, WM_MBUTTONUP, 30, 20, 0);
         },
         true},
        {"pointer move", [](HWND w) { headless_mouse(w, WM_MOUSEMOVE, 40, 30, false); }, false},
    };
    return cases;
}

TEST_F(motion_test, autorotation_turns_yaw_at_its_speed_from_its_start_at_any_tick_rate) {
    struct rotation_case {
        double speed;
        uint64_t clock;  // at the start
        uint64_t until;
        std::vector<uint64_t> delays;
    };
    const rotation_case cases[] = {
        {10, 100000, 1499, {}},  // still waiting
        {10, 100000, 3500, {}},
        {10, 100000, 3500, {7, 45, 120, 3, 300, 16}},
        {-12, 100000, 4250, {1, 2, 33}},
        {0.25, 100000, 61500, {}},
        // Across the wrap of GetTickCount.
        {360, (uint64_t{1} << 32) - 2000, 3500, {}},
    };
    for (const rotation_case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " until " + std::to_string(c.until) + " ms, " +
                     std::to_string(c.delays.size()) + " delays");
        reset_window_state();
        open(c.speed, false, c.clock);
        const size_t frames = headless_frames().size();
        run_until(c.until, c.delays);
        const double seconds = c.until > 1500 ? (c.until - 1500) / 1000.0 : 0.0;
        EXPECT_NEAR(viewer_state.yaw, c.speed * seconds, 1e-9);
        EXPECT_EQ(viewer_state.pitch, 0.0);
        // Each moved view is drawn.
        if (seconds > 0) {
            EXPECT_GT(headless_frames().size(), frames + 1);
        }
        EXPECT_TRUE(timer_set());
    }
}

TEST_F(motion_test, input_stops_autorotation_and_it_starts_again_after_the_delay) {
    for (const input_case& input : inputs()) {
        SCOPED_TRACE(input.name);
        reset_window_state();
        open(10, false);
        run_until(2500);
        ASSERT_NEAR(viewer_state.yaw, 10.0, 1e-9);
        input.send(window());
        pump();
        // The input's own change of the view (a key's turn, a drag's) stays; the rotation adds to it,
        // 1.5 s after the input, or on at once after a move that is no input.
        const double after_input = viewer_state.yaw;
        run_until(2500 + 1499);
        EXPECT_NEAR(viewer_state.yaw, after_input + (input.is_input ? 0.0 : 14.99), 1e-9);
        run_until(2500 + 2750);
        EXPECT_NEAR(viewer_state.yaw, after_input + (input.is_input ? 12.5 : 27.5), 1e-9);
    }
}

TEST_F(motion_test, a_released_grab_coasts_on_at_its_last_velocity_and_decays) {
    struct release_case {
        uint64_t last_move;
        uint64_t rest;    // from the last move to the release
        uint64_t from;    // the time of the view the velocity is measured from, over span
        uint64_t span;    // 0: no velocity
        std::vector<uint64_t> delays;
    };
    const release_case cases[] = {
        {60, 0, 10, 50, {}},
        {60, 0, 10, 50, {70, 5, 210, 9}},
        {60, 30, 40, 50, {}},   // the last 50 ms hold 20 ms of rest
        {60, 49, 55, 50, {}},
        {60, 50, 60, 0, {}},    // rested 50 ms: it stays
        {20, 0, 0, 20, {}},     // a grab shorter than the window: over the whole grab
        {20, 10, 0, 30, {}},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE("last move " + std::to_string(c.last_move) + " ms, rest " + std::to_string(c.rest) + " ms");
        reset_window_state();
        open(0, true);
        std::map<uint64_t, view> views = grab(0, c.last_move, c.rest);
        const uint64_t release = c.last_move + c.rest;
        const view released = views[c.last_move];
        ASSERT_EQ(viewer_state.yaw, released.yaw);
        if (c.span == 0) {
            run_until(release + 1000);
            EXPECT_EQ(viewer_state.yaw, released.yaw);
            EXPECT_EQ(viewer_state.pitch, released.pitch);
            EXPECT_FALSE(timer_set());
            continue;
        }
        const view& first = views.at(c.from);
        const double vy = (released.yaw - first.yaw) / (c.span / 1000.0);
        const double vp = (released.pitch - first.pitch) / (c.span / 1000.0);
        ASSERT_GT(std::hypot(vy, vp), 10.0) << "the grab moves the view";
        ASSERT_NE(vp, 0.0) << "the grab moves the pitch too";
        for (const uint64_t t : {100, 250, 700}) {
            run_until(release + t, c.delays);
            const double moved = 0.3 * (1 - exp(-(t / 1000.0) / 0.3));
            EXPECT_NEAR(viewer_state.yaw, released.yaw + vy * moved, 1e-9) << t << " ms after the release";
            EXPECT_NEAR(viewer_state.pitch, released.pitch + vp * moved, 1e-9) << t << " ms after the release";
        }
        // It stops where its speed falls to 0.5 degrees a second: there exp(-t / 0.3) = 0.5 / |v0|.
        const double speed = std::hypot(vy, vp);
        const double stop_ms = 300 * std::log(speed / 0.5);
        run_until(release + (uint64_t)stop_ms + 2000);
        const double moved = 0.3 * (1 - 0.5 / speed);
        EXPECT_NEAR(viewer_state.yaw, released.yaw + vy * moved, 1e-9);
        EXPECT_NEAR(viewer_state.pitch, released.pitch + vp * moved, 1e-9);
        EXPECT_FALSE(timer_set());
    }
}

TEST_F(motion_test, input_stops_inertia) {
    for (const input_case& input : inputs()) {
        SCOPED_TRACE(input.name);
        reset_window_state();
        open(0, true);
        grab(0, 60, 0);
        run_until(160);
        const double coasting = viewer_state.yaw;
        run_until(200);
        ASSERT_NE(viewer_state.yaw, coasting) << "it coasts";
        input.send(window());
        pump();
        const double after_input = viewer_state.yaw;
        run_until(1200);
        if (input.is_input) {
            EXPECT_EQ(viewer_state.yaw, after_input);
            EXPECT_FALSE(timer_set());
        } else {
            EXPECT_NE(viewer_state.yaw, after_input);
        }
    }
}

// Inertia and autorotation together: the coasting and the turn add up, each by its own rule.
TEST_F(motion_test, autorotation_adds_to_a_coast_still_running) {
    open(20, true);
    grab(0, 60, 0);
    const double released = viewer_state.yaw;
    run_until(60 + 1000);
    const double coasted = viewer_state.yaw - released;
    ASSERT_GT(std::fabs(coasted), 1.0);
    // The release was the last input: the turn starts 1.5 s after it, while the coast goes on.
    run_until(60 + 1800);
    const double vy = coasted / (0.3 * (1 - exp(-1.0 / 0.3)));
    EXPECT_NEAR(viewer_state.yaw, released + vy * 0.3 * (1 - exp(-1.8 / 0.3)) + 20 * 0.3, 1e-9);
}

TEST_F(motion_test, nothing_moves_and_no_timer_runs_without_the_options) {
    open(0, false);
    EXPECT_FALSE(timer_set());
    grab(0, 60, 0);
    const view released = {viewer_state.yaw, viewer_state.pitch};
    EXPECT_FALSE(timer_set());
    run_until(5000);
    EXPECT_EQ(viewer_state.yaw, released.yaw);
    EXPECT_EQ(viewer_state.pitch, released.pitch);
    for (const input_case& input : inputs()) input.send(window());
    pump();
    EXPECT_FALSE(timer_set());
}

}  // namespace
