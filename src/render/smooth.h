// Smooth span renderers: one frame row as the nearest-texel renderers cut it into runs, each run
// sampling one level of its face's pyramid (render/level.h) bilinearly. One routine per pixel size and
// variant, chosen once through their own routine pointer, viewer_state.smooth_renderer.
#pragma once

#include <cstdint>

#include "render/span.h"
#include "state/viewer_state.h"

// The plain routines, which define every pixel: rx, ry, rz is the step from this row's first ray to the
// next row's, from which each run takes its level.
void smooth_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                      int32_t rz, uint8_t* out);
void smooth_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                      int32_t rz, uint8_t* out);
void smooth_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                      int32_t rz, uint8_t* out);

// The variant's smooth renderer for pixels of pixel_size bytes (2, 3 or 4); null for other sizes or a
// variant this processor does not run.
smooth_routine smooth_routine_for(span_variant variant, int pixel_size);
// The smooth renderer for a display depth (15 and 16, 24, 32 bits) in the variant span_chosen_variant
// picks; null for other depths.
smooth_routine smooth_renderer_for(int bits);
