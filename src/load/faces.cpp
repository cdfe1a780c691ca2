// Face set loading: each of the six files read, filtered, turned into its slot's orientation and
// converted once into the display's pixel format; then the span renderer that fits the depth.
#include "load/faces.h"

#include "load/slots.h"
#include "state/image.h"
#include "state/viewer_state.h"

int load_faces(char* face_names[6]) {
    span_routine renderer = query_depth();
    if (!renderer) return LOAD_UNSUPPORTED_DEPTH;

    // Slots in order 0 to 5, so files are tried in the order 1, 5, 0, 3, 4, 2. Each picture, once its
    // face is done, is kept as the spare that the next reader takes when its picture has the same size.
    for (int slot = 0; slot < 6; slot++) {
        image* face = &viewer_state.faces[slot];
        image rgb = {0, 0, nullptr};
        const bool read = read_picture(&rgb, face_names[slot_file_index[slot]]);
        if (read) {
            filter_orient_convert(face, &rgb, slot);
            keep_spare_picture(&rgb);
        }
        if (!read || !face->pixels) {
            drop_spare_picture();
            return slot + 1;
        }
    }
    drop_spare_picture();
    viewer_state.span_renderer = renderer;
    return 0;
}
