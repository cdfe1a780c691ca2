// The view under the pointer: pixel directions from the renderer's own ray set-up, the exact yaw and
// pitch that keep a direction under a pixel (the wheel towards the cursor, the middle-button grab), and
// the wheel's zoom steps beside the Page keys' ones.
#include "window/pointer.h"

#include <cmath>

#include "platform/win32.h"
#include "render/view.h"
#include "state/viewer_state.h"

static const double PI = 3.141592653589793;
static const double DEGREES = 180.0 / PI;
// A solved view is taken when the pixel's ray and the direction agree to this (1 - cos of about
// 1.4e-6 radians, a small part of a pixel at the closest zoom the wheel gives).
static const double HOLD_TOLERANCE = 1e-12;
// The two roots of q, in the order they are tried.
static const double SIGNS[2] = {1.0, -1.0};

double zoomed_in(double scale) {
    return scale / 1.1;
}

double zoomed_out(double scale) {
    return scale * 1.1;
}

// The step from scale to next as the wheel takes it: stopped at a bound it would pass, not taken
// where it leads further out from beyond one.
static double bounded(double scale, double next) {
    if (next < WHEEL_SCALE_MIN && next < scale) return scale > WHEEL_SCALE_MIN ? WHEEL_SCALE_MIN : scale;
    if (next > WHEEL_SCALE_MAX && next > scale) return scale < WHEEL_SCALE_MAX ? WHEEL_SCALE_MAX : scale;
    return next;
}

int wheel_zoom(int delta) {
    double& scale = viewer_state.view_scale;
    const double before = scale;
    if (delta % WHEEL_DELTA == 0) {
        const int notches = delta / WHEEL_DELTA;
        for (int i = 0; i < (notches < 0 ? -notches : notches); i++) {
            const double next = bounded(scale, notches > 0 ? zoomed_in(scale) : zoomed_out(scale));
            if (next == scale) break;  // at a bound
            scale = next;
        }
    } else {
        scale = bounded(scale, scale * pow(1.1, -delta / (double)WHEEL_DELTA));
    }
    return scale != before ? 1 : 0;
}

static double length(const double v[3]) {
    return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The cube direction of a view-axes ray (across, down, 1) in the view of state, of length 1.
static void view_direction(const viewer_state_record& state, double across, double down, double direction[3]) {
    double m[9];
    view_matrix_of(state, m);
    for (int c = 0; c < 3; c++) direction[c] = across * m[c] + down * m[3 + c] + m[6 + c];
    const double n = length(direction);
    for (int c = 0; c < 3; c++) direction[c] /= n;
}

void pixel_direction(int x, int y, double direction[3]) {
    double across, down;
    pixel_view_ray(viewer_state, x, y, &across, &down);
    view_direction(viewer_state, across, down, direction);
}

// angle degrees moved by whole turns to lie within half a turn of around.
static double nearest_turn(double angle, double around) {
    return around + remainder(angle - around, 360.0);
}

// The view matrix is pitch x yaw x roll, and it maps a cube direction w to the view axes as
// Rx(pitch) Ry(yaw) Rz(roll) w. With u = Rz(roll) w (roll kept) and the pixel's ray r, both of length 1,
// the two turns must take u to r: Ry keeps the y component and Rx the x component, so the vector
// between them is q = (r.x, u.y, +-sqrt(1 - r.x^2 - u.y^2)); Ry(yaw) turns u to q in the x-z plane and
// Rx(pitch) q to r in the y-z plane. Without a real root no view at this roll holds the direction.
int hold_direction(const double direction[3], int x, int y) {
    viewer_state_record& v = viewer_state;
    const double n = length(direction);
    if (!(n > 0) || v.frame_width < 1 || v.frame_height < 1) return 0;
    double sr, cr;
    degree_sin_cos(v.roll, &sr, &cr);
    const double w[3] = {direction[0] / n, direction[1] / n, direction[2] / n};
    const double u[3] = {cr * w[0] - sr * w[1], sr * w[0] + cr * w[1], w[2]};

    double across, down;
    pixel_view_ray(v, x, y, &across, &down);
    const double rn = sqrt(across * across + down * down + 1.0);
    const double r[3] = {across / rn, down / rn, 1.0 / rn};

    double h2 = 1.0 - r[0] * r[0] - u[1] * u[1];
    if (h2 < -HOLD_TOLERANCE) return 0;
    if (h2 < 0) h2 = 0;
    const double h = sqrt(h2);

    double best_yaw = v.yaw, best_pitch = v.pitch, best_cost = -1;
    for (const double sign : SIGNS) {
        const double q[3] = {r[0], u[1], sign * h};
        // A direction on the y axis turns with no yaw, and a q on the x axis with no pitch: those keep
        // their current angle.
        double yaw = v.yaw, pitch = v.pitch;
        if (u[0] * u[0] + u[2] * u[2] > 1e-24)
            yaw = nearest_turn((atan2(q[2], q[0]) - atan2(u[2], u[0])) * DEGREES, v.yaw);
        if (q[1] * q[1] + q[2] * q[2] > 1e-24)
            pitch = nearest_turn((atan2(r[2], r[1]) - atan2(q[2], q[1])) * DEGREES, v.pitch);
        const double cost = fabs(yaw - v.yaw) + fabs(pitch - v.pitch);
        if (best_cost < 0 || cost < best_cost) best_yaw = yaw, best_pitch = pitch, best_cost = cost;
    }

    // The view is taken only where the pixel's ray then looks along the direction.
    viewer_state_record solved = v;
    solved.yaw = best_yaw;
    solved.pitch = best_pitch;
    double seen[3];
    view_direction(solved, across, down, seen);
    if (seen[0] * w[0] + seen[1] * w[1] + seen[2] * w[2] < 1.0 - HOLD_TOLERANCE) return 0;
    v.yaw = best_yaw;
    v.pitch = best_pitch;
    return 1;
}
