// The view moving on its own: inertia after a middle-button grab (-i) and autorotation (-r), both
// driven by the clock and not by frames.
//
// Rules, with t in seconds from the motion's start:
// - Inertia starts at the release of a grab with the velocity v0 (degrees a second of yaw and of pitch)
//   of the view over the last INERTIA_WINDOW_MS before it (over the whole grab when that was shorter):
//   the view then is the one the last grab move left, so a pointer that rested that long gives 0. The
//   view has moved v0 x INERTIA_DECAY x (1 - exp(-t / INERTIA_DECAY)) since, until its speed
//   |v0| exp(-t / INERTIA_DECAY) falls below INERTIA_STOP, where it stays.
// - Autorotation turns yaw by autorotation_speed x t (positive: yaw grows, as with the Right key), from
//   AUTOROTATION_DELAY_MS after motion_start or after the last input on.
// - Input is a key, a button or the wheel, or a move with a button held (a move alone is none): it
//   stops both at once. Any other change of the view adds to theirs.
// The timer MOTION_TIMER runs every MOTION_TICK_MS while something moves, and is set for the rest of
// the wait while autorotation waits; none is set otherwise. Each tick moves the view by what the
// rules give for that moment less what they gave at the last one, so the view after t seconds is the
// same at any tick rate and however late the ticks come.
#pragma once

#include "platform/win32.h"

#define MOTION_TIMER 1
#define MOTION_TICK_MS 16
#define INERTIA_WINDOW_MS 50
#define INERTIA_DECAY 0.3  // seconds
#define INERTIA_STOP 0.5   // degrees a second
#define AUTOROTATION_DELAY_MS 1500

// Forgets every motion and starts autorotation's wait when it is on: once the panorama's first frame
// has been shown.
void motion_start();
// Whether a message of the main window is input by the rules above.
bool is_motion_input(UINT message, WPARAM wparam);
// Input has come: stops what moves and starts autorotation's wait again. Called before the input acts.
void motion_input();
// The middle button has taken hold (motion_grab_begin) or a grab move has been applied to the view
// (motion_grab_move): the view of this moment, for the release velocity.
void motion_grab_begin();
void motion_grab_move();
// The grab has been let go: with -i the view coasts on.
void motion_grab_end();
// WM_TIMER of MOTION_TIMER: moves the view where the clock puts it; 1 when it moved.
int motion_tick();
