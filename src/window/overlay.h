// What the overlay shows on the frame: the information about the panorama and the view (I), the list
// of keys and mouse actions (H and ?), and a message line that stays for a while. Each part is drawn
// into the frame after every full render and before it is presented (draw_overlay), so a frame shown
// again (REDRAW_BLIT) still carries it; a change to what the overlay shows asks for a full render. With
// every part off nothing is drawn: the frame is render_frame's alone.
//
// Places: the information at the top left, the list at the top right, the message at the bottom left,
// each OVERLAY_MARGIN pixels in from the frame's edges.
#pragma once

#include <cstddef>

#define OVERLAY_MARGIN 4
// How long a message stays: overlay_message arms the main window's timer OVERLAY_TIMER for this many
// milliseconds, and its WM_TIMER calls overlay_expire.
#define OVERLAY_MESSAGE_MS 4000
#define OVERLAY_TIMER 2
// The longest message kept, with its terminating zero; a longer one is cut.
#define OVERLAY_MESSAGE_SIZE 512
// The information's text fits in this many bytes.
#define OVERLAY_INFO_SIZE 1024

// The I, H and ? keys: each part on or off, and a full render asked for.
void overlay_toggle_info();
void overlay_toggle_key_list();
// The panorama on screen, by its first file's name as it was given (copied; a longer name than
// FACE_NAME_SIZE is cut). The name's kind is decided here once, as the loaders decide it.
void overlay_set_file(const char* name);
// Where the browse list stands, asked each time the information is composed once browsing has set it:
// k of n, k 0 when the panorama on screen has no entry of its own in the list; 1 of 1 until then.
extern void (*overlay_place_routine)(int* k, int* n);
// That first name; "" until set.
const char* overlay_file();
// Shows text (one line, copied) as the message, in place of any earlier one, and asks for a full render.
void overlay_message(const char* text);
// The message's time is up: it goes, its timer is killed, and a full render is asked for; false when
// none was shown.
bool overlay_expire();

// Draws the parts that are on into viewer_state's frame buffer, as render_frame has just left it.
void draw_overlay();

// Where the last part of a name begins and ends: after its last '/' or '\' (either, as the loaders
// take them), a folder's trailing ones left out. The information shows that part; the S key's files
// are named by it.
void last_name_part(const char* name, size_t* start, size_t* end);

// The information's lines as the overlay shows them, from viewer_state and what is open: the file
// name and place, the kind and size, the angles in degrees (each within -180 to 180), the horizontal
// field of view 2 atan(view_scale), nearest or smooth, and for a pyramid the finest level the frame
// drew and the tiles held against the budget. size at least 1; cut to fit.
void overlay_info_text(char* out, size_t size);
// The list of keys and mouse actions, as shown.
extern const char overlay_key_list[];
// Every part off, no file, no place routine (the state at start; for tests).
void overlay_reset();
