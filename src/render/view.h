// The view matrix from yaw, pitch and roll, and the 16.16 ray set-up of one frame.
#pragma once

#include <cstdint>

#include "state/viewer_state.h"

// sin and cos of angle degrees, the same bits on every build: the angle reduced exactly in degrees,
// then fixed polynomials in double arithmetic (no library call, whose last bit differs between
// runtimes). 0 and +-1 exactly at multiples of 90 degrees; 0 and 1 for NaN and the infinities.
void degree_sin_cos(double angle, double* s, double* c);
// matrix <- matrix x R, R the rotation by angle degrees about axis 0 (x), 1 (y) or 2 (z); other axes
// leave the matrix unchanged. Matrices are 3 x 3, row by row.
void axis_rotation(double matrix[9], double angle, int axis);
// value x 65536 rounded half away from zero.
int32_t to_fixed(double value);
// The view matrix of state's pitch, then yaw, then roll.
void view_matrix_of(const viewer_state_record& state, double matrix[9]);
// The 16.16 set-up of a frame: the step along a row, the step from row to row, the top-left ray.
struct view_rays {
    int32_t column_step[3], row_step[3], row_start[3];
};
// The rays of state's view at its frame size (frame_width and frame_height at least 1).
void frame_rays(const viewer_state_record& state, view_rays* rays);
// The ray frame_rays sets up for the point (x, y) of state's frame (pixel x, y at its top-left corner,
// as the renderers sample it), in the view's own axes: across to the right and down per unit forward,
// with the frame's own scale and aspect. Its direction in the cube is across x matrix row 0 + down x
// row 1 + row 2 of view_matrix_of. Frame width and height at least 1.
void pixel_view_ray(const viewer_state_record& state, double x, double y, double* across, double* down);
// Renders the view of viewer_state into frame_buffer, one span_renderer call per row (smooth_renderer's
// when smooth is on and it is set).
void render_frame();
// The slots whose faces render_frame samples in the view of viewer_state, a bit a slot: every face
// one of its rows' runs lies on.
unsigned frame_slots();
