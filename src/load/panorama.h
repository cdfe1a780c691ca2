// What the input is, decided once from the options and the first name, and its load through the one
// loader of that kind; then, with -s, the faces' level pyramids.
#pragma once

#include "load/tile_cache.h"
#include "state/image.h"
#include "state/viewer_state.h"

// The kinds of input, one loader each.
enum panorama_kind {
    PANORAMA_FACES,    // six face files (load/faces.h)
    PANORAMA_PICTURE,  // one equirectangular picture, with -e (load/equirect.h)
    PANORAMA_CUBE,     // one picture of six packed faces, with -c (load/cube.h)
    PANORAMA_PYRAMID,  // a tiled multires cube: its config.json or its folder (load/tile_cache.h)
};

// The kind of the panorama whose first name is name: a pyramid when the name is a multires config (or
// its folder), whatever the options say; else a packed cube with -c (viewer_state.cube_layout, which
// takes precedence), a picture with -e (viewer_state.equirect), six face files otherwise.
panorama_kind panorama_kind_of(const char* name);
// The load the options ask for, by the loader of panorama_kind_of(face_names[0]): load_pyramid,
// load_cube, load_equirect or load_faces; its results. With -s (viewer_state.smooth) a successful load
// of faces also builds the level pyramids (prepare_smooth), after dropping the spare picture.
int load_panorama(char* face_names[6]);
// load_panorama for a viewer that shows its first frame as soon as it can: an equirectangular
// panorama without smooth mode is only started (start_equirect), and finish_panorama cuts the slots
// asked for of it, first those the first frame sees (frame_slots), then all (ALL_SLOTS of
// load/slots.h). Everything else loads whole in start_panorama, and finish_panorama has nothing to do
// (0). Results as load_panorama's.
int start_panorama(char* face_names[6]);
int finish_panorama(unsigned slots);
// The file that a failed load's result (1 to 6: the slot + 1 that failed) names among face_names;
// null for a result that names none (0, or a failure of no single file).
const char* failed_file(int code, char* const face_names[6]);

// What an open panorama holds: its device faces and their level pyramids, the renderers drawn with
// them, and a pyramid's tiles. Moved out of viewer_state (and the open pyramid) whole, so that another
// panorama can load into the emptied places while this one waits to be freed or put back.
struct held_panorama {
    image faces[6];
    image_pyramid pyramids[6];
    span_routine span_renderer;
    smooth_routine smooth_renderer;
    smooth_routine tiled_renderer;
    pyramid_record pyramid;
};
// Stops the loader (it reads the open pyramid) and moves the open panorama into held; viewer_state
// then holds none, and frames draw nothing until the next load.
void set_panorama_aside(held_panorama* held);
// Frees what the open panorama holds (unload_panorama), then makes held the open panorama again;
// held is left empty. The loader is not started again: that is the caller's, with its window.
void restore_panorama(held_panorama* held);
// Frees everything held: faces, level pyramids, tiles and config; held is left empty.
void free_held_panorama(held_panorama* held);
// The loader stopped and joined, the open panorama's memory freed (faces, level pyramids, tiles), and
// the spare picture dropped; viewer_state then holds no panorama.
void unload_panorama();
