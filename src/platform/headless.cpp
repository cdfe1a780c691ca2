// The headless backend: no screen. The caller sets the display depth, decorations and screen size,
// queues input and reads back every message box and every presented frame (platform/headless.h).
#include "platform/headless.h"

#include <cstring>

#include "platform/backend.h"

namespace {

struct headless_state {
    int depth = 32;
    int decoration_width = 0;
    int decoration_height = 0;
    int screen_width = 4096;
    int screen_height = 4096;
    std::function<void()> idle;
    std::vector<headless_box> boxes;
    std::vector<headless_frame> frames;
    size_t frame_history = 0;
    uint64_t clock = 0;        // the fake clock of GetTickCount and the timers
    uint64_t sleep_limit = 0;  // how far a wait for a timer may move it
};

headless_state headless;

}  // namespace

// ---- Backend calls ------------------------------------------------------------------------------

int backend_depth(void) {
    return headless.depth;
}

void backend_screen_size(int* width, int* height) {
    *width = headless.screen_width;
    *height = headless.screen_height;
}

void backend_decorations(int* width, int* height) {
    *width = headless.decoration_width;
    *height = headless.decoration_height;
}

bool backend_create_window(HWND, const char*, int, int, int outer_width, int outer_height, int* client_width,
                           int* client_height) {
    *client_width = outer_width - headless.decoration_width;
    *client_height = outer_height - headless.decoration_height;
    return true;
}

// The decorations belong to a window with a caption or a sizing frame; without both the client area
// is the whole window.
bool backend_place_window(HWND, DWORD style, int, int, int outer_width, int outer_height, int* client_width,
                          int* client_height) {
    const bool framed = (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    *client_width = outer_width - (framed ? headless.decoration_width : 0);
    *client_height = outer_height - (framed ? headless.decoration_height : 0);
    return true;
}

// A framed window's client area sits centred across and at the bottom of its decorations: equal
// sides and bottom, the rest above as a caption.
void backend_client_offset(HWND, DWORD style, int* left, int* top) {
    const bool framed = (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    *left = framed ? headless.decoration_width / 2 : 0;
    *top = framed ? headless.decoration_height - headless.decoration_width / 2 : 0;
}

// Nothing moves a window here but SetWindowPos.
void backend_window_origin(HWND, int*, int*) {}

// One monitor: the screen.
int backend_window_monitor(HWND) {
    return 0;
}

bool backend_monitor_rect(int index, RECT* whole, RECT* usable) {
    if (index != 0) return false;
    *whole = RECT{0, 0, headless.screen_width, headless.screen_height};
    *usable = *whole;
    return true;
}

void backend_set_icon(HWND, const RGBQUAD*, const uint8_t*, int) {}

void backend_destroy_window(HWND) {}

// Records the rectangle with its rows packed top to bottom.
void backend_present(HWND window, const dib_copy* copy) {
    headless_frame frame;
    frame.window = window;
    frame.width = copy->width;
    frame.height = copy->height;
    frame.bits_per_pixel = copy->bits_per_pixel;
    const size_t row_bytes = static_cast<size_t>(copy->width) * static_cast<size_t>(copy->bits_per_pixel / 8);
    frame.pixels.resize(row_bytes * static_cast<size_t>(copy->height));
    for (int row = 0; row < copy->height; ++row)
        memcpy(frame.pixels.data() + row_bytes * static_cast<size_t>(row), copy->top_row + copy->pitch * row,
               row_bytes);
    if (headless.frame_history > 0 && headless.frames.size() >= headless.frame_history)
        headless.frames.erase(headless.frames.begin(),
                              headless.frames.end() - static_cast<ptrdiff_t>(headless.frame_history - 1));
    headless.frames.push_back(std::move(frame));
}

// Input only comes from the caller, who queues it directly.
void backend_pump(void) {}

// A wait for a timer is a sleep on the fake clock: it moves the clock to the timer, or as far as the
// test allows, where it fails as a wait for nothing does.
bool backend_wait(void) {
    if (headless.idle) headless.idle();
    if (core_pending()) return true;
    const DWORD wait = core_timer_wait();
    if (wait == INFINITE) return false;
    if (headless.clock + wait <= headless.sleep_limit) {
        headless.clock += wait;
        return core_pending();
    }
    if (headless.clock < headless.sleep_limit) headless.clock = headless.sleep_limit;
    return false;
}

uint64_t backend_clock(void) {
    return headless.clock;
}

void backend_wake(void) {}  // backend_wait never sleeps here

void backend_finish(void) {}  // no signal is deferred here

void backend_message_box(HWND owner, const char* text, const char* caption, UINT type) {
    headless.boxes.push_back(headless_box{owner, text, caption, type});
}

// ---- Test controls ------------------------------------------------------------------------------

void headless_reset() {
    core_reset();
    headless = headless_state{};
}

void headless_set_depth(int bits) {
    headless.depth = bits;
}

void headless_set_decorations(int width, int height) {
    headless.decoration_width = width < 0 ? 0 : width;
    headless.decoration_height = height < 0 ? 0 : height;
}

void headless_set_screen(int width, int height) {
    headless.screen_width = width;
    headless.screen_height = height;
}

void headless_set_idle(std::function<void()> idle) {
    headless.idle = std::move(idle);
}

void headless_set_frame_history(size_t count) {
    headless.frame_history = count;
}

void headless_set_clock(uint64_t ms) {
    headless.clock = ms;
}

uint64_t headless_clock() {
    return headless.clock;
}

void headless_sleep_until(uint64_t ms) {
    headless.sleep_limit = ms;
}

bool headless_key(HWND window, int virtual_key, bool ctrl, bool shift, bool alt) {
    const int modifiers = (ctrl ? FCONTROL : 0) | (shift ? FSHIFT : 0) | (alt ? FALT : 0);
    // lParam: repeat count 1, and the context bit (29) while alt is held.
    const LPARAM lparam = 1 | (alt ? (static_cast<LPARAM>(1) << 29) : 0);
    return core_post_key(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(virtual_key), lparam,
                         modifiers);
}

bool headless_mouse(HWND window, UINT message, int x, int y, bool left_held) {
    return headless_mouse_keys(window, message, x, y, left_held ? MK_LBUTTON : 0);
}

bool headless_mouse_keys(HWND window, UINT message, int x, int y, WPARAM keys) {
    return PostMessageA(window, message, keys, MAKELPARAM(x, y)) != FALSE;
}

// The client point goes out in screen coordinates, as the window system sends it: the outer corner
// plus the frame's left and top.
bool headless_wheel(HWND window, int delta, int x, int y, WPARAM keys) {
    RECT outer = {};
    if (!GetWindowRect(window, &outer)) return false;
    int left = 0, top = 0;
    backend_client_offset(window, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), &left, &top);
    const WPARAM wparam = MAKEWPARAM(keys, static_cast<WORD>(static_cast<int16_t>(delta)));
    return PostMessageA(window, WM_MOUSEWHEEL, wparam, MAKELPARAM(outer.left + left + x, outer.top + top + y)) != FALSE;
}

bool headless_drop(HWND window, const std::vector<std::string>& names) {
    const HDROP drop = core_drop_new();
    if (!drop) return false;
    for (const std::string& name : names) core_drop_add(drop, name.c_str());
    return core_drop_post(window, drop);
}

void headless_resize(HWND window, int client_width, int client_height) {
    core_set_client_size(window, client_width, client_height, true, true);
}

void headless_invalidate(HWND window) {
    core_invalidate(window);
}

const std::vector<headless_box>& headless_boxes() {
    return headless.boxes;
}

const std::vector<headless_frame>& headless_frames() {
    return headless.frames;
}

void headless_outer_size(HWND window, int* width, int* height) {
    core_outer_size(window, width, height);
}

int headless_screen_dcs() {
    return core_screen_dcs();
}
