// The view matrix from yaw, pitch and roll, and the 16.16 ray set-up of a frame, handed to the span
// renderer one row at a time. All floating point of the renderer happens here, once per frame.
#include "render/view.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "state/viewer_state.h"

static const double PI = 3.141592653589793;

// The ray set-up forms, per component, frame_width x column_step + frame_height x row_step in 32 bits.
// Rows of the view matrix have components of at most 1, so that sum is at most SPREAD_UNIT x spread,
// spread = |scale| x (1 + |aspect| x frame_height / frame_width) (the frame is 2 x scale wide, in
// 16.16), plus half a unit of rounding for each of the frame_width + frame_height steps. Every ray of the
// frame, and every ray a span renderer steps to, is forward plus at most half that sum, so keeping the
// sum within FIXED_SUM_MAX keeps all of the 32-bit ray arithmetic in range. SPREAD_MARGIN covers the
// rounding of the doubles (a few units in 2^-53) many times over. For frames up to a few thousand
// pixels the largest spread is just under 16384.
static const double FIXED_SUM_MAX = 2147483647.0;
static const double SPREAD_UNIT = 131072.0;
static const double SPREAD_MARGIN = 1.0 - 1e-9;

void axis_rotation(double matrix[9], double angle, int axis) {
    int p, q;
    switch (axis) {
    case 0: p = 1, q = 2; break;
    case 1: p = 0, q = 2; break;
    case 2: p = 0, q = 1; break;
    default: return;
    }
    double theta = angle * PI / 180.0;
    double c = cos(theta), s = sin(theta);
    double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    r[3 * p + p] = c;
    r[3 * q + q] = c;
    r[3 * p + q] = -s;
    r[3 * q + p] = s;

    // matrix <- matrix x r, every element from a copy of the old matrix, the terms added in order
    double old[9];
    memcpy(old, matrix, sizeof old);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            matrix[3 * row + col] =
                old[3 * row] * r[col] + old[3 * row + 1] * r[3 + col] + old[3 * row + 2] * r[6 + col];
        }
    }
}

int32_t to_fixed(double value) {
    double scaled = value * 65536.0;
    double rounded = scaled < 0 ? scaled - 0.5 : scaled + 0.5;  // then truncated toward zero
    // NaN has no value and the 32-bit range ends where it ends: no conversion outside it.
    if (rounded != rounded) return 0;
    if (rounded >= 2147483648.0) return INT32_MAX;
    if (rounded <= -2147483649.0) return INT32_MIN;
    return (int32_t)rounded;
}

// view_scale as it is while the frame's ray arithmetic stays in range, otherwise the largest scale of
// the same sign for which it does (view_scale itself is left alone).
static double ray_scale(double view_scale, double aspect, int width, int height) {
    double spread = 1.0 + fabs(aspect) * height / width;
    double limit = (FIXED_SUM_MAX - 0.5 * ((double)width + height) - 2.0) / SPREAD_UNIT * SPREAD_MARGIN;
    if (limit < 0) limit = 0;
    if (fabs(view_scale) * spread <= limit) return view_scale;
    return copysign(limit / spread, view_scale);
}

// a + b in the wrapping 32-bit arithmetic of 16.16 values
static inline int32_t add_fixed(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

void render_frame() {
    viewer_state_record& state = viewer_state;
    const int width = state.frame_width, height = state.frame_height;
    if (width <= 0 || height <= 0 || !state.frame_buffer || !state.span_renderer) return;

    double view_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    axis_rotation(view_matrix, state.pitch, 0);
    axis_rotation(view_matrix, state.yaw, 1);
    axis_rotation(view_matrix, state.roll, 2);

    // Row 0 steps along a row, row 1 from row to row (aspect sets its length), row 2 is forward.
    double scale = ray_scale(state.view_scale, state.aspect, width, height);
    double k = scale * state.aspect * height / width;
    int32_t column_step[3], row_step[3], forward[3], row_start[3];
    for (int c = 0; c < 3; c++) {
        column_step[c] = to_fixed(view_matrix[c] * scale * (2.0 / width));
        row_step[c] = to_fixed(view_matrix[3 + c] * k * (2.0 / height));
        forward[c] = to_fixed(view_matrix[6 + c]);
    }
    // The top-left ray: forward less half the frame in each direction, halved toward zero.
    for (int c = 0; c < 3; c++) {
        uint32_t across = (uint32_t)width * (uint32_t)column_step[c] + (uint32_t)height * (uint32_t)row_step[c];
        row_start[c] = add_fixed(forward[c], -((int32_t)across / 2));
    }

    uint8_t* row = state.frame_buffer;
    const size_t row_bytes = (size_t)width * state.device_bytes;
    const smooth_routine smooth = state.smooth ? state.smooth_renderer : nullptr;
    for (int j = 0; j < height; j++) {
        if (smooth) {
            smooth(row_start[0], column_step[0], row_start[1], column_step[1], row_start[2], column_step[2], row_step[0],
                   row_step[1], row_step[2], row);
        } else {
            state.span_renderer(row_start[0], column_step[0], row_start[1], column_step[1], row_start[2],
                                column_step[2], row);
        }
        row += row_bytes;
        for (int c = 0; c < 3; c++) row_start[c] = add_fixed(row_start[c], row_step[c]);
    }
}
