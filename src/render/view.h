// The view matrix from yaw, pitch and roll, and the 16.16 ray set-up of one frame.
#pragma once

#include <cstdint>

// matrix <- matrix x R, R the rotation by angle degrees about axis 0 (x), 1 (y) or 2 (z); other axes
// leave the matrix unchanged. Matrices are 3 x 3, row by row.
void axis_rotation(double matrix[9], double angle, int axis);
// value x 65536 rounded half away from zero.
int32_t to_fixed(double value);
// Renders the view of viewer_state into frame_buffer, one span_renderer call per row (smooth_renderer's
// when smooth is on and it is set).
void render_frame();
