// The level of a run: which level of a face's pyramid the pixels of one run on that face sample. The
// smooth span renderers and the tiled cube both choose through run_level; this is the definition.
//
// On a face, a ray (V, u, v) with V > 0 and |u|, |v| <= V hits face coordinates u / V and v / V, and
// texel column (width - 1) (1 + u / V) / 2 (row likewise from v). One pixel step of the ray by (dV, du,
// dv) moves the column by (width - 1) / 2 x d(u / V), to first order
//     texels = (width - 1) x |du V - u dV| / (2 V^2),
// and the same with the step (rV, ru, rv) down to the next row, and with v and height for rows.
// Along a run the numerator du V - u dV is the same at every pixel, and ru V - u rV changes linearly,
// so its magnitude is largest at one of the two ends; V changes linearly too. The bound of a run is
// therefore taken at its two end rays: for each axis, N = the largest of |du V - u dV| (row step) and
// |ru V - u rV| (next-row step) at either end, and Vmin = the smaller V of the two ends. No pixel of the
// run spans more texels than N (size - 1) / (2 Vmin^2) on that axis.
//
// The level is the finest one, k = 0, 1, ..., on which that bound is at most 2 texels on both axes,
// with size - 1 the level's own width - 1 and height - 1:
//     N (size_k - 1) <= 4 Vmin^2,
// tested exactly in integers as N <= floor(4 Vmin^2 / (size_k - 1)); the coarsest level when none
// passes. A bilinear tap covers two texels, so at 2 texels a step no texel is skipped, and since the
// bound is continuous in the rays, the level of neighbouring runs (the next row, the next face) moves
// by one step at a time as the view changes.
#pragma once

#include <cstdint>

#include "state/image.h"

// One run on a face, in the face's own terms: the first ray's dominant component V (> 0) and its two
// face components u (columns) and v (rows), the step to the next pixel of the row, the step to the
// same pixel of the next row (both with the sign flip of V already applied), and the run's length.
// All 16.16; the run's pixels keep 0 < V <= INT32_MAX and |u|, |v| <= V, as the span renderers' runs do.
struct level_run {
    int32_t V, u, v;
    int32_t dV, du, dv;
    int32_t rV, ru, rv;
    int n;
};

// Sets the run's step to the next row from the frame's (rx, ry, rz), in the terms of the run's face
// on slot: its dominant component (sign turned on the negative sides) and its two face components, in
// the order the span renderers' run cut takes them.
inline void level_row_step(int slot, int32_t rx, int32_t ry, int32_t rz, level_run* level) {
    int32_t rV;
    switch (slot % 3) {
    case 0: rV = rx, level->ru = ry, level->rv = rz; break;
    case 1: rV = ry, level->ru = rx, level->rv = rz; break;
    default: rV = rz, level->ru = rx, level->rv = ry; break;
    }
    level->rV = slot >= 3 ? (int32_t)(0u - (uint32_t)rV) : rV;  // wraps for INT32_MIN only, as dV may
}

// The level index, 0 .. pyramid.count - 1, that the run samples; 0 for a pyramid of one level or none.
int run_level(const level_run& run, const image_pyramid& pyramid);
// The same rule for count square levels of sizes[k] texels a side, finest first (a tiled cube's
// levels); 0 .. count - 1, 0 for count <= 1.
int run_level_square(const level_run& run, const int* sizes, int count);
