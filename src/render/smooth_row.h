// What the smooth span renderers share, inside this folder only: the row cut into runs as the nearest
// renderers cut it, each run's level, and the plain bilinear pixel, which defines every smooth pixel.
//
// The texel position. The nearest renderer's column before its floor is (width + u (width - 1) / V) / 2;
// less one half, so that a texel's centre lies on its index, that is
//     s = (width - 1) (V + u) / (2 V),
// on the run's level, with width that level's width. It is taken with SMOOTH_FRACTION_BITS fraction
// bits, rounded down (V + u >= 0): S = floor((V + u) (width - 1) 2^7 / (2 V)), S in 0 .. (width - 1) 2^7.
// The column pair is i = S >> 7 and min(i + 1, width - 1) with weights 128 - f and f, f = S & 127; rows
// likewise. Each channel is sum(t w_column w_row), the four weights summing to 2^14, rounded once:
// (sum + 2^13) >> 14. At a texel's centre f = 0 and the value is that texel; no tap leaves the face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/level.h"
#include "render/span_vector.h"
#include "state/viewer_state.h"

#define SMOOTH_FRACTION_BITS 7
#define SMOOTH_ONE 128

// S of the header for coordinate c (V + c in 0 .. 2V, V > 0) on a side of size texels, exact for any
// size below 2^31: the 64-bit quotient, then the fraction from its remainder.
static inline uint64_t smooth_position(int32_t c, int32_t V, int size) {
    const uint64_t a = (uint64_t)((int64_t)V + c), D = 2 * (uint64_t)V;
    const uint64_t p = a * (uint64_t)(size - 1);  // below 2^32 x 2^31
    const uint64_t whole = p / D, rest = p % D;   // whole <= size - 1, rest < 2^32
    return (whole << SMOOTH_FRACTION_BITS) + (rest << SMOOTH_FRACTION_BITS) / D;
}

// One channel of the four taps at bit shift, width bits wide, with weights w00 .. w11 (sum 2^14).
static inline uint32_t smooth_channel(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11, int shift, uint32_t mask,
                                      uint32_t w00, uint32_t w01, uint32_t w10, uint32_t w11) {
    const uint32_t sum = ((t00 >> shift) & mask) * w00 + ((t01 >> shift) & mask) * w01 +
                         ((t10 >> shift) & mask) * w10 + ((t11 >> shift) & mask) * w11;
    return ((sum + (1u << 13)) >> 14) << shift;
}

// The plain bilinear pixel of one run position: the definition every variant equals.
template <int PIXEL_SIZE>
static inline void smooth_pixel(const span_run& run, int32_t u, int32_t v, int32_t V, uint8_t* out) {
    const uint64_t su = smooth_position(u, V, run.width), sv = smooth_position(v, V, run.height);
    const int i0 = (int)(su >> SMOOTH_FRACTION_BITS), j0 = (int)(sv >> SMOOTH_FRACTION_BITS);
    const int i1 = i0 + 1 < run.width ? i0 + 1 : i0, j1 = j0 + 1 < run.height ? j0 + 1 : j0;
    const uint32_t fx = (uint32_t)su & (SMOOTH_ONE - 1), fy = (uint32_t)sv & (SMOOTH_ONE - 1);
    const uint32_t w00 = (SMOOTH_ONE - fx) * (SMOOTH_ONE - fy), w01 = fx * (SMOOTH_ONE - fy);
    const uint32_t w10 = (SMOOTH_ONE - fx) * fy, w11 = fx * fy;
    const uint8_t* row0 = run.texels + (size_t)j0 * run.width * PIXEL_SIZE;
    const uint8_t* row1 = run.texels + (size_t)j1 * run.width * PIXEL_SIZE;
    uint32_t t00 = 0, t01 = 0, t10 = 0, t11 = 0;  // the taps' bytes, least significant first
    memcpy(&t00, row0 + (size_t)i0 * PIXEL_SIZE, PIXEL_SIZE);
    memcpy(&t01, row0 + (size_t)i1 * PIXEL_SIZE, PIXEL_SIZE);
    memcpy(&t10, row1 + (size_t)i0 * PIXEL_SIZE, PIXEL_SIZE);
    memcpy(&t11, row1 + (size_t)i1 * PIXEL_SIZE, PIXEL_SIZE);
    uint32_t value = 0;
    if (PIXEL_SIZE == 2) {  // 5-5-5: three 5-bit channels, bit 15 stays 0
        for (int shift = 0; shift <= 10; shift += 5) {
            value |= smooth_channel(t00, t01, t10, t11, shift, 31, w00, w01, w10, w11);
        }
    } else {  // every byte a channel (the fourth byte of 32-bit pixels is 0 and stays 0)
        for (int shift = 0; shift < 8 * PIXEL_SIZE; shift += 8)
            value |= smooth_channel(t00, t01, t10, t11, shift, 255, w00, w01, w10, w11);
    }
    memcpy(out, &value, PIXEL_SIZE);
}

// Pixels first .. run.n - 1 of a run on its level, one at a time by the plain formula.
template <int PIXEL_SIZE>
static inline void smooth_scalar_pixels(const span_run& run, int first, uint8_t* out) {
    const uint32_t k = (uint32_t)first;
    uint32_t Vk = (uint32_t)run.V + k * (uint32_t)run.dV;  // the plain loop's wrapping sums
    uint32_t uk = (uint32_t)run.u + k * (uint32_t)run.du;
    uint32_t vk = (uint32_t)run.v + k * (uint32_t)run.dv;
    for (int i = first; i < run.n; i++) {
        smooth_pixel<PIXEL_SIZE>(run, (int32_t)uk, (int32_t)vk, (int32_t)Vk, out);
        out += PIXEL_SIZE;
        uk += (uint32_t)run.du;
        vk += (uint32_t)run.dv;
        Vk += (uint32_t)run.dV;
    }
}

// One frame row: runs cut as the nearest renderers cut them, each drawn by PIXELS on the level that
// run_level gives it (a face without a pyramid is its own only level).
template <int PIXEL_SIZE, void (*PIXELS)(const span_run&, uint8_t*)>
static inline void smooth_row(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                              int32_t ry, int32_t rz, uint8_t* out) {
    int remaining = viewer_state.frame_width;
    while (remaining > 0) {
        span_run run;
        const int slot = span_cut_run(x, dx, y, dy, z, dz, remaining, viewer_state.faces, &run);
        if (slot < 0) {
            memset(out, 0, (size_t)remaining * PIXEL_SIZE);
            return;
        }
        const image_pyramid& pyramid = viewer_state.pyramids[slot];
        if (pyramid.count > 1 && pyramid.levels[0].pixels == run.texels) {
            level_run rays = {run.V, run.u, run.v, run.dV, run.du, run.dv, 0, 0, 0, run.n};
            level_row_step(slot, rx, ry, rz, &rays);
            const image& level = pyramid.levels[run_level(rays, pyramid)];
            run.texels = level.pixels, run.width = level.width, run.height = level.height;
        }
        const int n = run.n;
        PIXELS(run, out);
        out += (size_t)n * PIXEL_SIZE;
        x = span_advance(x, n, dx);
        y = span_advance(y, n, dy);
        z = span_advance(z, n, dz);
        remaining -= n;
    }
}
