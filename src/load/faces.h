// Loading the six face files into the six device-format face slots of viewer_state.
#pragma once

#include "image/placement.h"
#include "state/image.h"
#include "state/viewer_state.h"

struct pixel_walk;

// File index (0 to 5, as the user numbers the files) that each face slot is loaded from.
extern const int slot_file_index[6];

// Reads one file into face (empty on entry), filters, orients it for slot and converts it to device
// pixels. 1 when the file was read; face then holds its size, and null pixels when the face could not
// be turned or converted (no memory, or a display depth without a device layout). 0 when the file
// cannot be opened or read, face untouched.
int load_face(image* face, const char* path, int slot);
// Opens path and reads it into rgb (empty on entry) with the reader its extension names. True on
// success; false when the file cannot be opened or read, rgb then empty.
bool read_picture(image* rgb, const char* path);
// What every face goes through once its RGB picture exists, whichever way it was made: one colour
// filter (gray, or the channel order), the orientation fix of slot, conversion to device pixels into
// face. rgb is freed. face then holds the size and null pixels when it could not be turned or converted.
void finish_face(image* face, image* rgb, int slot);
// Brings the walk of a face file's upright picture into the layout the span renderers sample for slot.
void orient_for_slot(pixel_walk* walk, int slot);
// Records the depth of the loads (set_load_depth's, else the display's) in viewer_state and returns
// the span routine for it, null for a depth without one.
span_routine query_depth();
// A depth that the loads take in place of the display's, for a render without a display (the still
// renderer of both builds); 0, the default, asks the display.
void set_load_depth(int bits);
// Queries the display depth and loads slots 0 to 5. 0 on success; slot + 1 for the first face that
// failed; any other value for a failure that concerns no single file (an unsupported display depth).
int load_faces(char* face_names[6]);
// Where the equirectangular picture read from path lies on the sphere: the field of -f
// (viewer_state.field_width and field_height) over the Photo Sphere metadata of its file, the metadata
// over its shape. The start view comes from the metadata whichever placement holds.
panorama_placement place_picture(const image* picture, const char* path);
// Queries the display depth, reads the equirectangular panorama at path and cuts from it the face of
// each slot's file where place_picture puts it, one face at a time, each finished as a face file is; sets
// the start view the picture asks for. Loaded, the picture stays as the spare picture, for the caller
// to drop once the first frame is shown. Results as load_faces':
// 1 when the picture cannot be read (or the first face cannot be made), slot + 1 for a later face.
int load_equirect(const char* path);
// load_equirect in two steps. start_equirect queries the depth, reads the picture, places it and sets
// the start view and the span renderer; nothing is cut yet (any earlier started picture is let go).
// finish_equirect cuts those of slots (a bit a slot) still to cut, and once all six are, leaves the
// picture as the spare. Results as load_equirect's; after a failed face nothing more is cut and the
// span renderer is unset.
const unsigned ALL_SLOTS = 0x3f;
int start_equirect(const char* path);
int finish_equirect(unsigned slots);
// Queries the display depth, reads the packed cube map at path (layout, a cube_layout) and cuts from
// it the face of each slot's file, one face at a time, each finished as a face file is. Results as
// load_equirect's.
int load_cube(const char* path, int layout);
// The load the options ask for: load_pyramid of the first name when it is a multires config (or its
// folder); load_cube of the first name with -c (viewer_state.cube_layout, which
// takes precedence), load_equirect of it with -e (viewer_state.equirect), else load_faces; its results.
// With -s (viewer_state.smooth) a successful load also builds the level pyramids (prepare_smooth),
// after dropping the spare picture.
int load_panorama(char* face_names[6]);
// load_panorama for a viewer that shows its first frame as soon as it can: an equirectangular
// panorama without smooth mode is only started (start_equirect), and finish_panorama cuts the slots
// asked for of it, first those the first frame sees (frame_slots), then all. Everything else loads
// whole in start_panorama, and finish_panorama has nothing to do (0). Results as load_panorama's.
int start_panorama(char* face_names[6]);
int finish_panorama(unsigned slots);
