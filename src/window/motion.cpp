// Inertia and autorotation (window/motion.h): the grab's recent views, the closed forms of both
// motions on a millisecond clock of their own, and the one timer that drives them.
#include "window/motion.h"

#include <cmath>
#include <cstdint>

#include "state/viewer_state.h"

// Windows numbers the keyboard's messages from WM_KEYDOWN to 0x0109 and the mouse's from WM_MOUSEMOVE
// to 0x020E (the horizontal wheel): keys, every button, both wheels.
static const UINT LAST_KEY_MESSAGE = 0x0109;
static const UINT LAST_MOUSE_MESSAGE = 0x020E;
// The buttons of a mouse message's key state: MK_LBUTTON, MK_RBUTTON, MK_MBUTTON, MK_XBUTTON1 and 2.
static const WPARAM BUTTONS_HELD = 0x0073;

// Grab views kept: more than the distinct milliseconds of one window, so that the view that stood at
// its start is always among them.
#define GRAB_VIEWS 64

namespace {

struct grab_view {
    int64_t time;  // milliseconds on the motion clock
    double yaw;
    double pitch;
};

struct motion_record {
    // GetTickCount widened to 64 bits: it wraps after 49.7 days, the sum of its steps does not.
    bool clock_started;
    DWORD last_count;
    int64_t now;
    UINT timer_period;  // what MOTION_TIMER is set to; 0 when it is not
    // The grab's views, oldest first from views[(next - count) mod GRAB_VIEWS].
    grab_view views[GRAB_VIEWS];
    int view_count;
    int view_next;
    int64_t grab_start;
    // Inertia: since coast_start at velocity (degrees a second), for coast_length seconds; coasted is
    // what it has moved the view so far.
    bool coasting;
    int64_t coast_start;
    double velocity[2];
    double coast_length;
    double coasted[2];
    // Autorotation: armed while -r is on, turning from rotation_start; rotated is what it has turned.
    bool rotation_armed;
    int64_t rotation_start;
    double rotated;
};

motion_record motion;

}  // namespace

static int64_t clock_now() {
    const DWORD count = GetTickCount();
    if (!motion.clock_started) {
        motion.clock_started = true;
        motion.last_count = count;
    }
    motion.now += (DWORD)(count - motion.last_count);  // the step, modulo 2^32
    motion.last_count = count;
    return motion.now;
}

// Sets MOTION_TIMER to period milliseconds (0: kills it). A timer already at that period is left to
// run on, unless restart: a new wait starts from now.
static void set_timer(UINT period, bool restart) {
    if (period == motion.timer_period && !restart) return;
    const HWND window = viewer_state.main_window;
    if (period == 0) {
        KillTimer(window, MOTION_TIMER);
        motion.timer_period = 0;
        return;
    }
    motion.timer_period = SetTimer(window, MOTION_TIMER, period, nullptr) != 0 ? period : 0;
}

// The timer for what moves or waits at now.
static void schedule(int64_t now) {
    const bool rotating = motion.rotation_armed && now >= motion.rotation_start;
    if (motion.coasting || rotating)
        set_timer(MOTION_TICK_MS, false);
    else if (motion.rotation_armed)
        set_timer((UINT)(motion.rotation_start - now), true);
    else
        set_timer(0, false);
}

// Autorotation's wait starts at now, when -r is on.
static void arm_rotation(int64_t now) {
    motion.rotation_armed = viewer_state.autorotation_speed != 0;
    motion.rotation_start = now + AUTOROTATION_DELAY_MS;
    motion.rotated = 0;
}

void motion_start() {
    KillTimer(viewer_state.main_window, MOTION_TIMER);
    motion = motion_record{};
    const int64_t now = clock_now();
    arm_rotation(now);
    schedule(now);
}

bool is_motion_input(UINT message, WPARAM wparam) {
    if (message >= WM_KEYDOWN && message <= LAST_KEY_MESSAGE) return true;
    if (message == WM_MOUSEMOVE) return (wparam & BUTTONS_HELD) != 0;
    return message > WM_MOUSEMOVE && message <= LAST_MOUSE_MESSAGE;
}

void motion_input() {
    const int64_t now = clock_now();
    motion.coasting = false;
    arm_rotation(now);
    schedule(now);
}

// Keeps the view of now; views of the same millisecond replace each other.
static void keep_view(int64_t now) {
    const int last = (motion.view_next + GRAB_VIEWS - 1) % GRAB_VIEWS;
    if (motion.view_count == 0 || motion.views[last].time != now) {
        motion.view_next = (motion.view_next + 1) % GRAB_VIEWS;
        if (motion.view_count < GRAB_VIEWS) motion.view_count++;
    }
    motion.views[(motion.view_next + GRAB_VIEWS - 1) % GRAB_VIEWS] = {now, viewer_state.yaw, viewer_state.pitch};
}

void motion_grab_begin() {
    const int64_t now = clock_now();
    motion.view_count = 0;
    motion.grab_start = now;
    keep_view(now);
}

void motion_grab_move() {
    if (motion.view_count > 0) keep_view(clock_now());
}

// The newest view kept that stood at time (at or before it); the oldest when none did.
static const grab_view& view_at(int64_t time) {
    const grab_view* found = nullptr;
    for (int i = 0; i < motion.view_count; i++) {
        const grab_view& view = motion.views[(motion.view_next + GRAB_VIEWS - 1 - i) % GRAB_VIEWS];
        found = &view;
        if (view.time <= time) break;
    }
    return *found;
}

// The view's velocity over the window before now, in degrees a second; false when no grab was kept or
// it began this very millisecond.
static bool release_velocity(int64_t now, double velocity[2]) {
    const int64_t span = now - motion.grab_start < INERTIA_WINDOW_MS ? now - motion.grab_start : INERTIA_WINDOW_MS;
    if (motion.view_count == 0 || span <= 0) return false;
    const grab_view& last = view_at(now);
    const grab_view& first = view_at(now - span);
    velocity[0] = (last.yaw - first.yaw) / (span / 1000.0);
    velocity[1] = (last.pitch - first.pitch) / (span / 1000.0);
    return true;
}

void motion_grab_end() {
    const int64_t now = clock_now();
    double velocity[2];
    const bool measured = viewer_state.inertia && release_velocity(now, velocity);
    motion.view_count = 0;
    if (!measured) return;
    const double speed = std::hypot(velocity[0], velocity[1]);
    if (!(speed > INERTIA_STOP)) return;  // resting, or too slow to coast
    motion.coasting = true;
    motion.coast_start = now;
    motion.velocity[0] = velocity[0];
    motion.velocity[1] = velocity[1];
    // The time at which the speed |v0| exp(-t / decay) reaches the stop speed.
    motion.coast_length = INERTIA_DECAY * std::log(speed / INERTIA_STOP);
    motion.coasted[0] = motion.coasted[1] = 0;
    schedule(now);
}

int motion_tick() {
    const int64_t now = clock_now();
    double step[2] = {0, 0};
    if (motion.coasting) {
        double t = (now - motion.coast_start) / 1000.0;
        if (t >= motion.coast_length) {
            t = motion.coast_length;
            motion.coasting = false;
        }
        // The integral of v0 exp(-s / decay) from 0 to t.
        const double moved = INERTIA_DECAY * -std::expm1(-t / INERTIA_DECAY);
        for (int axis = 0; axis < 2; axis++) {
            const double at = motion.velocity[axis] * moved;
            step[axis] += at - motion.coasted[axis];
            motion.coasted[axis] = at;
        }
    }
    if (motion.rotation_armed && now > motion.rotation_start) {
        const double at = viewer_state.autorotation_speed * ((now - motion.rotation_start) / 1000.0);
        step[0] += at - motion.rotated;
        motion.rotated = at;
    }
    schedule(now);
    if (step[0] == 0 && step[1] == 0) return 0;
    viewer_state.yaw = viewer_state.yaw + step[0];
    viewer_state.pitch = viewer_state.pitch + step[1];
    return 1;
}
