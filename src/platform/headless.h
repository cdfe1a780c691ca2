// The headless backend's controls, for tests and the still renderer: no screen, a display depth and
// window decorations set by the caller, input queued by the caller, and every message box and every
// presented frame recorded for reading back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

struct headless_box {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

// One SetDIBitsToDevice call, as the window would show it: the rectangle that was written, taken
// from the bitmap at its stride, with rows packed top to bottom at bits_per_pixel / 8 bytes per pixel.
struct headless_frame {
    HWND window;
    int width;
    int height;
    int bits_per_pixel;
    std::vector<uint8_t> pixels;
};

// Forgets every window, class, message, timer, box and frame, and sets the defaults: depth 32,
// decorations 0 x 0 (client size = outer size), screen 4096 x 4096, no idle hook, the clock at 0 and
// no sleeping.
void headless_reset();
// What GetDeviceCaps(GetDC(NULL), BITSPIXEL) answers; 0 stands for "no display".
void headless_set_depth(int bits);
// Outer size minus client size of a window with a caption and a sizing frame.
void headless_set_decorations(int width, int height);
// The monitor's size: the largest outer size a new window may have (larger requests are clamped),
// and the rectangle a fullscreen window covers.
void headless_set_screen(int width, int height);
// Called by WaitMessage when nothing is queued; it may queue more input or move the clock. If nothing
// is pending afterwards and no timer falls due by the sleep limit (below), WaitMessage fails (returns
// 0), which ends a message loop.
void headless_set_idle(std::function<void()> idle);

// The clock behind GetTickCount and the timers, in milliseconds: it stands still unless a test moves
// it or a wait sleeps.
void headless_set_clock(uint64_t ms);
uint64_t headless_clock();
// How far a WaitMessage may sleep for a timer: with nothing else pending, it moves the clock on to the
// next due timer when that is at ms or before (and the timer is then due); otherwise it moves the clock
// to ms (where it is behind) and fails. The default, 0, never sleeps.
void headless_sleep_until(uint64_t ms);

// Keeps only the newest `count` presented frames (0: every frame, the default), for long runs.
void headless_set_frame_history(size_t count);

// Queues a key press (WM_KEYDOWN, or WM_SYSKEYDOWN while alt is held) with the modifier state that
// the accelerator matching sees for it. False when it could not be queued.
bool headless_key(HWND window, int virtual_key, bool ctrl, bool shift, bool alt);
// Queues a mouse message (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE) at client position x, y with
// MK_LBUTTON in wParam when left_held. False when it could not be queued.
bool headless_mouse(HWND window, UINT message, int x, int y, bool left_held);
// The same with the whole key state (MK_LBUTTON, MK_MBUTTON, MK_CONTROL) in wParam, for the middle
// button's messages.
bool headless_mouse_keys(HWND window, UINT message, int x, int y, WPARAM keys);
// Queues WM_MOUSEWHEEL as the window system sends it: delta (a signed 16-bit turn, WHEEL_DELTA a notch)
// in the high word of wParam and keys in the low word, the cursor at client position x, y carried in
// lParam in screen coordinates. A framed window's client area lies half the decorations' width in from
// the left and the rest of their height below its outer top. False when it could not be queued.
bool headless_wheel(HWND window, int delta, int x, int y, WPARAM keys);
// Drops files on a window as the window system does: the names that fit the layer's bounds, in order,
// in one WM_DROPFILES. False when nothing was posted (no name kept, a window that accepts no drops).
bool headless_drop(HWND window, const std::vector<std::string>& names);
// Sets the client size (0 x 0 for a minimised window) and sends WM_SIZE at once.
void headless_resize(HWND window, int client_width, int client_height);
// Marks the client area invalid, as an expose does: WM_PAINT follows once the queue is empty.
void headless_invalidate(HWND window);

// What was shown so far, oldest first.
const std::vector<headless_box>& headless_boxes();
const std::vector<headless_frame>& headless_frames();
// Outer size a window was created with, after clamping.
void headless_outer_size(HWND window, int* width, int* height);
// Screen device contexts taken with GetDC(NULL) and not given back with ReleaseDC.
int headless_screen_dcs();
