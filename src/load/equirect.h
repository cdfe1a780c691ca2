// The equirectangular loader: one picture placed on the sphere and cut into the six faces, each
// straight into its slot's device face.
#pragma once

#include "image/placement.h"
#include "state/image.h"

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
// finish_equirect cuts those of slots (a bit a slot, ALL_SLOTS of load/slots.h for all) still to
// cut, and once all six are, leaves the picture as the spare. Results as load_equirect's; after a
// failed face nothing more is cut and the span renderer is unset.
int start_equirect(const char* path);
int finish_equirect(unsigned slots);
// The size of the picture start_equirect last read; 0 x 0 before any.
void started_picture_size(int* width, int* height);
