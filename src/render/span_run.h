// The runs of a frame row as the plain span renderer cuts them, for the renderers that draw runs
// their own way (the vector ones, the smooth ones, the tiled cube's): the face a ray looks at, V > 0
// with the two face coordinates, and how long the run stays on that face. The plain routine keeps
// its own copy of these steps, as the definition that these are tested against.
#pragma once

#include <cstdint>

#include "render/span.h"

// One run: the face's texels and size (filled by span_cut_run; the cut leaves them alone), V > 0 and
// the coordinates u, v with their steps (the 32-bit values, stepped through uint32_t), and its length.
struct span_run {
    const uint8_t* texels;
    int width, height;
    int32_t V, dV, u, du, v, dv;
    int n;
};

static inline int64_t span_magnitude(int32_t value) {
    return value < 0 ? -(int64_t)value : value;
}

// x + n*dx as the 32-bit ray arithmetic does it, wrapping by design.
static inline int32_t span_advance(int32_t x, int n, int32_t dx) {
    return (int32_t)((uint32_t)x + (uint32_t)n * (uint32_t)dx);
}

// The next run of a row whose current ray is (x, y, z), with step (dx, dy, dz) and remaining pixels
// still to draw (face choice with its ties, the room below INT32_MAX, run_limit twice): fills run's
// V, u, v, their steps and n, and returns the slot (0 to 5; 3 to 5 the negative sides, where V and dV
// have had their signs turned), or -1 when the ray has nothing to sample (the rest of the row is
// black).
static inline int span_cut_ray(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int remaining,
                               span_run* run) {
    int64_t ax = span_magnitude(x), ay = span_magnitude(y), az = span_magnitude(z);
    int slot;
    int32_t V, dV, u, du, v, dv;
    if (ax >= ay && ax >= az) {
        slot = 0, V = x, dV = dx, u = y, du = dy, v = z, dv = dz;
    } else if (ay >= ax && ay >= az) {
        slot = 1, V = y, dV = dy, u = x, du = dx, v = z, dv = dz;
    } else {
        slot = 2, V = z, dV = dz, u = x, du = dx, v = y, dv = dy;
    }
    int64_t V64 = V, dV64 = dV;
    if (V < 0) {
        slot += 3;
        V64 = -V64;
        dV64 = -dV64;
    }
    if (V64 == 0 || V64 > INT32_MAX) return -1;
    int n = remaining;
    if (dV64 > 0) {
        int64_t room = ((int64_t)INT32_MAX - V64) / dV64 + 1;
        if (room < n) n = (int)room;
    }
    if (n > 1) {
        run_limit(u, du, (int32_t)V64, (int32_t)dV64, &n);
        run_limit(v, dv, (int32_t)V64, (int32_t)dV64, &n);
    }
    // dV64 = -INT32_MIN only with n = 1, where the step is never taken: its 32-bit wrap is harmless.
    run->V = (int32_t)V64;
    run->dV = (int32_t)(uint32_t)dV64;
    run->u = u, run->du = du, run->v = v, run->dv = dv;
    run->n = n;
    return slot;
}
