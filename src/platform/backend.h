// Internal seam of the Win32 layer: the few calls the portable core makes into the backend linked with
// it (SDL2 or headless), and the core calls a backend or the resource registry uses to feed it.
// Program code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Modifier state of a key message, in the bits an accelerator entry uses for it.
#define MODIFIER_MASK (FCONTROL | FSHIFT | FALT)

// One presentation, already clipped to the client area and to the bitmap: the destination rectangle
// in client coordinates and where its top row starts in the bitmap. Successive rows lie `pitch` bytes
// apart (negative for a bottom-up bitmap); each row holds width pixels of bits_per_pixel (16 = 5-5-5,
// 24 = blue, green, red, 32 = blue, green, red, 0).
struct dib_copy {
    int dest_x;
    int dest_y;
    int width;
    int height;
    int bits_per_pixel;
    const uint8_t* top_row;
    ptrdiff_t pitch;
};

// ---- Provided by each backend -------------------------------------------------------------------

// Bits per pixel of the display (32, 24, 16 or 15), 0 when none can be opened.
int backend_depth(void);
// The largest outer size of a window.
void backend_screen_size(int* width, int* height);
// Outer size minus client size of a captioned, sizeable window, as far as it is known before one exists.
void backend_decorations(int* width, int* height);
// Creates the native window for the core's record `window` with the outer size asked for (already
// clamped) and answers the client size it got. False when no window can be made.
bool backend_create_window(HWND window, const char* title, int x, int y, int outer_width, int outer_height,
                           int* client_width, int* client_height);
// Sets a window's icon: size x size palette indexes, rows top to bottom, into a 16-colour palette.
void backend_set_icon(HWND window, const RGBQUAD* palette, const uint8_t* pixels, int size);
void backend_destroy_window(HWND window);
// Gives a window the frame of style (a caption and sizing frame, or none) and the outer rectangle
// x, y, outer_width x outer_height, and answers the client size it got; a frameless window that
// covers its whole monitor is shown fullscreen. False when the window cannot be changed.
bool backend_place_window(HWND window, DWORD style, int x, int y, int outer_width, int outer_height,
                          int* client_width, int* client_height);
// The outer top-left corner of a window where the window system may have moved it; leaves x and y
// alone where the backend does not know better.
void backend_window_origin(HWND window, int* x, int* y);
// Where a window of style starts its client area inside its outer rectangle: the frame's left and top
// widths, 0 for a window without caption and sizing frame.
void backend_client_offset(HWND window, DWORD style, int* left, int* top);
// The monitor that shows most of a window: its index, 0 for the primary one.
int backend_window_monitor(HWND window);
// The whole and the usable rectangle of monitor index; false when there is no such monitor.
bool backend_monitor_rect(int index, RECT* whole, RECT* usable);
// Shows a clipped part of a bitmap in a window.
void backend_present(HWND window, const dib_copy* copy);
// Moves pending native events into the core's queue without blocking.
void backend_pump(void);
// Called when nothing is pending: waits until something is (true) or cannot come any more (false).
// A timer falls due while it waits: core_timer_wait says how long it may sleep before one does.
bool backend_wait(void);
// Called from a worker thread after it posted a message: makes a backend_wait in progress on the
// window's thread return (SDL_PushEvent is safe from any thread).
void backend_wake(void);
// Milliseconds on a monotonic clock, for GetTickCount and the timers.
uint64_t backend_clock(void);
// Shows a message box and returns once it has been dismissed.
void backend_message_box(HWND owner, const char* text, const char* caption, UINT type);
// After WinMain has returned: when a signal asked for the end, ends the process by that signal.
void backend_finish(void);

// ---- Provided by the core -----------------------------------------------------------------------

// True when PeekMessageA would return something: a posted message, a quit, an invalid window or a
// due timer.
bool core_pending(void);
// Milliseconds until the next timer is due: 0 when one is, INFINITE when no timer is set.
DWORD core_timer_wait(void);
// Appends a key message with the modifier state (MODIFIER_MASK bits) that came with it; false when it
// cannot be queued (as PostMessageA).
bool core_post_key(HWND window, UINT message, WPARAM virtual_key, LPARAM lparam, int modifiers);
// Records a new client size. When it differs from the known one (or `always`), WM_SIZE follows:
// sent at once when `send`, otherwise posted. 0 x 0 is reported as SIZE_MINIMIZED.
void core_set_client_size(HWND window, int width, int height, bool send, bool always);
void core_client_size(HWND window, int* width, int* height);
void core_outer_size(HWND window, int* width, int* height);
// Marks the whole client area invalid.
void core_invalidate(HWND window);
// Forgets every window (without messages), class, queued message, table and icon.
void core_reset(void);
// Marks the calling thread as a worker (CreateThread does): its PostMessageA goes to the locked inbox
// that the window's thread moves into its queue.
void core_mark_worker_thread(void);
// GetDC(NULL) calls not yet matched by ReleaseDC.
int core_screen_dcs(void);

// Drops of files. A backend collects the names of one drop into a new HDROP and posts it to the window
// it was dropped on. A drop keeps its names in order while they fit: a name is 1 to DROP_NAME_MAX bytes
// (others are left out), and a drop holds at most DROP_FILES_MAX names of DROP_BYTES_MAX bytes in all
// (the later ones are left out), so that no drop can take more memory than that.
#define DROP_NAME_MAX 4096
#define DROP_FILES_MAX 65536
#define DROP_BYTES_MAX (16u << 20)
// A new drop without names; null without memory for it.
HDROP core_drop_new(void);
// Appends a name to a drop; false when it was left out.
bool core_drop_add(HDROP drop, const char* name);
// Posts WM_DROPFILES with the drop to a window that accepts drops; the window then owns the drop. A drop
// without names, for no window or a window that accepts none, or that cannot be posted is freed here,
// and false.
bool core_drop_post(HWND window, HDROP drop);

// Registers a key table (copied) and answers its handle; the same entries give the same handle.
HACCEL core_accelerator_table(const ACCEL* entries, int count);
// Registers an icon (palette and pixels are referenced, not copied) and answers its handle.
HICON core_icon(const RGBQUAD* palette, const uint8_t* pixels, int size);
