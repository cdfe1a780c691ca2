// The faces' level pyramids: built once, on demand, since they cost a third more memory than the faces.
#include "load/levels.h"

#include "pixel/pyramid.h"
#include "render/smooth.h"
#include "state/viewer_state.h"

bool prepare_smooth() {
    viewer_state_record& state = viewer_state;
    if (state.smooth_renderer) return true;
    const smooth_routine renderer = smooth_renderer_for(state.device_bits);
    if (!renderer) return false;
    for (int slot = 0; slot < 6; slot++) {
        image_pyramid& pyramid = state.pyramids[slot];
        if (pyramid.count > 0 && pyramid.levels[0].pixels == state.faces[slot].pixels) continue;
        free_pyramid(&pyramid);
        if (build_pyramid(&state.faces[slot], state.device_bytes, &pyramid) != 0) return false;
    }
    state.smooth_renderer = renderer;
    return true;
}
