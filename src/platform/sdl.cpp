// The SDL2 backend of the Win32 layer, for the program: native windows with a software window surface,
// SDL events turned into queued messages, presentation by pixel conversion into the surface, and
// SDL's simple message box with a fallback to standard error.
#include <SDL.h>
#include <fcntl.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <unistd.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace {

struct native_window {
    HWND handle;
    SDL_Window* window;
    Uint32 id;
    bool minimised;
};

// A drop whose names are still arriving, for the window SDL names.
struct open_drop {
    Uint32 window_id;
    HDROP drop;
};

struct sdl_state {
    bool tried;      // SDL_Init has been attempted
    bool available;  // ... and succeeded
    int border_width;   // the window manager's frame: left + right
    int border_height;  // top + bottom
    int border_left;
    int border_top;
    std::vector<native_window> windows;
    std::vector<open_drop> drops;
};

sdl_state sdl;

// SDL key codes to virtual keys. A row maps the codes first..last to vk, vk + 1, ...
struct key_range {
    SDL_Keycode first;
    SDL_Keycode last;
    int vk;
};

const key_range key_table[] = {
    {SDLK_LEFT, SDLK_LEFT, VK_LEFT},
    {SDLK_RIGHT, SDLK_RIGHT, VK_RIGHT},
    {SDLK_UP, SDLK_UP, VK_UP},
    {SDLK_DOWN, SDLK_DOWN, VK_DOWN},
    {SDLK_HOME, SDLK_HOME, VK_HOME},
    {SDLK_END, SDLK_END, VK_END},
    {SDLK_PAGEUP, SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_SPACE, SDLK_SPACE, VK_SPACE},
    {SDLK_RETURN, SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, SDLK_KP_ENTER, VK_RETURN},
    {SDLK_ESCAPE, SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_BACKSPACE, SDLK_BACKSPACE, VK_BACK},
    {SDLK_TAB, SDLK_TAB, VK_TAB},
    {SDLK_LSHIFT, SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, SDLK_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, SDLK_LALT, VK_MENU},
    {SDLK_RALT, SDLK_RALT, VK_MENU},
    {SDLK_F1, SDLK_F12, VK_F1},  // SDL numbers the function keys consecutively, as Win32 does
    // The keys that type + and - are named by their unshifted character: = on a US layout, + where
    // it has a key of its own.
    {SDLK_EQUALS, SDLK_EQUALS, VK_OEM_PLUS},
    {SDLK_PLUS, SDLK_PLUS, VK_OEM_PLUS},
    {SDLK_MINUS, SDLK_MINUS, VK_OEM_MINUS},
    {SDLK_KP_PLUS, SDLK_KP_PLUS, VK_ADD},
    {SDLK_KP_MINUS, SDLK_KP_MINUS, VK_SUBTRACT},
    {SDLK_SLASH, SDLK_SLASH, VK_OEM_2},  // the key of / and ? on a US layout
    {SDLK_a, SDLK_z, 'A'},
    {SDLK_0, SDLK_9, '0'},
};

}  // namespace

// 0 for a key the program has no name for.
static int virtual_key(SDL_Keycode code) {
    for (const key_range& range : key_table)
        if (code >= range.first && code <= range.last) return range.vk + (code - range.first);
    return 0;
}

// A wheel turn in notches as a WM_MOUSEWHEEL delta: turns x WHEEL_DELTA rounded half away from zero,
// held to the signed 16-bit range; 0 for NaN.
static int wheel_delta(float turns) {
    const double delta = static_cast<double>(turns) * WHEEL_DELTA;
    if (!(delta == delta)) return 0;
    if (delta >= 32767.0) return 32767;
    if (delta <= -32768.0) return -32768;
    return static_cast<int>(lround(delta));
}

static int modifier_state(Uint16 mod) {
    return ((mod & KMOD_CTRL) ? FCONTROL : 0) | ((mod & KMOD_SHIFT) ? FSHIFT : 0) | ((mod & KMOD_ALT) ? FALT : 0);
}

// ---- Signals ------------------------------------------------------------------------------------

// SIGINT and SIGTERM end the process by the signal itself (the shell sees 128 + its number). SDL's own
// handlers would only queue a quit event, which nobody reads while the faces load or a message box is
// up. SDL shows a box from a child process of its own, so the signal is first passed on to our
// children: no box outlives the program.
//
// Once the program reads its message queue, a signal asks for an orderly end instead: every window is closed as if
// by the user, so that the loader thread is joined and everything freed, and backend_finish then ends
// the process by the same signal. In any other state (loading, a box up), and for a second signal,
// the handler ends the process at once; the program keeps nothing that an abrupt end could lose.
static pid_t signal_owner;      // the process that installed the handler (not a forked child)
static char children_path[64];  // where the kernel lists its children, made before any signal
static volatile sig_atomic_t orderly_end_armed;  // the queue is read and no box is up
static volatile sig_atomic_t deferred_signal;    // the signal that asked for the orderly end
// How often a waiting message loop looks for a deferred signal.
static const int SIGNAL_POLL_MS = 100;

// Passes the signal on to our children and ends by it. Only async-signal-safe calls: open, read,
// close, kill, getpid, signal, raise.
static void end_now(int signal_number) {
    const int fd = getpid() == signal_owner ? open(children_path, O_RDONLY) : -1;
    if (fd >= 0) {
        char text[256];
        const ssize_t length = read(fd, text, sizeof text);
        close(fd);
        pid_t child = 0;
        for (ssize_t i = 0; i <= length; i++) {
            if (i < length && text[i] >= '0' && text[i] <= '9') {
                child = child * 10 + (text[i] - '0');
                continue;
            }
            if (child > 0) kill(child, signal_number);
            child = 0;
        }
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static void end_by_signal(int signal_number) {
    if (orderly_end_armed && deferred_signal == 0 && getpid() == signal_owner) {
        deferred_signal = signal_number;
        return;
    }
    end_now(signal_number);
}

// On the window's thread: a deferred signal closes every window (once).
static void close_on_deferred_signal(void) {
    static bool closing = false;
    if (deferred_signal == 0 || closing) return;
    closing = true;
    for (const native_window& window : sdl.windows) PostMessageA(window.handle, WM_CLOSE, 0, 0);
}

// Once, before SDL starts or shows a box. A signal that whoever started us ignores stays ignored.
static void install_signal_handlers(void) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    signal_owner = getpid();
    snprintf(children_path, sizeof children_path, "/proc/%d/task/%d/children", (int)signal_owner,
             (int)signal_owner);
    for (int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction action;
        if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        memset(&action, 0, sizeof action);
        action.sa_handler = end_by_signal;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// Drivers that show nothing to anyone: SDL falls back to them when there is no display, but for the
// program that is "no display" unless the user asked for one by name (SDL_VIDEODRIVER).
static bool shows_nothing(const char* driver) {
    static const char* const invisible[] = {"offscreen", "dummy", "evdev"};
    for (const char* name : invisible)
        if (SDL_strcasecmp(driver, name) == 0) return true;
    return false;
}

// Tries SDL's drivers in its own order, leaving out the invisible ones, and Wayland where it has no
// runtime directory to find a compositor in (it would only print complaints).
static bool open_display(void) {
    if (SDL_getenv("SDL_VIDEODRIVER")) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const bool wayland_possible = SDL_getenv("XDG_RUNTIME_DIR") != nullptr;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!driver || shows_nothing(driver)) continue;
        if (!wayland_possible && SDL_strcasecmp(driver, "wayland") == 0) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
}

// How the window surface reaches the screen. X11 has a framebuffer of its own (shared memory),
// which needs no GL; SDL is told not to put a texture in between. Wayland has none: there SDL's
// surface is a texture of its GL renderer, which Mesa also draws without a GPU, so the choice is left
// to SDL (turning it off would leave the window without a surface at all).
static void choose_window_surface(void) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && SDL_strcasecmp(driver, "wayland") == 0) return;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// Files dropped on a window arrive as SDL's drop events, which the windows made afterwards take; dropped
// text is not asked for.
static void accept_file_drops(void) {
    SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
}

// The video subsystem starts with the first call that needs it; software surfaces only.
static bool video(void) {
    if (sdl.tried) return sdl.available;
    sdl.tried = true;
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");  // moves outside the client area are not seen
    install_signal_handlers();
    sdl.available = open_display();
    if (sdl.available) choose_window_surface();
    if (sdl.available) SDL_StopTextInput();  // key-down messages only, no text events
    if (sdl.available) accept_file_drops();
    return sdl.available;
}

static native_window* find_native(HWND handle) {
    for (native_window& window : sdl.windows)
        if (window.handle == handle) return &window;
    return nullptr;
}

static native_window* find_native_by_id(Uint32 id) {
    for (native_window& window : sdl.windows)
        if (window.id == id) return &window;
    return nullptr;
}

// ---- Display and windows ------------------------------------------------------------------------

int backend_depth(void) {
    SDL_DisplayMode mode;
    if (!video() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    switch (SDL_BYTESPERPIXEL(mode.format)) {
    case 4:
        return 32;
    case 3:
        return 24;
    case 2:
        return SDL_BITSPERPIXEL(mode.format) == 15 ? 15 : 16;
    default:
        return static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    }
}

void backend_screen_size(int* width, int* height) {
    SDL_Rect bounds = {0, 0, 0, 0};
    if (video() && (SDL_GetDisplayUsableBounds(0, &bounds) == 0 || SDL_GetDisplayBounds(0, &bounds) == 0) &&
        bounds.w > 0 && bounds.h > 0) {
        *width = bounds.w;
        *height = bounds.h;
        return;
    }
    *width = *height = INT_MAX;  // no display: the window creation fails anyway
}

void backend_decorations(int* width, int* height) {
    *width = sdl.border_width;
    *height = sdl.border_height;
}

// The window manager's frame around a client area, in pixels on each side.
struct frame_extents {
    int top;
    int left;
    int bottom;
    int right;
};

// The window manager reports its frame only once the window is mapped; wait a little for it.
static bool frame_borders(SDL_Window* window, frame_extents* frame) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(window, &frame->top, &frame->left, &frame->bottom, &frame->right) != 0)
            return false;  // not supported by this video driver
        if (frame->top + frame->left + frame->bottom + frame->right > 0) return true;
        SDL_Delay(5);
    }
    return false;
}

// The outer size is the one asked for: the client area gets what the frame leaves of it.
bool backend_create_window(HWND handle, const char* title, int x, int y, int outer_width, int outer_height,
                           int* client_width, int* client_height) {
    if (!video()) return false;
    SDL_Window* window = SDL_CreateWindow(title, x, y, outer_width > 0 ? outer_width : 1,
                                          outer_height > 0 ? outer_height : 1,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    SDL_ShowWindow(window);
    int width = outer_width, height = outer_height;
    frame_extents frame = {0, 0, 0, 0};
    if (frame_borders(window, &frame)) {
        sdl.border_width = frame.left + frame.right;
        sdl.border_height = frame.top + frame.bottom;
        sdl.border_left = frame.left;
        sdl.border_top = frame.top;
        width = outer_width - sdl.border_width;
        height = outer_height - sdl.border_height;
        if (width < 1) width = 1;
        if (height < 1) height = 1;
        SDL_SetWindowSize(window, width, height);
        // SDL places the client area; x, y is where the frame's corner goes.
        SDL_SetWindowPosition(window, x + frame.left, y + frame.top);
    }
    sdl.windows.push_back(native_window{handle, window, SDL_GetWindowID(window), false});
    *client_width = width;
    *client_height = height;
    return true;
}

static bool framed(DWORD style) {
    return (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
}

static bool display_bounds(int index, SDL_Rect* bounds) {
    return video() && SDL_GetDisplayBounds(index, bounds) == 0 && bounds->w > 0 && bounds->h > 0;
}

// A frameless window on its whole monitor becomes SDL's desktop fullscreen window, which window
// managers keep above panels; anything else is a window of its own frame and rectangle, where the
// frame the window manager draws is taken off the outer size as at creation.
bool backend_place_window(HWND handle, DWORD style, int x, int y, int outer_width, int outer_height,
                          int* client_width, int* client_height) {
    const native_window* native = find_native(handle);
    if (!native) return false;
    SDL_Window* window = native->window;
    SDL_Rect monitor;
    const int index = SDL_GetWindowDisplayIndex(window);
    if (!framed(style) && display_bounds(index < 0 ? 0 : index, &monitor) && x == monitor.x && y == monitor.y &&
        outer_width == monitor.w && outer_height == monitor.h) {
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
        *client_width = monitor.w;
        *client_height = monitor.h;
        return true;
    }
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window, 0);
    const bool frame = framed(style);
    SDL_SetWindowBordered(window, frame ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    int width = outer_width - (frame ? sdl.border_width : 0);
    int height = outer_height - (frame ? sdl.border_height : 0);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, x + (frame ? sdl.border_left : 0), y + (frame ? sdl.border_top : 0));
    *client_width = width;
    *client_height = height;
    return true;
}

// The client area lies the frame's left and top widths inside the outer corner, as
// backend_window_origin counts them.
void backend_client_offset(HWND handle, DWORD, int* left, int* top) {
    const native_window* native = find_native(handle);
    const bool frameless =
        !native || (SDL_GetWindowFlags(native->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS)) != 0;
    *left = frameless ? 0 : sdl.border_left;
    *top = frameless ? 0 : sdl.border_top;
}

// SDL places client areas; the frame's corner lies the frame's width above and left of it.
void backend_window_origin(HWND handle, int* x, int* y) {
    const native_window* native = find_native(handle);
    if (!native) return;
    SDL_GetWindowPosition(native->window, x, y);
    if (SDL_GetWindowFlags(native->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS)) return;
    *x -= sdl.border_left;
    *y -= sdl.border_top;
}

int backend_window_monitor(HWND handle) {
    const native_window* native = find_native(handle);
    const int index = native ? SDL_GetWindowDisplayIndex(native->window) : 0;
    return index < 0 ? 0 : index;
}

bool backend_monitor_rect(int index, RECT* whole, RECT* usable) {
    SDL_Rect bounds, work;
    if (!display_bounds(index, &bounds)) return false;
    if (SDL_GetDisplayUsableBounds(index, &work) != 0 || work.w <= 0 || work.h <= 0) work = bounds;
    *whole = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    *usable = RECT{work.x, work.y, work.x + work.w, work.y + work.h};
    return true;
}

// The icon's palette indexes become opaque 32-bit pixels.
void backend_set_icon(HWND handle, const RGBQUAD* palette, const uint8_t* pixels, int size) {
    const native_window* native = find_native(handle);
    if (!native || size <= 0) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    for (int y = 0; y < size; ++y) {
        Uint32* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(icon->pixels) + y * icon->pitch);
        for (int x = 0; x < size; ++x) {
            const RGBQUAD& colour = palette[pixels[y * size + x] & 15];
            row[x] = 0xFF000000u | (Uint32{colour.rgbRed} << 16) | (Uint32{colour.rgbGreen} << 8) | colour.rgbBlue;
        }
    }
    SDL_SetWindowIcon(native->window, icon);
    SDL_FreeSurface(icon);
}

void backend_destroy_window(HWND handle) {
    for (size_t i = 0; i < sdl.windows.size(); ++i) {
        if (sdl.windows[i].handle != handle) continue;
        SDL_DestroyWindow(sdl.windows[i].window);
        sdl.windows.erase(sdl.windows.begin() + static_cast<ptrdiff_t>(i));
        return;
    }
}

// ---- Presentation -------------------------------------------------------------------------------

static Uint32 dib_format(int bits_per_pixel) {
    switch (bits_per_pixel) {
    case 16:
        return SDL_PIXELFORMAT_XRGB1555;
    case 24:
        return SDL_PIXELFORMAT_BGR24;  // bytes blue, green, red
    default:
        return SDL_PIXELFORMAT_XRGB8888;  // bytes blue, green, red, 0
    }
}

// The surface is fetched anew each time: a resize invalidates the previous one.
void backend_present(HWND handle, const dib_copy* copy) {
    const native_window* native = find_native(handle);
    if (!native || copy->width <= 0 || copy->height <= 0) return;
    SDL_Surface* surface = SDL_GetWindowSurface(native->window);
    if (!surface || copy->dest_x >= surface->w || copy->dest_y >= surface->h) return;
    const int width = copy->width < surface->w - copy->dest_x ? copy->width : surface->w - copy->dest_x;
    const int height = copy->height < surface->h - copy->dest_y ? copy->height : surface->h - copy->dest_y;
    const Uint32 source_format = dib_format(copy->bits_per_pixel);
    const int row_bytes = width * (copy->bits_per_pixel / 8);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;

    uint8_t* target = static_cast<uint8_t*>(surface->pixels) + copy->dest_y * surface->pitch +
                      copy->dest_x * surface->format->BytesPerPixel;
    if (copy->pitch > 0 && copy->pitch <= INT_MAX) {
        // Top-down rows: one conversion over the whole rectangle, the bitmap's stride as its pitch.
        SDL_ConvertPixels(width, height, source_format, copy->top_row, static_cast<int>(copy->pitch),
                          surface->format->format, target, surface->pitch);
    } else {
        // Bottom-up rows (or a stride SDL cannot take): one row at a time.
        for (int row = 0; row < height; ++row)
            SDL_ConvertPixels(width, 1, source_format, copy->top_row + copy->pitch * row, row_bytes,
                              surface->format->format, target + row * surface->pitch, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(native->window);
}

// ---- Events -------------------------------------------------------------------------------------

static void key_event(const SDL_KeyboardEvent& key) {
    const native_window* native = find_native_by_id(key.windowID);
    const int vk = virtual_key(key.keysym.sym);
    if (!native || vk == 0) return;
    const int modifiers = modifier_state(key.keysym.mod);
    const bool down = key.type == SDL_KEYDOWN;
    const bool alt = (modifiers & FALT) != 0;
    // lParam: repeat count 1, context bit (alt held), previous state (repeat or release), transition
    // state (release). SDL's scan codes are not the keyboard's, so that field stays 0.
    LPARAM lparam = 1;
    if (alt) lparam |= static_cast<LPARAM>(1) << 29;
    if (key.repeat || !down) lparam |= static_cast<LPARAM>(1) << 30;
    if (!down) lparam |= static_cast<LPARAM>(static_cast<DWORD>(1) << 31);
    const UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    core_post_key(native->handle, message, static_cast<WPARAM>(vk), lparam, modifiers);
}

// The key state of a mouse message (MK_*): the buttons held and Ctrl.
static WPARAM key_state(Uint32 buttons) {
    WPARAM keys = 0;
    if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
    if (SDL_GetModState() & KMOD_CTRL) keys |= MK_CONTROL;
    return keys;
}

// Buttons and moves inside the client area, in client coordinates.
static void mouse_event(HWND handle, UINT message, int x, int y, WPARAM keys) {
    int width = 0, height = 0;
    core_client_size(handle, &width, &height);
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    PostMessageA(handle, message, keys, MAKELPARAM(x, y));
}

// The left and middle buttons; the key state holds the button of the message while it is down.
static void button_event(const SDL_MouseButtonEvent& button) {
    const native_window* native = find_native_by_id(button.windowID);
    if (!native || button.which == SDL_TOUCH_MOUSEID) return;
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    if (button.button == SDL_BUTTON_X1 || button.button == SDL_BUTTON_X2) {
        // The side buttons' presses only (back X1, forward X2), the button in the high word.
        const WORD side = button.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
        const WORD keys = (WORD)key_state(SDL_GetMouseState(nullptr, nullptr));
        if (down) mouse_event(native->handle, WM_XBUTTONDOWN, button.x, button.y, MAKEWPARAM(keys, side));
        return;
    }
    if (button.button != SDL_BUTTON_LEFT && button.button != SDL_BUTTON_MIDDLE) return;
    const bool left = button.button == SDL_BUTTON_LEFT;
    const Uint32 mask = SDL_BUTTON(button.button);
    Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    buttons = down ? (buttons | mask) : (buttons & ~mask);
    const UINT message = left ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP) : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
    mouse_event(native->handle, message, button.x, button.y, key_state(buttons));
}

static void motion_event(const SDL_MouseMotionEvent& motion) {
    const native_window* native = find_native_by_id(motion.windowID);
    if (!native || motion.which == SDL_TOUCH_MOUSEID) return;
    mouse_event(native->handle, WM_MOUSEMOVE, motion.x, motion.y, key_state(motion.state));
}

// The vertical wheel as WM_MOUSEWHEEL: WHEEL_DELTA a notch, finer turns (touchpads) in proportion,
// rounded; a turn beyond what the signed 16-bit field holds is cut to its end. The cursor goes in
// screen coordinates, as Windows sends it (SDL's window position is its client area's). The
// horizontal wheel and turns that round to nothing send no message.
static void wheel_event(const SDL_MouseWheelEvent& wheel) {
    const native_window* native = find_native_by_id(wheel.windowID);
    if (!native || wheel.which == SDL_TOUCH_MOUSEID) return;
    const int delta = wheel_delta(wheel.preciseY);
    if (delta == 0) return;
    int x = 0, y = 0;
    SDL_GetWindowPosition(native->window, &x, &y);
    const WPARAM keys = key_state(SDL_GetMouseState(nullptr, nullptr));
    PostMessageA(native->handle, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<int16_t>(delta))),
                 MAKELPARAM(x + wheel.mouseX, y + wheel.mouseY));
}

// Size changes are posted only when the client size really changed; minimised is 0 x 0.
static void window_event(const SDL_WindowEvent& event) {
    native_window* native = find_native_by_id(event.windowID);
    if (!native) return;
    const HWND handle = native->handle;
    int width = 0, height = 0;
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
        if (!native->minimised) core_set_client_size(handle, event.data1, event.data2, false, false);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        native->minimised = true;
        core_set_client_size(handle, 0, 0, false, false);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        native->minimised = false;
        SDL_GetWindowSize(native->window, &width, &height);
        core_set_client_size(handle, width, height, false, false);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        core_invalidate(handle);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        PostMessageA(handle, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// ---- Drops --------------------------------------------------------------------------------------

// SDL announces a drop with SDL_DROPBEGIN, gives one SDL_DROPFILE a name and ends it with
// SDL_DROPCOMPLETE, all from one native event; together they become one WM_DROPFILES. A drop whose
// begin or end did not come (SDL's queue full, a driver that sends neither) is still delivered with
// the names that came, at the latest when the pump has taken every event.

static open_drop* find_open_drop(Uint32 window_id) {
    for (open_drop& open : sdl.drops)
        if (open.window_id == window_id) return &open;
    return nullptr;
}

// Posts the window's open drop, if any; the core frees a drop nobody takes.
static void deliver_drop(Uint32 window_id) {
    for (size_t i = 0; i < sdl.drops.size(); ++i) {
        if (sdl.drops[i].window_id != window_id) continue;
        const native_window* native = find_native_by_id(window_id);
        core_drop_post(native ? native->handle : nullptr, sdl.drops[i].drop);
        sdl.drops.erase(sdl.drops.begin() + static_cast<ptrdiff_t>(i));
        return;
    }
}

// The window's open drop, opened now when there is none; null without memory.
static open_drop* drop_for(Uint32 window_id) {
    if (open_drop* open = find_open_drop(window_id)) return open;
    const HDROP drop = core_drop_new();
    if (!drop) return nullptr;
    try {
        sdl.drops.push_back(open_drop{window_id, drop});
    } catch (const std::bad_alloc&) {
        DragFinish(drop);
        return nullptr;
    }
    return &sdl.drops.back();
}

// SDL hands over the name of a file or a text; both are ours to free.
static void drop_event(const SDL_DropEvent& event) {
    switch (event.type) {
    case SDL_DROPBEGIN:
        deliver_drop(event.windowID);
        drop_for(event.windowID);
        break;
    case SDL_DROPFILE:
        if (open_drop* open = drop_for(event.windowID); open && event.file) core_drop_add(open->drop, event.file);
        break;
    case SDL_DROPCOMPLETE:
        deliver_drop(event.windowID);
        break;
    default:  // SDL_DROPTEXT: no files in it
        break;
    }
    SDL_free(event.file);
}

static void deliver_every_drop(void) {
    while (!sdl.drops.empty()) deliver_drop(sdl.drops.front().window_id);
}

static void translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        key_event(event.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        button_event(event.button);
        break;
    case SDL_MOUSEMOTION:
        motion_event(event.motion);
        break;
    case SDL_MOUSEWHEEL:
        wheel_event(event.wheel);
        break;
    case SDL_WINDOWEVENT:
        window_event(event.window);
        break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
        drop_event(event.drop);
        break;
    case SDL_QUIT:  // e.g. the session ending: every window is asked to close
        for (const native_window& window : sdl.windows) PostMessageA(window.handle, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void backend_pump(void) {
    if (!sdl.available) return;
    orderly_end_armed = 1;  // the program reads its queue, so a close request will be seen
    SDL_Event event;
    while (SDL_PollEvent(&event)) translate(event);
    deliver_every_drop();
    close_on_deferred_signal();
}

// An event that gives no message but ends SDL_WaitEvent, after which backend_wait finds the worker's
// message in the core's inbox. SDL's queue is locked: safe from any thread, and a no-op once SDL is
// down.
void backend_wake(void) {
    SDL_Event event = {};
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
}

// SDL_WaitEventTimeout(NULL, ...) sleeps until an event is there without taking it; events that give
// no message (a key without a name, a move outside the window) mean waiting again. The sleep ends
// when the next timer is due, and now and then to see a deferred signal, which no event announces.
bool backend_wait(void) {
    if (!sdl.available || sdl.windows.empty()) return false;
    while (!core_pending()) {
        if (sdl.windows.empty()) return false;
        const DWORD timer = core_timer_wait();
        const int wait = timer < static_cast<DWORD>(SIGNAL_POLL_MS) ? static_cast<int>(timer) : SIGNAL_POLL_MS;
        SDL_WaitEventTimeout(nullptr, wait);
        backend_pump();
    }
    return true;
}

uint64_t backend_clock(void) {
    return SDL_GetTicks64();
}

// ---- Message boxes ------------------------------------------------------------------------------

// Tab stops every 8 columns; a new line starts at column 0.
static std::string expand_tabs(const char* text) {
    std::string expanded;
    size_t column = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == '\t') {
            do {
                expanded += ' ';
                ++column;
            } while (column % 8 != 0);
            continue;
        }
        expanded += *c;
        column = *c == '\n' ? 0 : column + 1;
    }
    return expanded;
}

void backend_message_box(HWND, const char* text, const char* caption, UINT) {
    install_signal_handlers();
    // Nobody reads the queue while the box is up: a signal then ends the program at once.
    const sig_atomic_t armed = orderly_end_armed;
    orderly_end_armed = 0;
    const std::string shown = expand_tabs(text);
    const bool shown_ok = SDL_ShowSimpleMessageBox(0, caption, shown.c_str(), nullptr) == 0;
    orderly_end_armed = armed;
    if (!shown_ok) fprintf(stderr, "%s: %s\n", caption, text);
}

void backend_finish(void) {
    const int signal_number = deferred_signal;
    if (signal_number == 0) return;
    orderly_end_armed = 0;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build checks for leaks here, since ending by the signal skips the check at exit.
    __lsan_do_leak_check();
#endif
    end_now(signal_number);
}
