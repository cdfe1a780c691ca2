// Span renderers: one frame row from a 16.16 ray and its per-pixel step, sampling the cube faces of
// viewer_state (device pixels, nearest texel). One routine per pixel size, chosen once.
#pragma once

#include <cstdint>

#include "state/viewer_state.h"

void span_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);

// Lowers *n to the number of pixels over which c / V stays on the face.
void run_limit(int32_t c, int32_t dc, int32_t V, int32_t dV, int* n);
// Column (c = u, size = face width) or row (c = v, size = face height) of the texel that c / V hits.
int texel_coord(int32_t c, int32_t V, int size);

// The variants of the span renderers: the plain loop above, which defines every pixel, and vector
// loops that write the same bytes faster.
enum span_variant { SPAN_PLAIN, SPAN_SSE2, SPAN_AVX2 };

// True when this processor runs the variant (plain and SSE2 always; AVX2 where the processor and the
// system have it).
bool span_variant_runs(span_variant variant);
// The variant span_renderer_for picks: AVX2 where it runs, SSE2 otherwise, unless one was forced.
span_variant span_chosen_variant();
// Makes span_renderer_for pick variant from now on (tests, benchmarks); false, and nothing changed,
// when the processor does not run it.
bool span_force_variant(span_variant variant);
// The variant's span renderer for pixels of pixel_size bytes (2, 3 or 4); null for other sizes.
span_routine span_routine_for(span_variant variant, int pixel_size);
// The span renderer for a display depth (15 and 16, 24, 32 bits) in the chosen variant; null for
// other depths. load_faces calls it once.
span_routine span_renderer_for(int bits);
