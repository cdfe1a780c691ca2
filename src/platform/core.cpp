// The portable core of the Win32 layer: window classes and windows, the thread's message queue, the
// paint state, timers, default processing, accelerator tables, device contexts and bitmap
// presentation. It reaches the display only through the calls of platform/backend.h.
//
// No exception leaves the layer: where a record cannot get its memory, the call fails the way the
// Win32 call fails (a null handle, FALSE, 0), and nothing is built at static initialisation that
// could fail before the program starts.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32.h"

namespace {

struct class_record {
    std::string name;
    ATOM atom;
    WNDCLASSA window_class;
};

struct window_record {
    HWND handle;
    HDC dc;  // the window's own device context, CS_OWNDC style: one for the window's life
    WNDPROC procedure;
    DWORD style;
    int x;  // outer top-left corner, screen coordinates
    int y;
    int outer_width;
    int outer_height;
    int client_width;
    int client_height;
    bool invalid;     // the update region is not empty: WM_PAINT is due
    bool destroying;  // WM_DESTROY is being delivered
    bool accepts_files;  // DragAcceptFiles(TRUE): drops are delivered to it
};

struct queued_message {
    MSG msg;
    int modifiers;  // Ctrl/Shift/Alt as MODIFIER_MASK bits, for key messages
};

// A window's timer: due at `due` on the backend's clock, then every `elapse` milliseconds after it.
struct timer_record {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    uint64_t due;
};

struct accelerator_record {
    HACCEL handle;
    std::vector<ACCEL> entries;
};

// One drop of files, from its backend's first name until DragFinish.
struct drop_record {
    HDROP handle;
    std::vector<std::string> names;
    size_t bytes;  // the names' lengths added up
    bool full;     // a name did not fit: the later ones are left out too
};

struct icon_record {
    HICON handle;
    const RGBQUAD* palette;
    const uint8_t* pixels;
    int size;
};

// Key messages recently taken from the queue, so that dispatching one restores its modifier state.
#define RECENT_KEYS 16
// At most this many posted messages wait at once, as on Windows; a post beyond it fails.
#define QUEUE_LIMIT 10000

struct core_state {
    std::vector<class_record> classes;
    std::vector<window_record> windows;
    // Posted messages, oldest first, from queue[queue_head] on; the entries before it are taken and
    // their room is reused once the queue empties or the vector is full.
    std::vector<queued_message> queue;
    size_t queue_head;
    bool quit_pending;
    int quit_code;
    int modifiers;  // the state accelerator matching sees, like GetKeyState
    queued_message recent_keys[RECENT_KEYS];
    int recent_next;
    DWORD message_clock;  // stamps posted messages in order; MSG.time
    std::vector<timer_record> timers;  // in the order they were first set
    std::vector<accelerator_record> accelerators;
    std::vector<icon_record> icons;
    std::vector<drop_record> drops;  // drops not yet given back with DragFinish
    int screen_dcs;  // GetDC(NULL) calls not yet matched by ReleaseDC
};

core_state core;

// Messages posted by worker threads wait here, under their own lock, until the window's thread moves
// them into its queue; nothing else of the core is touched by a worker.
struct worker_inbox {
    std::mutex lock;
    std::vector<MSG> messages;
};

worker_inbox inbox;
thread_local bool on_worker_thread = false;

}  // namespace

// Handles of every kind come from one counter and are never reused, so a stale handle finds nothing.
static uintptr_t new_handle_value(void) {
    static uintptr_t next = 0x1000;
    next += 0x10;
    return next;
}

static HDC screen_dc(void) {
    static const HDC dc = reinterpret_cast<HDC>(new_handle_value());
    return dc;
}

static HCURSOR arrow_cursor(void) {
    static const HCURSOR cursor = reinterpret_cast<HCURSOR>(new_handle_value());
    return cursor;
}

static window_record* find_window(HWND handle) {
    if (!handle) return nullptr;
    for (window_record& window : core.windows)
        if (window.handle == handle) return &window;
    return nullptr;
}

static window_record* find_window_by_dc(HDC dc) {
    if (!dc) return nullptr;
    for (window_record& window : core.windows)
        if (window.dc == dc) return &window;
    return nullptr;
}

// Class names compare without regard to case; a value below 0x10000 is an atom.
static const class_record* find_class(LPCSTR name) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(name);
    if (value == 0) return nullptr;
    for (const class_record& record : core.classes) {
        if (value < 0x10000 ? record.atom == value : strcasecmp(record.name.c_str(), name) == 0)
            return &record;
    }
    return nullptr;
}

static const icon_record* find_icon(HICON handle) {
    if (!handle) return nullptr;
    for (const icon_record& icon : core.icons)
        if (icon.handle == handle) return &icon;
    return nullptr;
}

static const accelerator_record* find_accelerators(HACCEL handle) {
    if (!handle) return nullptr;
    for (const accelerator_record& table : core.accelerators)
        if (table.handle == handle) return &table;
    return nullptr;
}

static size_t find_drop(HDROP handle) {
    for (size_t i = 0; handle && i < core.drops.size(); ++i)
        if (core.drops[i].handle == handle) return i;
    return core.drops.size();
}

static bool is_key_message(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

static size_t queued_count(void) {
    return core.queue.size() - core.queue_head;
}

// False when the message cannot be queued: the queue is at its limit or has no room left.
static bool post(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int modifiers) {
    if (queued_count() >= QUEUE_LIMIT) return false;
    if (core.queue_head > 0 && core.queue.size() == core.queue.capacity()) {
        core.queue.erase(core.queue.begin(), core.queue.begin() + static_cast<ptrdiff_t>(core.queue_head));
        core.queue_head = 0;
    }
    queued_message entry = {};
    entry.msg.hwnd = window;
    entry.msg.message = message;
    entry.msg.wParam = wparam;
    entry.msg.lParam = lparam;
    entry.msg.time = ++core.message_clock;
    entry.modifiers = modifiers & MODIFIER_MASK;
    try {
        core.queue.push_back(entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Takes the queued message at index i out of the queue.
static void unqueue(size_t i) {
    if (i == core.queue_head)
        ++core.queue_head;
    else
        core.queue.erase(core.queue.begin() + static_cast<ptrdiff_t>(i));
    if (core.queue_head == core.queue.size()) {
        core.queue.clear();  // keeps its room
        core.queue_head = 0;
    }
}

// Moves the workers' messages into the queue, in the order they were posted; a message for a window
// destroyed meanwhile is dropped, as Windows drops it.
static void take_inbox(void) {
    std::vector<MSG> arrived;
    {
        std::lock_guard<std::mutex> hold(inbox.lock);
        if (inbox.messages.empty()) return;
        arrived.swap(inbox.messages);
    }
    for (const MSG& msg : arrived)
        if (!msg.hwnd || find_window(msg.hwnd)) post(msg.hwnd, msg.message, msg.wParam, msg.lParam, 0);
}

// A worker's post: FALSE when the inbox holds QUEUE_LIMIT messages already or has no room left.
static bool post_from_worker(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    {
        std::lock_guard<std::mutex> hold(inbox.lock);
        if (inbox.messages.size() >= QUEUE_LIMIT) return false;
        try {
            inbox.messages.push_back(msg);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    backend_wake();
    return true;
}

void core_mark_worker_thread(void) {
    on_worker_thread = true;
}

// ---- Classes and windows ------------------------------------------------------------------------

ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) {
    if (!window_class || !window_class->lpszClassName || !window_class->lpfnWndProc) return 0;
    if (reinterpret_cast<uintptr_t>(window_class->lpszClassName) < 0x10000) return 0;
    if (find_class(window_class->lpszClassName)) return 0;  // already registered
    try {
        class_record record;
        record.name = window_class->lpszClassName;
        record.atom = static_cast<ATOM>(0xC000 + core.classes.size());
        record.window_class = *window_class;
        record.window_class.lpszClassName = nullptr;  // the copy in `name` is the one that lasts
        core.classes.push_back(record);
        return record.atom;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The outer size a request gets: at least the decorations and one client pixel, at most the screen.
static int clamp_outer(int requested, int decoration, int screen) {
    int size = requested;
    if (size < decoration + 1) size = decoration + 1;
    if (size > screen) size = screen;
    return size < 0 ? 0 : size;
}

static void forget_timers(HWND handle) {
    size_t kept = 0;
    for (size_t i = 0; i < core.timers.size(); ++i)
        if (core.timers[i].window != handle) core.timers[kept++] = core.timers[i];
    core.timers.resize(kept);
}

static void forget_window(HWND handle) {
    for (size_t i = 0; i < core.windows.size(); ++i) {
        if (core.windows[i].handle == handle) {
            core.windows.erase(core.windows.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    }
    forget_timers(handle);
    size_t kept = core.queue_head;
    for (size_t i = core.queue_head; i < core.queue.size(); ++i) {
        const MSG& msg = core.queue[i].msg;
        if (msg.hwnd != handle)
            core.queue[kept++] = core.queue[i];
        else if (msg.message == WM_DROPFILES)
            DragFinish(reinterpret_cast<HDROP>(msg.wParam));  // nobody will take it now
    }
    core.queue.erase(core.queue.begin() + static_cast<ptrdiff_t>(kept), core.queue.end());
    if (core.queue_head == core.queue.size()) {
        core.queue.clear();
        core.queue_head = 0;
    }
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                            int height, HWND, HMENU, HINSTANCE, LPVOID) {
    const class_record* record = find_class(class_name);
    if (!record) return nullptr;
    const HICON icon = record->window_class.hIcon;

    int decoration_width = 0, decoration_height = 0, screen_width = 0, screen_height = 0;
    backend_decorations(&decoration_width, &decoration_height);
    backend_screen_size(&screen_width, &screen_height);

    window_record window = {};
    window.handle = reinterpret_cast<HWND>(new_handle_value());
    window.dc = reinterpret_cast<HDC>(new_handle_value());
    window.procedure = record->window_class.lpfnWndProc;
    window.style = style;
    window.x = x;
    window.y = y;
    window.outer_width = clamp_outer(width, decoration_width, screen_width);
    window.outer_height = clamp_outer(height, decoration_height, screen_height);
    window.invalid = true;  // a new window gets painted once the queue is empty
    try {
        core.windows.push_back(window);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }

    const HWND handle = window.handle;
    int client_width = 0, client_height = 0;
    bool created_native = false;
    try {
        created_native = backend_create_window(handle, window_name ? window_name : "", x, y, window.outer_width,
                                               window.outer_height, &client_width, &client_height);
    } catch (const std::bad_alloc&) {
        backend_destroy_window(handle);  // whatever part of it the backend had made
    }
    if (!created_native) {
        forget_window(handle);
        return nullptr;
    }
    window_record* created = find_window(handle);
    created->client_width = client_width < 0 ? 0 : client_width;
    created->client_height = client_height < 0 ? 0 : client_height;
    if (const icon_record* image = find_icon(icon))
        backend_set_icon(handle, image->palette, image->pixels, image->size);

    // Both notifications arrive before the caller sees the handle; -1 from WM_CREATE refuses the window.
    if (SendMessageA(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!(created = find_window(handle))) return nullptr;
    SendMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(created->client_width, created->client_height));
    return find_window(handle) ? handle : nullptr;
}

BOOL WINAPI DestroyWindow(HWND handle) {
    window_record* window = find_window(handle);
    if (!window || window->destroying) return FALSE;
    window->destroying = true;
    SendMessageA(handle, WM_DESTROY, 0, 0);
    backend_destroy_window(handle);
    forget_window(handle);
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM) {
    // Alt+F4 asks the window to close, as the close box does; closing destroys it.
    if (message == WM_SYSKEYDOWN && wparam == VK_F4) return SendMessageA(window, WM_CLOSE, 0, 0);
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
    const window_record* window = find_window(handle);
    if (!window || !rect) return FALSE;
    rect->left = 0;
    rect->top = 0;
    rect->right = window->client_width;
    rect->bottom = window->client_height;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect) {
    window_record* window = find_window(handle);
    if (!window || !rect) return FALSE;
    backend_window_origin(handle, &window->x, &window->y);
    rect->left = window->x;
    rect->top = window->y;
    rect->right = window->x + window->outer_width;
    rect->bottom = window->y + window->outer_height;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND handle, LPPOINT point) {
    window_record* window = find_window(handle);
    if (!window || !point) return FALSE;
    backend_window_origin(handle, &window->x, &window->y);
    int left = 0, top = 0;
    backend_client_offset(handle, window->style, &left, &top);
    point->x -= window->x + left;
    point->y -= window->y + top;
    return TRUE;
}

LONG WINAPI GetWindowLongA(HWND handle, int index) {
    const window_record* window = find_window(handle);
    if (!window || index != GWL_STYLE) return 0;
    return static_cast<LONG>(window->style);
}

LONG WINAPI SetWindowLongA(HWND handle, int index, LONG value) {
    window_record* window = find_window(handle);
    if (!window || index != GWL_STYLE) return 0;
    const LONG previous = static_cast<LONG>(window->style);
    window->style = static_cast<DWORD>(value);
    return previous;
}

static void size_message(HWND handle, int width, int height, bool send);

// The backend applies the style's frame and the rectangle together; the client size it reports is
// sent as WM_SIZE before this returns, as the window system does.
BOOL WINAPI SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT flags) {
    window_record* window = find_window(handle);
    if (!window) return FALSE;
    backend_window_origin(handle, &window->x, &window->y);
    if (flags & SWP_NOMOVE) {
        x = window->x;
        y = window->y;
    }
    if (flags & SWP_NOSIZE) {
        width = window->outer_width;
        height = window->outer_height;
    }
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const bool unchanged = x == window->x && y == window->y && width == window->outer_width &&
                           height == window->outer_height;
    if (unchanged && !(flags & SWP_FRAMECHANGED)) return TRUE;
    int client_width = 0, client_height = 0;
    if (!backend_place_window(handle, window->style, x, y, width, height, &client_width, &client_height))
        return FALSE;
    window->x = x;
    window->y = y;
    window->outer_width = width;
    window->outer_height = height;
    if (client_width < 0) client_width = 0;
    if (client_height < 0) client_height = 0;
    if (client_width == window->client_width && client_height == window->client_height) return TRUE;
    window->client_width = client_width;
    window->client_height = client_height;
    window->invalid = true;
    size_message(handle, client_width, client_height, true);
    return TRUE;
}

// ---- Monitors -----------------------------------------------------------------------------------

// Monitor handles stand for monitor indexes; one handle per index for the whole run.
#define MONITOR_SLOTS 16

static HMONITOR monitor_handle(int index) {
    static HMONITOR handles[MONITOR_SLOTS];
    if (index < 0 || index >= MONITOR_SLOTS) index = 0;
    if (!handles[index]) handles[index] = reinterpret_cast<HMONITOR>(new_handle_value());
    return handles[index];
}

static int monitor_index(HMONITOR monitor) {
    for (int index = 0; monitor && index < MONITOR_SLOTS; ++index)
        if (monitor_handle(index) == monitor) return index;
    return -1;
}

HMONITOR WINAPI MonitorFromWindow(HWND handle, DWORD flags) {
    if (!find_window(handle)) return flags == MONITOR_DEFAULTTONULL ? nullptr : monitor_handle(0);
    RECT whole, usable;
    const int index = backend_window_monitor(handle);
    return backend_monitor_rect(index, &whole, &usable) ? monitor_handle(index) : monitor_handle(0);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
    const int index = monitor_index(monitor);
    if (index < 0 || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
    if (!backend_monitor_rect(index, &info->rcMonitor, &info->rcWork)) return FALSE;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

// ---- Timers -------------------------------------------------------------------------------------

static bool in_filter(HWND target, UINT message, HWND window, UINT first, UINT last) {
    if (window && target != window) return false;
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// Windows' bounds of a timer's period.
#define TIMER_MINIMUM 10
#define TIMER_MAXIMUM 0x7FFFFFFF

static timer_record* find_timer(HWND window, UINT_PTR id) {
    for (timer_record& timer : core.timers)
        if (timer.window == window && timer.id == id) return &timer;
    return nullptr;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    if (procedure || !find_window(window)) return 0;
    if (elapse < TIMER_MINIMUM) elapse = TIMER_MINIMUM;
    if (elapse > TIMER_MAXIMUM) elapse = TIMER_MAXIMUM;
    const uint64_t due = backend_clock() + elapse;
    if (timer_record* timer = find_timer(window, id)) {
        timer->elapse = elapse;
        timer->due = due;
    } else {
        try {
            core.timers.push_back(timer_record{window, id, elapse, due});
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return id != 0 ? id : 1;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    const timer_record* timer = find_timer(window, id);
    if (!timer) return FALSE;
    core.timers.erase(core.timers.begin() + (timer - core.timers.data()));
    return TRUE;
}

DWORD WINAPI GetTickCount(void) {
    return static_cast<DWORD>(backend_clock());
}

// The due timer that has waited longest among those the filter lets through (the first set of
// equals), or null.
static timer_record* due_timer(uint64_t now, HWND window, UINT first, UINT last) {
    timer_record* found = nullptr;
    for (timer_record& timer : core.timers) {
        if (timer.due > now || !in_filter(timer.window, WM_TIMER, window, first, last)) continue;
        if (!found || timer.due < found->due) found = &timer;
    }
    return found;
}

// A timer taken is due next at the first of its periods after now: periods missed make no more
// WM_TIMER, and the rhythm stays the one it was set with.
static void take_timer(timer_record* timer, uint64_t now) {
    timer->due += timer->elapse * ((now - timer->due) / timer->elapse + 1);
}

DWORD core_timer_wait(void) {
    if (core.timers.empty()) return INFINITE;
    const uint64_t now = backend_clock();
    uint64_t next = UINT64_MAX;
    for (const timer_record& timer : core.timers)
        if (timer.due < next) next = timer.due;
    // A wait is at most one period, which is below INFINITE.
    return next <= now ? 0 : static_cast<DWORD>(next - now);
}

// ---- The message queue --------------------------------------------------------------------------

bool core_pending(void) {
    take_inbox();
    if (queued_count() > 0 || core.quit_pending) return true;
    for (const window_record& window : core.windows)
        if (window.invalid) return true;
    return due_timer(backend_clock(), nullptr, 0, 0) != nullptr;
}

BOOL WINAPI WaitMessage(void) {
    if (core_pending()) return TRUE;
    backend_pump();
    if (core_pending()) return TRUE;
    return backend_wait() ? TRUE : FALSE;
}

static void remember_key(const queued_message& entry) {
    core.recent_keys[core.recent_next] = entry;
    core.recent_next = (core.recent_next + 1) % RECENT_KEYS;
}

// Posted messages first (oldest first), then a pending quit, then WM_PAINT for an invalid window,
// which stays until the window is validated, then WM_TIMER for a due timer.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    backend_pump();
    take_inbox();
    for (size_t i = core.queue_head; i < core.queue.size(); ++i) {
        const queued_message& entry = core.queue[i];
        if (!in_filter(entry.msg.hwnd, entry.msg.message, window, first, last)) continue;
        *msg = entry.msg;
        if (is_key_message(msg->message)) remember_key(entry);
        if (remove & PM_REMOVE) unqueue(i);
        return TRUE;
    }
    if (core.quit_pending && !window && in_filter(nullptr, WM_QUIT, nullptr, first, last)) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(core.quit_code);
        msg->time = core.message_clock;
        if (remove & PM_REMOVE) core.quit_pending = false;
        return TRUE;
    }
    for (const window_record& record : core.windows) {
        if (!record.invalid || !in_filter(record.handle, WM_PAINT, window, first, last)) continue;
        *msg = MSG{};
        msg->hwnd = record.handle;
        msg->message = WM_PAINT;
        msg->time = core.message_clock;
        return TRUE;
    }
    const uint64_t now = backend_clock();
    if (timer_record* timer = due_timer(now, window, first, last)) {
        *msg = MSG{};
        msg->hwnd = timer->window;
        msg->message = WM_TIMER;
        msg->wParam = timer->id;
        msg->time = core.message_clock;
        if (remove & PM_REMOVE) take_timer(timer, now);
        return TRUE;
    }
    return FALSE;
}

// A key message taken from the queue brings back the modifier state it was posted with.
static void restore_modifiers(const MSG* msg) {
    for (const queued_message& entry : core.recent_keys) {
        const MSG& known = entry.msg;
        if (known.time == msg->time && known.hwnd == msg->hwnd && known.message == msg->message &&
            known.wParam == msg->wParam && known.lParam == msg->lParam) {
            core.modifiers = entry.modifiers;
            return;
        }
    }
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (is_key_message(msg->message)) restore_modifiers(msg);
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (on_worker_thread) return post_from_worker(window, message, wparam, lparam) ? TRUE : FALSE;
    if (window && !find_window(window)) return FALSE;
    return post(window, message, wparam, lparam, core.modifiers) ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    const window_record* window = find_window(handle);
    if (!window) return 0;
    // The record may move or vanish while the procedure runs: keep only the procedure.
    const WNDPROC procedure = window->procedure;
    return procedure(handle, message, wparam, lparam);
}

void WINAPI PostQuitMessage(int exit_code) {
    core.quit_pending = true;
    core.quit_code = exit_code;
}

bool core_post_key(HWND window, UINT message, WPARAM virtual_key, LPARAM lparam, int modifiers) {
    if (window && !find_window(window)) return false;
    return post(window, message, virtual_key, lparam, modifiers);
}

// ---- Window state fed by the backends -----------------------------------------------------------

// WM_SIZE for a new client size, sent at once or posted; 0 x 0 is a minimised window.
static void size_message(HWND handle, int width, int height, bool send) {
    const WPARAM kind = width == 0 && height == 0 ? SIZE_MINIMIZED : SIZE_RESTORED;
    if (send)
        SendMessageA(handle, WM_SIZE, kind, MAKELPARAM(width, height));
    else
        post(handle, WM_SIZE, kind, MAKELPARAM(width, height), core.modifiers);
}

void core_set_client_size(HWND handle, int width, int height, bool send, bool always) {
    window_record* window = find_window(handle);
    if (!window) return;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const bool changed = width != window->client_width || height != window->client_height;
    window->outer_width += width - window->client_width;
    window->outer_height += height - window->client_height;
    window->client_width = width;
    window->client_height = height;
    if (changed || always) size_message(handle, width, height, send);
}

void core_client_size(HWND handle, int* width, int* height) {
    const window_record* window = find_window(handle);
    *width = window ? window->client_width : 0;
    *height = window ? window->client_height : 0;
}

void core_outer_size(HWND handle, int* width, int* height) {
    const window_record* window = find_window(handle);
    *width = window ? window->outer_width : 0;
    *height = window ? window->outer_height : 0;
}

void core_invalidate(HWND handle) {
    if (window_record* window = find_window(handle)) window->invalid = true;
}

// Gives the memory back too, so that every run after a reset makes the same allocations.
void core_reset(void) {
    core.classes = std::vector<class_record>();
    core.windows = std::vector<window_record>();
    core.queue = std::vector<queued_message>();
    core.queue_head = 0;
    {
        std::lock_guard<std::mutex> hold(inbox.lock);
        inbox.messages = std::vector<MSG>();
    }
    core.quit_pending = false;
    core.quit_code = 0;
    core.modifiers = 0;
    for (queued_message& entry : core.recent_keys) entry = queued_message{};
    core.recent_next = 0;
    core.timers = std::vector<timer_record>();
    core.accelerators = std::vector<accelerator_record>();
    core.icons = std::vector<icon_record>();
    core.drops = std::vector<drop_record>();
    core.screen_dcs = 0;
}

int core_screen_dcs(void) {
    return core.screen_dcs;
}

// ---- Painting and device contexts ---------------------------------------------------------------

HDC WINAPI BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
    window_record* window = find_window(handle);
    if (!window) return nullptr;
    window->invalid = false;
    if (paint) {
        *paint = PAINTSTRUCT{};
        paint->hdc = window->dc;
        paint->rcPaint.right = window->client_width;
        paint->rcPaint.bottom = window->client_height;
    }
    return window->dc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT*) {
    return find_window(handle) ? TRUE : FALSE;
}

HDC WINAPI GetDC(HWND handle) {
    if (!handle) {
        ++core.screen_dcs;
        return screen_dc();
    }
    const window_record* window = find_window(handle);
    return window ? window->dc : nullptr;
}

// The screen's context is counted back in; a window's own context stays with its window (1 all the
// same, as on Windows for a class or own context).
int WINAPI ReleaseDC(HWND handle, HDC dc) {
    if (!handle && dc == screen_dc()) {
        if (core.screen_dcs == 0) return 0;
        --core.screen_dcs;
        return 1;
    }
    const window_record* window = find_window(handle);
    return window && window->dc == dc ? 1 : 0;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
    if (dc != screen_dc() && !find_window_by_dc(dc)) return 0;
    return index == BITSPIXEL ? backend_depth() : 0;
}

// Narrows [*low, *high) to its overlap with [low2, high2).
static void intersect(int64_t* low, int64_t* high, int64_t low2, int64_t high2) {
    if (*low < low2) *low = low2;
    if (*high > high2) *high = high2;
    if (*high < *low) *high = *low;
}

// Copies the part of a BI_RGB bitmap that lies inside both the bitmap, the scan lines supplied and the
// client area. Scan lines count in memory order: from the top for a top-down bitmap (negative
// biHeight), from the bottom otherwise, where y_src is also measured from the bottom.
int WINAPI SetDIBitsToDevice(HDC dc, int x_dest, int y_dest, DWORD width, DWORD height, int x_src, int y_src,
                             UINT start_scan, UINT lines, const void* bits, const BITMAPINFO* info,
                             UINT colour_use) {
    const window_record* window = find_window_by_dc(dc);
    if (!window || !bits || !info || colour_use != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB) return 0;
    const int bits_per_pixel = header.biBitCount;
    if (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32) return 0;
    if (header.biWidth <= 0 || header.biHeight == 0) return 0;

    // All in 64 bits: the fields are 32-bit and their sums must not wrap.
    const int64_t pixel_bytes = bits_per_pixel / 8;
    const int64_t dib_width = header.biWidth;
    const bool top_down = header.biHeight < 0;
    const int64_t dib_height = top_down ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    const int64_t stride = (dib_width * pixel_bytes + 3) & ~static_cast<int64_t>(3);
    const int64_t rect_height = height;

    // Columns: inside the destination rectangle, the client area and the bitmap's width.
    int64_t left = x_dest, right = static_cast<int64_t>(x_dest) + width;
    intersect(&left, &right, 0, window->client_width);
    intersect(&left, &right, static_cast<int64_t>(x_dest) - x_src, static_cast<int64_t>(x_dest) - x_src + dib_width);

    // Rows: destination row r (0 at the rectangle's top) shows scan line y_src + r (top-down) or
    // y_src + rect_height - 1 - r (bottom-up); that scan line must be in the bitmap and supplied.
    const int64_t scan_low = start_scan;
    int64_t scan_high = static_cast<int64_t>(start_scan) + lines;
    if (scan_high > dib_height) scan_high = dib_height;
    int64_t top = y_dest, bottom = static_cast<int64_t>(y_dest) + rect_height;
    intersect(&top, &bottom, 0, window->client_height);
    if (top_down)
        intersect(&top, &bottom, y_dest + scan_low - y_src, y_dest + scan_high - y_src);
    else
        intersect(&top, &bottom, y_dest + rect_height + y_src - scan_high, y_dest + rect_height + y_src - scan_low);

    dib_copy copy = {};
    copy.bits_per_pixel = bits_per_pixel;
    copy.dest_x = static_cast<int>(left);
    copy.dest_y = static_cast<int>(top);
    copy.width = static_cast<int>(right - left);
    copy.height = static_cast<int>(bottom - top);
    if (copy.width > 0 && copy.height > 0) {
        const int64_t first_row = top - y_dest;
        const int64_t scan = top_down ? y_src + first_row : y_src + rect_height - 1 - first_row;
        const int64_t column = x_src + (left - x_dest);
        copy.top_row = static_cast<const uint8_t*>(bits) + (scan - scan_low) * stride + column * pixel_bytes;
        copy.pitch = static_cast<ptrdiff_t>(top_down ? stride : -stride);
    } else {
        copy.width = copy.height = 0;
    }
    try {
        backend_present(window->handle, &copy);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<int>(lines);
}

// ---- Message boxes ------------------------------------------------------------------------------

// A backend that cannot get memory for the box falls back to standard error, as where no display
// can show one.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!text) text = "";
    if (!caption) caption = "Error";
    try {
        backend_message_box(owner, text, caption, type);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "%s: %s\n", caption, text);
    }
    return IDOK;
}

// ---- Accelerators, icons, cursors ---------------------------------------------------------------

HACCEL core_accelerator_table(const ACCEL* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    for (const accelerator_record& table : core.accelerators) {
        if (table.entries.size() == static_cast<size_t>(count) &&
            memcmp(table.entries.data(), entries, sizeof(ACCEL) * static_cast<size_t>(count)) == 0)
            return table.handle;
    }
    try {
        accelerator_record table;
        table.handle = reinterpret_cast<HACCEL>(new_handle_value());
        table.entries.assign(entries, entries + count);
        core.accelerators.push_back(table);
        return table.handle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HICON core_icon(const RGBQUAD* palette, const uint8_t* pixels, int size) {
    for (const icon_record& icon : core.icons)
        if (icon.palette == palette && icon.pixels == pixels && icon.size == size) return icon.handle;
    icon_record icon = {reinterpret_cast<HICON>(new_handle_value()), palette, pixels, size};
    try {
        core.icons.push_back(icon);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return icon.handle;
}

// An entry matches a key-down by virtual key and the exact Ctrl/Shift/Alt state; the first match in
// table order sends its command to the window before this returns.
int WINAPI TranslateAcceleratorA(HWND window, HACCEL handle, LPMSG msg) {
    const accelerator_record* table = find_accelerators(handle);
    if (!table || !msg || !find_window(window)) return 0;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return 0;
    for (const ACCEL& entry : table->entries) {
        if (!(entry.fVirt & FVIRTKEY) || entry.key != msg->wParam) continue;
        if ((entry.fVirt & MODIFIER_MASK) != core.modifiers) continue;
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
    return name == IDC_ARROW ? arrow_cursor() : nullptr;
}

// ---- Dropped files ------------------------------------------------------------------------------

void WINAPI DragAcceptFiles(HWND handle, BOOL accept) {
    if (window_record* window = find_window(handle)) window->accepts_files = accept != FALSE;
}

HDROP core_drop_new(void) {
    drop_record drop = {reinterpret_cast<HDROP>(new_handle_value()), {}, 0, false};
    try {
        core.drops.push_back(std::move(drop));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return core.drops.back().handle;
}

bool core_drop_add(HDROP handle, const char* name) {
    const size_t i = find_drop(handle);
    if (i == core.drops.size() || !name) return false;
    drop_record& drop = core.drops[i];
    const size_t length = strnlen(name, DROP_NAME_MAX + 1);
    if (length == 0 || length > DROP_NAME_MAX) return false;
    if (drop.full || drop.names.size() >= DROP_FILES_MAX || length > DROP_BYTES_MAX - drop.bytes) {
        drop.full = true;
        return false;
    }
    try {
        drop.names.emplace_back(name, length);
    } catch (const std::bad_alloc&) {
        drop.full = true;
        return false;
    }
    drop.bytes += length;
    return true;
}

bool core_drop_post(HWND handle, HDROP drop) {
    const size_t i = find_drop(drop);
    if (i == core.drops.size()) return false;
    const window_record* window = find_window(handle);
    if (window && window->accepts_files && !core.drops[i].names.empty() &&
        post(handle, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0, core.modifiers))
        return true;
    DragFinish(drop);
    return false;
}

UINT WINAPI DragQueryFileA(HDROP handle, UINT index, LPSTR buffer, UINT size) {
    const size_t i = find_drop(handle);
    if (i == core.drops.size()) return 0;
    const std::vector<std::string>& names = core.drops[i].names;
    if (index == 0xFFFFFFFF) return static_cast<UINT>(names.size());
    if (index >= names.size()) return 0;
    const std::string& name = names[index];
    if (!buffer) return static_cast<UINT>(name.size());
    if (size == 0) return 0;
    const size_t copied = name.size() < size - 1 ? name.size() : size - 1;
    memcpy(buffer, name.data(), copied);
    buffer[copied] = 0;
    return static_cast<UINT>(copied);
}

void WINAPI DragFinish(HDROP handle) {
    const size_t i = find_drop(handle);
    if (i < core.drops.size()) core.drops.erase(core.drops.begin() + static_cast<ptrdiff_t>(i));
}
