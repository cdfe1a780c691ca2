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
// Where V < 2^26 at both ends of a run (so everywhere in it: V is linear along it), a shorter way is
// exact too: with R = K / D rounded, K = SMOOTH_NUDGE = 1 + 2^-50, q' = A R rounded lies in
// [Q', Q' (1 + 2^-49)) for the real quotient Q' = A / D, since K outweighs the two roundings. Below
// 2^21, q' then exceeds Q' by less than 2^-28, while a Q' that is no integer lies at least 1 / D > 2^-27
// below the next one: truncating q' gives floor(Q') = S with no correction.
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

#define SMOOTH_NUDGE (1.0 + 1.0 / 1125899906842624.0)

// True when a run's V stays below 2^26, where the nudged quotient needs no correction.
static inline bool smooth_run_nudged(const span_run& run) {
    const int64_t last = (int64_t)run.V + (int64_t)(run.n - 1) * run.dV;
    return run.V < (1 << 26) && last < (1 << 26);
}

// True when the vector loops may sample the run's level: both sides 2 .. SPAN_VECTOR_MAX_SIZE.
static inline bool smooth_vector_fits(const span_run& run) {
    return run.width >= 2 && run.height >= 2 && span_vector_fits(run);
}
