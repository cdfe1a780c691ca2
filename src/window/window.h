// The main window, its frame buffer and presentation, and the main loop.
#pragma once

// Loads the key table, registers the class "main", creates the window and its first frame buffer.
// Returns 0 on success, non-zero when a resource, the class, the window or the first frame buffer
// could not be had (start-up then ends with its error box).
int create_main_window();
// Reallocates frame_buffer at the current client size and refills frame_header.
void resize_frame_buffer();
// Shows the whole frame buffer in the main window.
void present_frame();
// Waits, drains the queue, then acts once on redraw; returns the exit code.
int message_loop();

// Fullscreen: the main window without caption and frame over its whole monitor. Each returns 1 when
// it changed the window (its new client size arrives as WM_SIZE), 0 when there was nothing to do.
int toggle_fullscreen();
int leave_fullscreen();
int is_fullscreen();
