// viewer_state: the program-wide settings and view state, one record for the whole run.
//
// Fields start at the values below. The options fill the first group, load_faces the device fields,
// faces and span_renderer, prepare_smooth the pyramids and smooth_renderer, the window code the window
// fields and the frame buffer, and the commands the view angles, the zoom and smooth.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "state/image.h"

#define REDRAW_NONE 0
#define REDRAW_BLIT 1
#define REDRAW_FULL 2

#define FACE_NAME_SIZE 260
// The largest -m: within what a 32-bit process can address beside its faces and frame.
#define MAX_TILE_BUDGET_MIB 1536
// The fastest -r: a turn a second either way.
#define MAX_AUTOROTATION_SPEED 360.0

// Draws one frame row: the ray of its leftmost pixel and the step to the next (16.16), and the first
// byte of the row; writes frame_width device pixels.
typedef void (*span_routine)(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz,
                             uint8_t* out);

// Draws one frame row smoothly: as span_routine, and the step from this row's leftmost ray to the next
// row's (16.16), from which each run takes its level.
typedef void (*smooth_routine)(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                               int32_t ry, int32_t rz, uint8_t* out);

struct viewer_state_record {
    int grayscale = 0;                     // -g: faces turned gray while loading
    int equirect = 0;                      // -e: the one file is an equirectangular panorama
    double field_width = 0;                // -f: degrees the panorama covers across and down; 0: not given
    double field_height = 0;
    int cube_layout = 0;                   // -c: the one file's packed cube layout (a cube_layout); 0 none, -1 unknown
    uint8_t channel_order[3] = {0, 1, 2};  // -t: input channel taken by output red, green, blue
    int frame_width = 640;                 // requested outer size, then the client size
    int frame_height = 480;
    double view_scale = 1.0;  // reciprocal of the zoom: 1.0 spans 90 degrees across the width
    int zoom_given = 0;       // -z was given: a panorama's own start zoom does not apply
    double aspect = 1.0;      // vertical over horizontal ray step per pixel
    int device_bits = 0;      // display depth: 15, 16, 24 or 32
    int device_bytes = 0;     // (device_bits + 7) / 8
    span_routine span_renderer = nullptr;
    image faces[6] = {};  // device-format faces by face slot; owned, freed when another panorama opens
    int smooth = 0;       // -s, or the A key: bilinear texels from the level pyramids
    int tile_budget_mib = 256;  // -m: what a tiled cube's tiles may take
    int inertia = 0;                   // -i: the view coasts on after a middle-button grab
    double autorotation_speed = 0;     // -r: degrees of yaw a second once left alone; 0 off
    smooth_routine smooth_renderer = nullptr;  // set once the pyramids are built
    image_pyramid pyramids[6] = {};            // the levels of faces[slot]; owned, as faces
    smooth_routine tiled_renderer = nullptr;   // a tiled cube's nearest renderer, used for frames in
                                               // span_renderer's place: it takes the row step for its levels
    int angle_step = 10;  // degrees per key step at view_scale 1.0
    double yaw = 0.0;     // degrees, never wrapped
    double pitch = 0.0;
    double roll = 0.0;
    int redraw = REDRAW_BLIT;
    int mouse_x = 0;  // client position of the last press or drag step
    int mouse_y = 0;
    int grab = 0;                           // the middle button holds grab_direction under the cursor
    double grab_direction[3] = {0, 0, 0};  // in the cube's axes, as the view matrix maps rays there
    HINSTANCE instance = nullptr;
    HWND main_window = nullptr;
    HACCEL accelerators = nullptr;
    uint8_t* frame_buffer = nullptr;  // frame_width x frame_height device pixels, rows packed; owned
    BITMAPINFOHEADER frame_header = {};
};

extern viewer_state_record viewer_state;
