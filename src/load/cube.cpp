// Packed cube loading: the six faces cut from one picture in a cube_layout, each finished as a face
// file is.
#include "load/cube.h"

#include "image/cube_layout.h"
#include "load/slots.h"
#include "state/image.h"
#include "state/viewer_state.h"

// load_cube's result for a layout that is none that -c names (make_names refuses those first).
static const int LOAD_UNKNOWN_LAYOUT = -2;

// The packed path, as the equirectangular one: the picture and one RGB face at a time besides the slots.
int load_cube(const char* path, int layout) {
    span_routine renderer = query_depth();
    if (!renderer) return LOAD_UNSUPPORTED_DEPTH;
    if (layout < CUBE_6X1 || layout > CUBE_LAST_NAMED) return LOAD_UNKNOWN_LAYOUT;
    const cube_layout named = (cube_layout)layout;

    image picture = {0, 0, nullptr};
    if (!read_picture(&picture, path)) return 1;
    for (int slot = 0; slot < 6; slot++) {
        image rgb = {0, 0, nullptr};
        image* face = &viewer_state.faces[slot];
        if (cut_cube_face(&picture, named, slot_file_index[slot], &rgb)) finish_face(face, &rgb, slot);
        if (!face->pixels) {
            free_image(&picture);
            return slot + 1;
        }
    }
    free_image(&picture);
    viewer_state.span_renderer = renderer;
    return 0;
}
