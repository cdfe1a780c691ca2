// What the vector span renderers share, inside this folder only: the runs of a row, cut exactly as
// the plain routine cuts them, with the pixels of each run left to a vector loop; the bound on face
// sizes that the exact double-precision divide needs; and the routines themselves.
//
// Why the divide in doubles is exact. At every pixel of a run 0 < V < 2^31 and |c| <= V for both face
// coordinates c (run_limit ends a run before |c| could pass V; before V + k*dV could pass INT32_MAX
// the room test ends it; and V stays above 0 because V - c and V + c stay at least 0 and one of them
// above 0, unless neither edge limits the run, when dV >= |dc| keeps V at least its start value,
// itself at least 1). With a face size of at most
// SPAN_VECTOR_MAX_SIZE = 2^14 + 1:
//   - P = c * (size - 1) is an integer with |P| < 2^45, and so is every sum of P, its per-pixel step
//     and V that the loops form: doubles hold them all exactly.
//   - The quotient q = P / V has |q| <= size - 1 <= 2^14.
//   - The loops take R = K / V, K = 1 + 2^-48 (exact in a double), and q' = P * R, each rounded once:
//     q' = q * K * (1 + e1) * (1 + e2), |e1|, |e2| <= 2^-53, so |q'| / |q| lies in (1, 1 + 2^-47):
//     K outweighs both roundings and pushes q' away from zero, by less than |q| * 2^-47 <= 2^-33.
//   - If q is an integer m, |q'| lies in [|m|, |m| + 2^-33) (q' = 0 when m = 0): truncating gives m.
//     Otherwise |q| lies more than |m| and, as V < 2^31, at least 1 / V > 2^-31 below |m| + 1;
//     |q'| > |q| and |q'| < |q| + 2^-33, still below |m| + 1: truncating gives m again.
// So truncating q' toward zero gives exactly the plain routine's 64-bit quotient, with one division
// per pixel serving both coordinates, and the texel is the plain one. Runs on a face above the bound
// take the plain per-pixel formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/span.h"
#include "render/span_run.h"
#include "state/viewer_state.h"

// Largest face width or height that the vector loops sample: size - 1 <= 2^14 keeps |q| <= 2^14.
#define SPAN_VECTOR_MAX_SIZE 16385
// K of the divide above, 1 + 2^-48.
#define SPAN_VECTOR_NUDGE (1.0 + 1.0 / 281474976710656.0)

void span_render_16_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_24_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_32_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_16_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_24_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void span_render_32_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);

// True when the vector loops may sample the run's face: both sizes within the bound.
static inline bool span_vector_fits(const span_run& run) {
    return run.width <= SPAN_VECTOR_MAX_SIZE && run.height <= SPAN_VECTOR_MAX_SIZE;
}

// Pixels first .. run.n - 1 of a run, one at a time by the plain formula: the vector loops' tail, and
// the whole run on faces they do not sample.
template <int PIXEL_SIZE>
static inline void span_scalar_pixels(const span_run& run, int first, uint8_t* out) {
    const uint32_t k = (uint32_t)first;
    uint32_t Vk = (uint32_t)run.V + k * (uint32_t)run.dV;  // the plain loop's wrapping sums
    uint32_t uk = (uint32_t)run.u + k * (uint32_t)run.du;
    uint32_t vk = (uint32_t)run.v + k * (uint32_t)run.dv;
    for (int i = first; i < run.n; i++) {
        int column = texel_coord((int32_t)uk, (int32_t)Vk, run.width);
        int row = texel_coord((int32_t)vk, (int32_t)Vk, run.height);
        memcpy(out, run.texels + ((size_t)row * run.width + column) * PIXEL_SIZE, PIXEL_SIZE);
        out += PIXEL_SIZE;
        uk += (uint32_t)run.du;
        vk += (uint32_t)run.dv;
        Vk += (uint32_t)run.dV;
    }
}

// The next run of a row as span_cut_ray cuts it, on its face of faces: returns the slot, or -1 when the
// ray has nothing to sample or its face no texels (the rest of the row is black).
static inline int span_cut_run(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int remaining,
                               const image faces[6], span_run* run) {
    const int slot = span_cut_ray(x, dx, y, dy, z, dz, remaining, run);
    if (slot < 0) return -1;
    const image& face = faces[slot];
    if (face.width <= 0 || face.height <= 0 || !face.pixels) return -1;
    run->texels = face.pixels;
    run->width = face.width;
    run->height = face.height;
    return slot;
}

// One frame row, cut into runs by span_cut_run; PIXELS draws each run, and the ray advances with its
// own signs. The plain routine stays apart, untouched, as the definition these are tested against.
template <int PIXEL_SIZE, void (*PIXELS)(const span_run&, uint8_t*)>
static inline void span_vector_row(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz,
                                   uint8_t* out) {
    int remaining = viewer_state.frame_width;
    while (remaining > 0) {
        span_run run;
        if (span_cut_run(x, dx, y, dy, z, dz, remaining, viewer_state.faces, &run) < 0) {
            memset(out, 0, (size_t)remaining * PIXEL_SIZE);
            return;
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
