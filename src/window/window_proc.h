// The window procedure of the class "main" and the view commands it applies.
#pragma once

#include "platform/win32.h"

enum view_command {
    CMD_TURN_LEFT = 1001,
    CMD_TURN_RIGHT = 1002,
    CMD_TURN_UP = 1003,
    CMD_TURN_DOWN = 1004,
    CMD_ROLL_PLUS = 1005,
    CMD_ROLL_MINUS = 1006,
    CMD_ZOOM_IN = 1011,
    CMD_ZOOM_OUT = 1012,
    CMD_TURN_AROUND = 1022,
    CMD_QUARTER_LEFT = 1023,
    CMD_QUARTER_RIGHT = 1024,
    CMD_QUARTER_UP = 1025,
    CMD_QUARTER_DOWN = 1026,
    CMD_LOOK_FRONT = 1031,
    CMD_LOOK_BACK = 1032,
    CMD_LOOK_LEFT = 1033,
    CMD_LOOK_RIGHT = 1034,
    CMD_LOOK_UP = 1035,
    CMD_LOOK_DOWN = 1036,
    CMD_FULLSCREEN = 1041,
    CMD_LEAVE_FULLSCREEN = 1042,
    CMD_SMOOTH = 1051,
    CMD_NEXT_PANORAMA = 1061,
    CMD_PREVIOUS_PANORAMA = 1062,
    CMD_RELOAD = 1063,
    CMD_QUIT = 1064,
    CMD_INFO = 1071,
    CMD_KEY_LIST = 1072,
    CMD_SAVE_VIEW = 1073,
    CMD_OPEN_FILE = 1081,
};

// What the browse commands do, set by the start-up: step +1 opens the next panorama of the folder, -1
// the previous, 0 the one on screen again; 1 when another panorama is on screen. Null: they do nothing.
extern int (*browse_routine)(int step);

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Applies one command number to viewer_state; returns 1 when it was a command that acted (redraw
// raised), else 0. Leaving fullscreen while windowed does nothing, like a number that is no command.
int apply_command(int command);
