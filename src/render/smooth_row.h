// What the smooth span renderers share, inside this folder only: the row cut into runs as the nearest
// renderers cut it, each run's level, and the plain bilinear pixel, which defines every smooth pixel;
// its position, taps and blend serve the smooth tiled renderers (render/tiled.cpp) too.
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

// S of smooth_position for a side of at most 2^17 texels (a tiled cube's largest), with the reciprocal
// of 2V given, which the tiled renderers share between a pixel's two coordinates: the double quotient
// lies within a few units of S (P < 2^56 is rounded once, and so is the product), and the comparisons
// make it S exactly (S D < 2^56).
static inline uint64_t smooth_position_by(int32_t c, int32_t V, double reciprocal, int size) {
    const uint64_t D = 2 * (uint64_t)V, P = ((uint64_t)((int64_t)V + c) * (uint64_t)(size - 1)) << SMOOTH_FRACTION_BITS;
    uint64_t S = (uint64_t)((double)P * reciprocal);
    while (S > 0 && S * D > P) S--;
    while ((S + 1) * D <= P) S++;
    return S;
}

// A pixel's taps from its positions S (su along columns, sv along rows) on a level of width x height:
// the first tap's column i and row j, the steps to the second column and row (0 at the level's last
// column or row: no tap leaves the face), and the fractions.
struct smooth_tap_set {
    int i, j, di, dj;
    uint32_t fx, fy;
};

static inline smooth_tap_set smooth_taps_of(uint64_t su, uint64_t sv, int width, int height) {
    smooth_tap_set t;
    t.i = (int)(su >> SMOOTH_FRACTION_BITS), t.j = (int)(sv >> SMOOTH_FRACTION_BITS);
    t.di = t.i + 1 < width ? 1 : 0, t.dj = t.j + 1 < height ? 1 : 0;
    t.fx = (uint32_t)su & (SMOOTH_ONE - 1), t.fy = (uint32_t)sv & (SMOOTH_ONE - 1);
    return t;
}

// Channels 0 and 2 of a pixel (its bytes, least significant first) in the two 32-bit halves, and
// channels 1 and 3: each weighted sum stays below 2^22 in its half.
static inline uint64_t smooth_even_channels(uint32_t t) {
    return (t & 0xFFu) | (uint64_t)(t & 0xFF0000u) << 16;
}
static inline uint64_t smooth_odd_channels(uint32_t t) {
    return (t >> 8 & 0xFFu) | (uint64_t)(t >> 24) << 32;
}

// The blend of the header: four taps' pixels with the weights of fractions fx and fy, each channel
// rounded once.
template <int PIXEL_SIZE>
static inline void smooth_blend(const uint8_t* t00, const uint8_t* t01, const uint8_t* t10, const uint8_t* t11,
                                uint32_t fx, uint32_t fy, uint8_t* out) {
    const uint32_t w00 = (SMOOTH_ONE - fx) * (SMOOTH_ONE - fy), w01 = fx * (SMOOTH_ONE - fy);
    const uint32_t w10 = (SMOOTH_ONE - fx) * fy, w11 = fx * fy;
    uint32_t a = 0, b = 0, c = 0, d = 0;  // the taps' bytes, least significant first
    memcpy(&a, t00, PIXEL_SIZE);
    memcpy(&b, t01, PIXEL_SIZE);
    memcpy(&c, t10, PIXEL_SIZE);
    memcpy(&d, t11, PIXEL_SIZE);
    uint32_t value = 0;
    if (PIXEL_SIZE == 2) {  // 5-5-5: three 5-bit channels, bit 15 stays 0
        for (int shift = 0; shift <= 10; shift += 5) {
            const uint32_t sum = (a >> shift & 31) * w00 + (b >> shift & 31) * w01 + (c >> shift & 31) * w10 +
                                 (d >> shift & 31) * w11;
            value |= ((sum + (1u << 13)) >> 14) << shift;
        }
    } else {  // every byte a channel, two to a 64-bit sum (the fourth byte of 32-bit pixels is 0 and stays 0)
        const uint64_t half = (1u << 13) | (uint64_t)1 << 45, mask = 0xFF | (uint64_t)0xFF << 32;
        const uint64_t even_sum = smooth_even_channels(a) * w00 + smooth_even_channels(b) * w01 +
                                  smooth_even_channels(c) * w10 + smooth_even_channels(d) * w11;
        const uint64_t odd_sum = smooth_odd_channels(a) * w00 + smooth_odd_channels(b) * w01 +
                                 smooth_odd_channels(c) * w10 + smooth_odd_channels(d) * w11;
        const uint64_t even = (even_sum + half) >> 14 & mask, odd = (odd_sum + half) >> 14 & mask;
        value = (uint32_t)even | (uint32_t)(even >> 16) | (uint32_t)odd << 8 | (uint32_t)(odd >> 32) << 24;
    }
    memcpy(out, &value, PIXEL_SIZE);
}

// The plain bilinear pixel of one run position: the definition every variant equals.
template <int PIXEL_SIZE>
static inline void smooth_pixel(const span_run& run, int32_t u, int32_t v, int32_t V, uint8_t* out) {
    const smooth_tap_set t = smooth_taps_of(smooth_position(u, V, run.width), smooth_position(v, V, run.height),
                                            run.width, run.height);
    const size_t row = (size_t)run.width * PIXEL_SIZE;
    const uint8_t* t00 = run.texels + (size_t)t.j * row + (size_t)t.i * PIXEL_SIZE;
    const uint8_t* t10 = t00 + (size_t)t.dj * row;
    smooth_blend<PIXEL_SIZE>(t00, t00 + t.di * PIXEL_SIZE, t10, t10 + t.di * PIXEL_SIZE, t.fx, t.fy, out);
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
