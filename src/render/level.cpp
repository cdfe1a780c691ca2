// The level rule of level.h, in exact 64-bit integer arithmetic so that every build agrees.
#include "render/level.h"

#include <cstdint>

static inline uint64_t magnitude64(int64_t value) {
    return value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
}

// |a V - c b| for 32-bit values: each product is below 2^62 in magnitude, the difference below 2^63.
static inline uint64_t cross(int32_t a, int32_t V, int32_t c, int32_t b) {
    return magnitude64((int64_t)a * V - (int64_t)c * b);
}

static inline uint64_t larger(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}

// True when n x (size - 1) <= limit: the exact test, without the product (size - 1 <= 0 always passes).
static inline bool within(uint64_t n, int size, uint64_t limit) {
    return size <= 1 || n <= limit / (uint64_t)(size - 1);
}

// The numerators of level.h for both axes and the limit 4 Vmin^2; false when the run is outside a
// run's conditions (the coarsest level is then safe).
static bool run_bound(const level_run& run, uint64_t* Nu, uint64_t* Nv, uint64_t* limit) {
    // the last pixel's ray, as the span renderers step it (32-bit sums, wrapping by design; within a run
    // they stay in range)
    const uint32_t m = (uint32_t)(run.n > 1 ? run.n - 1 : 0);
    const int32_t V1 = (int32_t)((uint32_t)run.V + m * (uint32_t)run.dV);
    const int32_t u1 = (int32_t)((uint32_t)run.u + m * (uint32_t)run.du);
    const int32_t v1 = (int32_t)((uint32_t)run.v + m * (uint32_t)run.dv);
    // the numerators of level.h at both ends: along the row the same at each, down to the next row not
    *Nu = larger(cross(run.du, run.V, run.u, run.dV),
                 larger(cross(run.ru, run.V, run.u, run.rV), cross(run.ru, V1, u1, run.rV)));
    *Nv = larger(cross(run.dv, run.V, run.v, run.dV),
                 larger(cross(run.rv, run.V, run.v, run.rV), cross(run.rv, V1, v1, run.rV)));
    const int64_t Vmin = run.V < V1 ? run.V : V1;
    if (Vmin <= 0) return false;
    *limit = 4 * (uint64_t)Vmin * (uint64_t)Vmin;  // Vmin < 2^31: below 2^64
    return true;
}

int run_level(const level_run& run, const image_pyramid& pyramid) {
    if (pyramid.count <= 1) return 0;
    uint64_t Nu, Nv, limit;
    if (!run_bound(run, &Nu, &Nv, &limit)) return pyramid.count - 1;
    for (int k = 0; k < pyramid.count; k++) {
        const image& level = pyramid.levels[k];
        if (within(Nu, level.width, limit) && within(Nv, level.height, limit)) return k;
    }
    return pyramid.count - 1;
}

int run_level_square(const level_run& run, const int* sizes, int count) {
    if (count <= 1) return 0;
    uint64_t Nu, Nv, limit;
    if (!run_bound(run, &Nu, &Nv, &limit)) return count - 1;
    for (int k = 0; k < count; k++)
        if (within(larger(Nu, Nv), sizes[k], limit)) return k;
    return count - 1;
}
