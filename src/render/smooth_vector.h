// What the vector smooth renderers share, inside this folder only: their declarations, the bound on
// level sizes for which their double-precision positions are exact, and the per-pixel blends, written
// once with SSE2 intrinsics (the AVX2 file compiles them too, to the same results).
//
// Why the positions in doubles are exact. On a level with side size <= SPAN_VECTOR_MAX_SIZE (2^14 + 1),
// for a coordinate c with 0 <= V + c <= 2V and 0 < V < 2^31:
//   - A = (V + c) (size - 1) 2^7 and D = 2V are integers below 2^53 (A <= 2V 2^21 < 2^53), exact in
//     doubles, and so are their per-pixel steps and every sum of them that the loops form.
//   - q' = trunc(A x (1 / D)) is the quotient Q = floor(A / D) <= 2^21, or one off it: the two roundings
//     move A / D by less than 2^-30, less than 1.
//   - r = A - q' D is exact: q' <= Q + 1, so q' D <= A + D < 2^53. r < 0 means q' = Q + 1, r >= D means
//     q' = Q - 1; after that correction q' = Q = smooth_position's S exactly.
// The blends read each pair of taps as one load: where the column is the face's last (S = (size-1) 2^7,
// fraction 0) the pair is taken one column to the left with fraction 2^7, which gives the same sum with
// the same weights on the same texel; rows likewise. So sides of 1 texel are left to the plain pixels.
#pragma once

#include <cstdint>

#include "render/smooth_row.h"

void smooth_render_16_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
void smooth_render_24_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
void smooth_render_32_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
void smooth_render_16_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
void smooth_render_24_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
void smooth_render_32_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);

// True when the vector loops may sample the run's level: both sides 2 .. SPAN_VECTOR_MAX_SIZE.
static inline bool smooth_vector_fits(const span_run& run) {
    return run.width >= 2 && run.height >= 2 && span_vector_fits(run);
}
