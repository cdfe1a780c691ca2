// Fullscreen: the main window loses its caption and frame and covers its whole monitor, and gets
// back the style and the outer rectangle it had before. Whether it is fullscreen is read from its
// style, so nothing here can disagree with the window.
#include "window/window.h"

#include "platform/win32.h"
#include "state/viewer_state.h"

// The windowed style and outer rectangle, kept while the window is fullscreen.
static DWORD windowed_style = 0;
static RECT windowed_rect = {};

int is_fullscreen() {
    HWND window = viewer_state.main_window;
    if (window == nullptr) return 0;
    return (GetWindowLongA(window, GWL_STYLE) & WS_CAPTION) == 0;
}

// The size change that follows arrives as WM_SIZE, which re-renders at the new client size.
static int enter_fullscreen() {
    HWND window = viewer_state.main_window;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return 0;
    if (!GetWindowRect(window, &windowed_rect)) return 0;
    windowed_style = (DWORD)GetWindowLongA(window, GWL_STYLE);
    SetWindowLongA(window, GWL_STYLE, (LONG)((windowed_style & ~(DWORD)WS_OVERLAPPEDWINDOW) | WS_POPUP));
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return 1;
}

int leave_fullscreen() {
    if (!is_fullscreen()) return 0;
    HWND window = viewer_state.main_window;
    SetWindowLongA(window, GWL_STYLE, (LONG)windowed_style);
    const RECT& area = windowed_rect;
    SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return 1;
}

int toggle_fullscreen() {
    if (viewer_state.main_window == nullptr) return 0;
    return is_fullscreen() ? leave_fullscreen() : enter_fullscreen();
}
