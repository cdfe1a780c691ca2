// What every loader shares, below them all: the slots' files and orientation, the depth the loads
// convert for, reading a picture by its name, and finishing a face once its RGB picture exists.
#pragma once

#include "state/image.h"
#include "state/viewer_state.h"

struct pixel_walk;
struct xmp_packet;

// A loader's result for a display depth that has no device layout.
const int LOAD_UNSUPPORTED_DEPTH = -1;

// File index (0 to 5, as the user numbers the files) that each face slot is loaded from.
extern const int slot_file_index[6];
// Slots as bits, one a slot (bit 0 for slot 0): all six.
const unsigned ALL_SLOTS = 0x3f;

// Reads one file into face (empty on entry), filters, orients it for slot and converts it to device
// pixels. 1 when the file was read; face then holds its size, and null pixels when the face could not
// be turned or converted (no memory, or a display depth without a device layout). 0 when the file
// cannot be opened or read, face untouched.
int load_face(image* face, const char* path, int slot);
// Opens path and reads it into rgb (empty on entry) with the reader its extension names. True on
// success; false when the file cannot be opened or read, rgb then empty.
bool read_picture(image* rgb, const char* path);
// True when the text after the last '.' of path names one of the readers (as read_picture picks
// them, any letter case); a picture that browsing the folder lists.
bool is_picture_name(const char* path);
// The XMP packet of the picture at path, from the container its name says; false when there is none.
bool read_picture_xmp(const char* path, xmp_packet* packet);
// What every face goes through once its RGB picture exists, whichever way it was made: one colour
// filter (gray, or the channel order), the orientation fix of slot, conversion to device pixels into
// face. rgb is freed. face then holds the size and null pixels when it could not be turned or converted.
void finish_face(image* face, image* rgb, int slot);
// finish_face but for the release of the picture, which stays with rgb.
void filter_orient_convert(image* face, image* rgb, int slot);
// The colour filter of finish_face alone: exactly one, gray overriding the channel order.
void filter_colours(image* rgb);
// Brings the walk of a face file's upright picture into the layout the span renderers sample for slot.
void orient_for_slot(pixel_walk* walk, int slot);
// Records the depth of the loads (set_load_depth's, else the display's) in viewer_state and returns
// the span routine for it, null for a depth without one.
span_routine query_depth();
// A depth that the loads take in place of the display's, for a render without a display (the still
// renderer of both builds); 0, the default, asks the display.
void set_load_depth(int bits);
