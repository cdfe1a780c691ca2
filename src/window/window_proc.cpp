// The window procedure of the class "main": one small handler per message, and the view commands.
// Handlers never draw; they change viewer_state and raise redraw for the main loop.
#include "window/window_proc.h"

#include "load/levels.h"
#include "load/loader.h"
#include "state/viewer_state.h"
#include "window/drop.h"
#include "window/motion.h"
#include "window/overlay.h"
#include "window/pointer.h"
#include "window/save.h"
#include "window/window.h"

int (*browse_routine)(int step) = nullptr;

static int browse(int step) {
    return browse_routine != nullptr && browse_routine(step);
}

// The look commands set the zoom back to 1 and every angle to an exact value.
static void look(double yaw, double pitch) {
    viewer_state.view_scale = 1.0;
    viewer_state.yaw = yaw;
    viewer_state.pitch = pitch;
    viewer_state.roll = 0.0;
}

// Turns and rolls move by the step angle_step x view_scale degrees, computed in the one expression
// that applies it; the half and quarter turns are whole degrees whatever the zoom.
int apply_command(int command) {
    viewer_state_record& v = viewer_state;
    switch (command) {
    case CMD_TURN_LEFT: v.yaw = v.yaw - v.angle_step * v.view_scale; break;
    case CMD_TURN_RIGHT: v.yaw = v.yaw + v.angle_step * v.view_scale; break;
    case CMD_TURN_UP: v.pitch = v.pitch - v.angle_step * v.view_scale; break;
    case CMD_TURN_DOWN: v.pitch = v.pitch + v.angle_step * v.view_scale; break;
    case CMD_ROLL_PLUS: v.roll = v.roll + v.angle_step * v.view_scale; break;
    case CMD_ROLL_MINUS: v.roll = v.roll - v.angle_step * v.view_scale; break;
    case CMD_ZOOM_IN: v.view_scale = zoomed_in(v.view_scale); break;
    case CMD_ZOOM_OUT: v.view_scale = zoomed_out(v.view_scale); break;
    case CMD_TURN_AROUND: v.yaw = v.yaw + 180; break;
    case CMD_QUARTER_LEFT: v.yaw = v.yaw - 90; break;
    case CMD_QUARTER_RIGHT: v.yaw = v.yaw + 90; break;
    case CMD_QUARTER_UP: v.pitch = v.pitch - 90; break;
    case CMD_QUARTER_DOWN: v.pitch = v.pitch + 90; break;
    case CMD_LOOK_FRONT: look(0.0, 0.0); break;
    case CMD_LOOK_BACK: look(180.0, 0.0); break;
    case CMD_LOOK_LEFT: look(-90.0, 0.0); break;
    case CMD_LOOK_RIGHT: look(90.0, 0.0); break;
    case CMD_LOOK_UP: look(0.0, -90.0); break;
    case CMD_LOOK_DOWN: look(0.0, 90.0); break;
    case CMD_FULLSCREEN:
        if (!toggle_fullscreen()) return 0;
        break;
    case CMD_LEAVE_FULLSCREEN:
        if (!leave_fullscreen()) return 0;
        break;
    case CMD_NEXT_PANORAMA:
        if (!browse(1)) return 0;
        break;
    case CMD_PREVIOUS_PANORAMA:
        if (!browse(-1)) return 0;
        break;
    case CMD_RELOAD:
        if (!browse(0)) return 0;
        break;
    case CMD_QUIT:
        // as the window's close button: the window goes, and the loop ends with exit code 0
        if (v.main_window == nullptr) return 0;
        PostMessageA(v.main_window, WM_CLOSE, 0, 0);
        return 1;
    case CMD_SMOOTH:
        // the pyramids are built on the first toggle on; without memory for them frames stay nearest
        v.smooth = !v.smooth;
        if (v.smooth) prepare_smooth();
        break;
    case CMD_INFO: overlay_toggle_info(); break;
    case CMD_KEY_LIST: overlay_toggle_key_list(); break;
    case CMD_SAVE_VIEW: save_view(); break;
    case CMD_OPEN_FILE: open_from_dialog(); break;  // the window is drawn again after the dialog
    default: return 0;  // not a command: nothing changes, nothing to redraw
    }
    v.redraw = REDRAW_FULL;
    return 1;
}

static LRESULT on_destroy() {
    PostQuitMessage(0);
    return 0;
}

// The size messages sent while the window is being created come before main_window is set; the
// first frame buffer is made right after creation instead.
static LRESULT on_size() {
    if (viewer_state.main_window == nullptr) return 0;
    resize_frame_buffer();
    viewer_state.redraw = REDRAW_FULL;
    return 0;
}

// A paint request asks only for the existing frame to be shown again; a pending full render stays.
// Without a frame buffer (failed allocation) the request is only acknowledged.
static LRESULT on_paint(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    if (viewer_state.frame_buffer != nullptr && viewer_state.redraw == REDRAW_NONE) {
        viewer_state.redraw = REDRAW_BLIT;
    }
    EndPaint(window, &paint);
    return 0;
}

// The key table sends WM_COMMAND back to the window before TranslateAcceleratorA returns, so the
// command is applied inside this handler; nothing is done after it.
static LRESULT on_key_down(WPARAM wparam, LPARAM lparam) {
    MSG key = {};
    key.hwnd = viewer_state.main_window;
    key.message = WM_KEYDOWN;
    key.wParam = wparam;
    key.lParam = lparam;
    key.time = 0;
    key.pt.x = 0;
    key.pt.y = 0;
    TranslateAcceleratorA(viewer_state.main_window, viewer_state.accelerators, &key);
    return 0;
}

static LRESULT on_command(WPARAM wparam) {
    apply_command(LOWORD(wparam));
    return 0;
}

static LRESULT on_left_button_down(LPARAM lparam) {
    viewer_state.mouse_x = LOWORD(lparam);
    viewer_state.mouse_y = HIWORD(lparam);
    return 0;
}

// Dragging with the left button turns the view by view_scale degrees per pixel moved, measured from
// the last recorded position.
static void left_drag(LPARAM lparam) {
    int x = LOWORD(lparam);
    int y = HIWORD(lparam);
    int dx = x - viewer_state.mouse_x;
    int dy = y - viewer_state.mouse_y;
    viewer_state.yaw = viewer_state.yaw + dx * viewer_state.view_scale;
    viewer_state.pitch = viewer_state.pitch + dy * viewer_state.view_scale;
    viewer_state.mouse_x = x;
    viewer_state.mouse_y = y;
    viewer_state.redraw = REDRAW_FULL;
}

// Client positions of the middle button and the wheel, signed as the window system gives them.
static int signed_word(WORD word) {
    return (short)word;
}

// Dragging with the middle button keeps the point pressed on under the cursor, where a yaw and pitch
// at the current roll can.
static void middle_drag(LPARAM lparam) {
    if (!viewer_state.grab) return;
    if (hold_direction(viewer_state.grab_direction, signed_word(LOWORD(lparam)), signed_word(HIWORD(lparam))))
        viewer_state.redraw = REDRAW_FULL;
    motion_grab_move();
}

static LRESULT on_mouse_move(WPARAM wparam, LPARAM lparam) {
    if (wparam & MK_LBUTTON) left_drag(lparam);
    if (wparam & MK_MBUTTON) middle_drag(lparam);
    return 0;
}

// The middle button takes hold of the direction under the cursor; the release lets it go.
static LRESULT on_middle_button_down(LPARAM lparam) {
    if (viewer_state.frame_width < 1 || viewer_state.frame_height < 1) return 0;
    pixel_direction(signed_word(LOWORD(lparam)), signed_word(HIWORD(lparam)), viewer_state.grab_direction);
    viewer_state.grab = 1;
    motion_grab_begin();
    return 0;
}

// With -i the view coasts on from the release.
static LRESULT on_middle_button_up() {
    if (viewer_state.grab) motion_grab_end();
    viewer_state.grab = 0;
    return 0;
}

// The wheel zooms about the centre; with Ctrl, and the cursor over the frame, towards the cursor: the
// direction under it stays there where a yaw and pitch at the current roll can keep it.
static LRESULT on_mouse_wheel(WPARAM wparam, LPARAM lparam) {
    POINT cursor = {signed_word(LOWORD(lparam)), signed_word(HIWORD(lparam))};
    const bool toward = (GET_KEYSTATE_WPARAM(wparam) & MK_CONTROL) != 0 &&
                        ScreenToClient(viewer_state.main_window, &cursor) && cursor.x >= 0 && cursor.y >= 0 &&
                        cursor.x < viewer_state.frame_width && cursor.y < viewer_state.frame_height;
    double direction[3];
    if (toward) pixel_direction(cursor.x, cursor.y, direction);
    if (!wheel_zoom(GET_WHEEL_DELTA_WPARAM(wparam))) return 0;
    if (toward) hold_direction(direction, cursor.x, cursor.y);
    viewer_state.redraw = REDRAW_FULL;
    return 0;
}

// Files dropped on the window open as if named on the command line.
static LRESULT on_drop_files(WPARAM wparam) {
    std::vector<std::string> names;
    if (dropped_names(reinterpret_cast<HDROP>(wparam), &names)) open_dropped(names);
    return 0;
}

// The mouse's side buttons: forward (XBUTTON2) opens the next panorama, back (XBUTTON1) the previous.
static LRESULT on_x_button_down(WPARAM wparam) {
    const WORD button = GET_XBUTTON_WPARAM(wparam);
    if (button == XBUTTON2) apply_command(CMD_NEXT_PANORAMA);
    else if (button == XBUTTON1) apply_command(CMD_PREVIOUS_PANORAMA);
    return TRUE;
}

// Tiles from the loader thread: the frame is drawn again with them.
static LRESULT on_tiles_loaded() {
    if (take_loaded_tiles()) viewer_state.redraw = REDRAW_FULL;
    return 0;
}

static LRESULT on_timer(WPARAM id) {
    if (id == MOTION_TIMER && motion_tick()) viewer_state.redraw = REDRAW_FULL;
    if (id == OVERLAY_TIMER) overlay_expire();
    return 0;
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Input stops the view's own motion before it acts.
    if (is_motion_input(message, wparam)) motion_input();
    switch (message) {
    case WM_DESTROY: return on_destroy();
    case WM_SIZE: return on_size();
    case WM_PAINT: return on_paint(window);
    case WM_KEYDOWN: return on_key_down(wparam, lparam);
    case WM_COMMAND: return on_command(wparam);
    case WM_LBUTTONDOWN: return on_left_button_down(lparam);
    case WM_MOUSEMOVE: return on_mouse_move(wparam, lparam);
    case WM_MBUTTONDOWN: return on_middle_button_down(lparam);
    case WM_MBUTTONUP: return on_middle_button_up();
    case WM_MOUSEWHEEL: return on_mouse_wheel(wparam, lparam);
    case WM_DROPFILES: return on_drop_files(wparam);
    case WM_XBUTTONDOWN: return on_x_button_down(wparam);
    case WM_TILES_LOADED: return on_tiles_loaded();
    case WM_TIMER: return on_timer(wparam);
    default: return DefWindowProcA(window, message, wparam, lparam);
    }
}
