// The span renderers: one frame row cut into runs that stay on one cube face, every pixel the nearest
// texel of that face copied as it is. One routine, instantiated per device pixel size.
#include "render/span.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "state/viewer_state.h"

void run_limit(int32_t c, int32_t dc, int32_t V, int32_t dV, int* n) {
    // Pixel k sits at (c + k*dc) / (V + k*dV). The differences are formed in 64 bits: with steps near
    // the 32-bit limits they may not fit in 32, and wherever they do the truncated quotients are the same.
    bool limited = false;
    int64_t limit = 0;
    if (dc > dV) {  // c gains on V: the upper edge comes nearer
        limit = ((int64_t)V - c) / ((int64_t)dc - dV);
        limited = true;
    }
    if (-(int64_t)dc > dV) {  // -c gains on V: the lower edge comes nearer
        int64_t low = ((int64_t)c + V) / (-(int64_t)dc - dV);
        if (!limited || low < limit) limit = low;
        limited = true;
    }
    if (!limited) return;
    if (limit <= 0) limit = 1;  // the edge lies less than a step ahead: the run still draws its first pixel
    if (limit < *n) *n = (int)limit;
}

// texel_coord for a run's pixel: V > 0, |c| <= V and size >= 1 hold, so q lies in -(size - 1) ..
// size - 1 and the result in 0 .. size - 1.
static inline int texel_index(int32_t c, int32_t V, int size) {
    int64_t q = (int64_t)c * (size - 1) / V;  // 64-bit product, quotient truncated toward zero
    return (int)(((int64_t)size + q) >> 1);   // (size + q) / 2 rounded down
}

int texel_coord(int32_t c, int32_t V, int size) {
    // Outside the renderer's own conditions there is no texel: answer the first one rather than divide
    // by zero, and hold c on the face so that the result stays within the size.
    if (V <= 0 || size <= 0) return 0;
    if (c > V) c = V;
    if (c < -V) c = -V;
    return texel_index(c, V, size);
}

// x + n*dx as the 32-bit ray arithmetic does it, wrapping by design.
static inline int32_t advance(int32_t x, int n, int32_t dx) {
    return (int32_t)((uint32_t)x + (uint32_t)n * (uint32_t)dx);
}

static inline int64_t magnitude(int32_t value) {
    return value < 0 ? -(int64_t)value : value;
}

template <int PIXEL_SIZE>
static void span_render(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    int remaining = viewer_state.frame_width;
    while (remaining > 0) {
        // Face choice on the magnitudes, in 64 bits because INT32_MIN has none in 32. Ties go to x over
        // y and z, and to y over z.
        int64_t ax = magnitude(x), ay = magnitude(y), az = magnitude(z);
        int slot;
        int32_t V, dV, u, du, v, dv;  // dominant component, then the two that give column and row
        if (ax >= ay && ax >= az) {
            slot = 0, V = x, dV = dx, u = y, du = dy, v = z, dv = dz;
        } else if (ay >= ax && ay >= az) {
            slot = 1, V = y, dV = dy, u = x, du = dx, v = z, dv = dz;
        } else {
            slot = 2, V = z, dV = dz, u = x, du = dx, v = y, dv = dy;
        }
        // The negative side is sampled like the positive one: only V and dV change sign. In 64 bits,
        // since -INT32_MIN does not fit in 32.
        int64_t V64 = V, dV64 = dV;
        if (V < 0) {
            slot += 3;
            V64 = -V64;
            dV64 = -dV64;
        }
        const image& face = viewer_state.faces[slot];
        // A zero ray, a dominant component of INT32_MIN (which has no positive twin) or a face without
        // texels give nothing to sample: the rest of the row is black.
        if (V64 == 0 || V64 > INT32_MAX || face.width <= 0 || face.height <= 0 || !face.pixels) {
            memset(out, 0, (size_t)remaining * PIXEL_SIZE);
            return;
        }

        // Run length: the run ends before u / V or v / V could leave -1 .. +1 (run_limit's quotients
        // truncate, so it may end one pixel early; the next run then finds the same face). First, for
        // rays near the 32-bit limits, it ends before V + k*dV would pass INT32_MAX; |u + k*du| and
        // |v + k*dv| stay below V, so nothing in the loop overflows. Rays of a frame never come near
        // that limit, so their runs are as run_limit makes them.
        int n = remaining;
        if (dV64 > 0) {
            int64_t room = ((int64_t)INT32_MAX - V64) / dV64 + 1;  // pixels with V + k*dV <= INT32_MAX
            if (room < n) n = (int)room;
        }
        if (n > 1) {  // here dV64 fits in 32 bits: a step of 2^31 leaves room for one pixel only
            run_limit(u, du, (int32_t)V64, (int32_t)dV64, &n);
            run_limit(v, dv, (int32_t)V64, (int32_t)dV64, &n);
        }

        // The run. u, v and V are 16.16, du, dv and dV 16.16 per pixel (only ratios matter); every pixel
        // has |u| <= V, |v| <= V and V > 0, so both texel coordinates lie on the face. The steps are added
        // through uint32_t: the values stay within 32 bits at every drawn pixel, and the sum after the
        // last one, which is never used, may wrap.
        const int width = face.width, height = face.height;
        const uint8_t* texels = face.pixels;
        uint32_t Vk = (uint32_t)V64, uk = (uint32_t)u, vk = (uint32_t)v;
        const uint32_t dVk = (uint32_t)dV64, duk = (uint32_t)du, dvk = (uint32_t)dv;
        for (int k = 0; k < n; k++) {
            // column = (width + u*(width - 1)/V) / 2 and row likewise from v, both in texels: the exact
            // perspective divide per pixel, 64-bit products, quotients truncated toward zero, halves
            // rounded down
            int column = texel_index((int32_t)uk, (int32_t)Vk, width);
            int row = texel_index((int32_t)vk, (int32_t)Vk, height);
            // copy the device pixel as it is (row-major, no gap between rows)
            memcpy(out, texels + ((size_t)row * width + column) * PIXEL_SIZE, PIXEL_SIZE);
            out += PIXEL_SIZE;
            // step the ray to the next pixel
            uk += duk;
            vk += dvk;
            Vk += dVk;
        }

        // Advance the ray past the run with the signs it was passed with (32-bit, wrapping); the next
        // run chooses its face again, which finds the same one unless the ray now lies on an edge.
        x = advance(x, n, dx);
        y = advance(y, n, dy);
        z = advance(z, n, dz);
        remaining -= n;
    }
}

void span_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_render<2>(x, dx, y, dy, z, dz, out);
}

void span_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_render<3>(x, dx, y, dy, z, dz, out);
}

void span_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_render<4>(x, dx, y, dy, z, dz, out);
}
