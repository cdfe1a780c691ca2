// The one place that knows every kind of input: it decides the kind once and hands the names to that
// kind's loader. The loaders know nothing of each other; what they share is in load/slots.h.
#include "load/panorama.h"

#include <cstdint>

#include "load/cube.h"
#include "load/equirect.h"
#include "load/faces.h"
#include "load/levels.h"
#include "load/loader.h"
#include "load/multires.h"
#include "load/slots.h"
#include "load/tile_cache.h"
#include "state/image.h"
#include "state/viewer_state.h"

// The kind start_panorama began, for finish_panorama: only a picture loads in two steps.
static panorama_kind started_kind = PANORAMA_FACES;

panorama_kind panorama_kind_of(const char* name) {
    if (is_multires_name(name)) return PANORAMA_PYRAMID;
    if (viewer_state.cube_layout != 0) return PANORAMA_CUBE;
    return viewer_state.equirect ? PANORAMA_PICTURE : PANORAMA_FACES;
}

// The whole load of a panorama of kind.
static int load_kind(panorama_kind kind, char* face_names[6]) {
    if (kind == PANORAMA_PYRAMID) {
        pyramid_byte_budget = (int64_t)viewer_state.tile_budget_mib << 20;
        return load_pyramid(face_names[0]);  // its smooth frames come from its tiles: no face pyramids
    }
    int code;
    switch (kind) {
    case PANORAMA_CUBE: code = load_cube(face_names[0], viewer_state.cube_layout); break;
    case PANORAMA_PICTURE: code = load_equirect(face_names[0]); break;
    default: code = load_faces(face_names); break;
    }
    if (code == 0 && viewer_state.smooth) {
        drop_spare_picture();  // the levels do not wait for the first frame: no picture beside them
        prepare_smooth();      // without memory for it, frames stay nearest
    }
    return code;
}

int load_panorama(char* face_names[6]) {
    return load_kind(panorama_kind_of(face_names[0]), face_names);
}

int start_panorama(char* face_names[6]) {
    const panorama_kind kind = panorama_kind_of(face_names[0]);
    started_kind = kind;
    if (kind == PANORAMA_PICTURE && !viewer_state.smooth) return start_equirect(face_names[0]);
    return load_kind(kind, face_names);
}

int finish_panorama(unsigned slots) {
    return started_kind == PANORAMA_PICTURE ? finish_equirect(slots) : 0;
}

const char* failed_file(int code, char* const face_names[6]) {
    return code >= 1 && code <= 6 ? face_names[slot_file_index[code - 1]] : nullptr;
}

void set_panorama_aside(held_panorama* held) {
    stop_loader();
    viewer_state_record& v = viewer_state;
    for (int slot = 0; slot < 6; slot++) {
        held->faces[slot] = v.faces[slot];
        held->pyramids[slot] = v.pyramids[slot];
        v.faces[slot] = image{0, 0, nullptr};
        v.pyramids[slot] = image_pyramid{};
    }
    held->span_renderer = v.span_renderer;
    held->smooth_renderer = v.smooth_renderer;
    held->tiled_renderer = v.tiled_renderer;
    v.span_renderer = nullptr;
    v.smooth_renderer = nullptr;
    v.tiled_renderer = nullptr;
    held->pyramid = pyramid;
    pyramid = {};  // tiled_source still points here: a closed pyramid draws black
}

void free_held_panorama(held_panorama* held) {
    for (int slot = 0; slot < 6; slot++) {
        free_pyramid(&held->pyramids[slot]);
        free_image(&held->faces[slot]);
    }
    free_pyramid_record(&held->pyramid);
    *held = held_panorama{};
}

void unload_panorama() {
    held_panorama open = {};
    set_panorama_aside(&open);
    free_held_panorama(&open);
    drop_spare_picture();
}

void restore_panorama(held_panorama* held) {
    unload_panorama();
    viewer_state_record& v = viewer_state;
    for (int slot = 0; slot < 6; slot++) {
        v.faces[slot] = held->faces[slot];
        v.pyramids[slot] = held->pyramids[slot];
    }
    v.span_renderer = held->span_renderer;
    v.smooth_renderer = held->smooth_renderer;
    v.tiled_renderer = held->tiled_renderer;
    pyramid = held->pyramid;
    *held = held_panorama{};
}
