// The view under the pointer: the direction a pixel looks along, the yaw and pitch that keep a
// direction under a pixel, and the wheel's zoom steps.
#pragma once

// The wheel's zoom stops at these view_scale bounds (zoom 100 and 0.01); the Page keys do not.
#define WHEEL_SCALE_MIN 0.01
#define WHEEL_SCALE_MAX 100.0

// view_scale after one Page Up and one Page Down: the keys' and the wheel's one arithmetic.
double zoomed_in(double scale);
double zoomed_out(double scale);
// Zooms viewer_state by a wheel turn of delta (WHEEL_DELTA a notch, positive zooms in): n whole notches
// are n Page Up (or Page Down) steps, any other turn multiplies view_scale by 1.1^(-delta / 120). A
// step that would take view_scale past a bound stops it there; one that starts outside the bounds
// and leads further out is not taken. Returns 1 when view_scale changed.
int wheel_zoom(int delta);

// The direction in the cube's axes of the ray the renderer casts for client pixel (x, y) in the view
// of viewer_state, of length 1.
void pixel_direction(int x, int y, double direction[3]);
// Sets yaw and pitch, at the current roll, so that the ray of client pixel (x, y) looks along direction
// (of any length): of the two views that do, the one nearer to the current yaw and pitch. Returns 0,
// and leaves the view as it was, where no yaw and pitch at this roll do.
int hold_direction(const double direction[3], int x, int y);
