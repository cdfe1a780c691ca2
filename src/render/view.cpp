// The view matrix from yaw, pitch and roll, and the 16.16 ray set-up of a frame, handed to the span
// renderer one row at a time. All floating point of the renderer happens here, once per frame, in
// plain double arithmetic (SSE2 on every build, sine and cosine our own), so that the Linux and the
// Windows builds set up the same rays bit for bit.
#include "render/view.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/span_run.h"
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

// Taylor coefficients 1 / n! of sine (odd n up to 17) and cosine (even n up to 18); on |x| <= pi / 4 the
// first term left out is below 2^-60 of the result.
static const double SIN_TERMS[] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800,
                                   1.0 / 6227020800.0, -1.0 / 1307674368000.0, 1.0 / 355687428096000.0};
static const double COS_TERMS[] = {-1.0 / 2, 1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800,
                                   1.0 / 479001600, -1.0 / 87178291200.0, 1.0 / 20922789888000.0,
                                   -1.0 / 6402373705728000.0};

void degree_sin_cos(double angle, double* s, double* c) {
    if (angle != angle || angle - angle != 0) {  // NaN and the infinities have no angle
        *s = 0, *c = 1;
        return;
    }
    // Reduced in degrees: fmod is exact, and so are the quadrant's multiples of 90; r lies in
    // [-45, 45], 0 exactly at every multiple of 90.
    double a = fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    int quadrant = (int)floor((a + 45.0) / 90.0);
    const double r = a - 90.0 * quadrant;
    quadrant &= 3;
    const double x = r * (PI / 180.0), x2 = x * x;
    double sp = SIN_TERMS[7], cp = COS_TERMS[8];
    for (int i = 6; i >= 0; i--) sp = sp * x2 + SIN_TERMS[i];
    for (int i = 7; i >= 0; i--) cp = cp * x2 + COS_TERMS[i];
    const double sine = x + x * x2 * sp, cosine = 1.0 + x2 * cp;
    switch (quadrant) {
    case 0: *s = sine, *c = cosine; break;
    case 1: *s = cosine, *c = -sine; break;
    case 2: *s = -sine, *c = -cosine; break;
    default: *s = -cosine, *c = sine; break;
    }
}

void axis_rotation(double matrix[9], double angle, int axis) {
    int p, q;
    switch (axis) {
    case 0: p = 1, q = 2; break;
    case 1: p = 0, q = 2; break;
    case 2: p = 0, q = 1; break;
    default: return;
    }
    double c, s;
    degree_sin_cos(angle, &s, &c);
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

void view_matrix_of(const viewer_state_record& state, double matrix[9]) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(matrix, identity, sizeof identity);
    axis_rotation(matrix, state.pitch, 0);
    axis_rotation(matrix, state.yaw, 1);
    axis_rotation(matrix, state.roll, 2);
}

void frame_rays(const viewer_state_record& state, view_rays* rays) {
    const int width = state.frame_width, height = state.frame_height;
    double view_matrix[9];
    view_matrix_of(state, view_matrix);

    // Row 0 steps along a row, row 1 from row to row (aspect sets its length), row 2 is forward.
    double scale = ray_scale(state.view_scale, state.aspect, width, height);
    double k = scale * state.aspect * height / width;
    int32_t* column_step = rays->column_step;
    int32_t* row_step = rays->row_step;
    int32_t* row_start = rays->row_start;
    int32_t forward[3];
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
}

// The double form of frame_rays' set-up: the top-left ray forward - scale x row 0 - k x row 1, and
// x column steps and y row steps from it.
void pixel_view_ray(const viewer_state_record& state, double x, double y, double* across, double* down) {
    const int width = state.frame_width, height = state.frame_height;
    const double scale = ray_scale(state.view_scale, state.aspect, width, height);
    const double k = scale * state.aspect * height / width;
    *across = scale * (2.0 * x / width - 1.0);
    *down = k * (2.0 * y / height - 1.0);
}

void render_frame() {
    viewer_state_record& state = viewer_state;
    const int width = state.frame_width, height = state.frame_height;
    if (width <= 0 || height <= 0 || !state.frame_buffer || !state.span_renderer) return;
    view_rays rays;
    frame_rays(state, &rays);
    const int32_t* column_step = rays.column_step;
    const int32_t* row_step = rays.row_step;
    int32_t* row_start = rays.row_start;

    uint8_t* row = state.frame_buffer;
    const size_t row_bytes = (size_t)width * state.device_bytes;
    // a tiled cube's nearest frames take the row step too, as the smooth ones do
    const smooth_routine smooth = state.smooth && state.smooth_renderer ? state.smooth_renderer : state.tiled_renderer;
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

unsigned frame_slots() {
    const viewer_state_record& state = viewer_state;
    const int width = state.frame_width, height = state.frame_height;
    if (width <= 0 || height <= 0) return 0;
    view_rays rays;
    frame_rays(state, &rays);
    const int32_t* step = rays.column_step;
    unsigned slots = 0;
    int32_t* row_start = rays.row_start;
    for (int j = 0; j < height; j++) {
        // The row's runs as the renderers cut them, each on one face.
        int32_t x = row_start[0], y = row_start[1], z = row_start[2];
        for (int remaining = width; remaining > 0;) {
            span_run run;
            const int slot = span_cut_ray(x, step[0], y, step[1], z, step[2], remaining, &run);
            if (slot < 0) break;  // the rest of the row is black
            slots |= 1u << slot;
            x = span_advance(x, run.n, step[0]);
            y = span_advance(y, run.n, step[1]);
            z = span_advance(z, run.n, step[2]);
            remaining -= run.n;
        }
        for (int c = 0; c < 3; c++) row_start[c] = add_fixed(row_start[c], rays.row_step[c]);
    }
    return slots;
}
