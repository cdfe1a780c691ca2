// What the input is, decided once from the options and the first name, and its load through the one
// loader of that kind; then, with -s, the faces' level pyramids.
#pragma once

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
