// Span renderers: one frame row from a 16.16 ray and its per-pixel step, sampling the cube faces of
// viewer_state (device pixels, nearest texel). One routine per pixel size, chosen once.
#pragma once

#include <cstdint>

void span_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);

// Lowers *n to the number of pixels over which c / V stays on the face.
void run_limit(int32_t c, int32_t dc, int32_t V, int32_t dV, int* n);
// Column (c = u, size = face width) or row (c = v, size = face height) of the texel that c / V hits.
int texel_coord(int32_t c, int32_t V, int size);
