// The tiled span renderers: each run on its level, a stretch of pixels at a time from one tile, or
// from the stand-in of a tile not loaded yet; the smooth ones blend as the face set's smooth renderers
// (render/smooth_row.h), their taps from whichever tiles of the level hold them.
#include "render/tiled.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/level.h"
#include "render/smooth_row.h"
#include "render/span_run.h"
#include "state/viewer_state.h"

tile_source* tiled_source = nullptr;

// Asks for a tile, remembering the frame distance nearest which it was wanted.
static inline void want_tile(int64_t index, uint32_t distance) {
    uint32_t& wanted = tiled_source->wanted[index];
    if (wanted == 0) {
        if (tiled_source->wanted_count >= TILED_WANTED_MAX) return;
        tiled_source->wanted_list[tiled_source->wanted_count++] = index;
        wanted = distance + 1;
    } else if (distance + 1 < wanted) {
        wanted = distance + 1;
    }
}

// texel_coord for a run's pixel (V > 0, |c| <= V), with the reciprocal of V shared by both
// coordinates: the double quotient lies within one of the truncated 64-bit one (|c (size - 1)| <
// 2^48, a relative error of a few 2^-53), and the two comparisons make it that quotient exactly.
static inline int tile_texel(int32_t c, int32_t V, double reciprocal, int size) {
    const int64_t p = (int64_t)c * (size - 1);
    int64_t q = (int64_t)((double)p * reciprocal);
    if (p >= 0) {
        if (q * V > p) q--;
        else if ((q + 1) * V <= p) q++;
    } else {
        if (q * V < p) q++;
        else if ((q - 1) * V >= p) q--;
    }
    return (int)((size + q) >> 1);
}

// One level of the run's face: its size, the slot's mapping into the face file, and its tiles.
struct tile_level {
    int level, size, tiles;
    int64_t first;  // the index of the face file's first tile at the level
    slot_mapping m;
};

static inline tile_level level_of(int level, int slot, int file) {
    const tile_source& c = *tiled_source;
    const int n = c.level_tiles[level];
    return {level, c.level_size[level], n, c.level_first[level] + (int64_t)file * n * n, c.mapping[level][slot]};
}

// A tile of a level in the slot's own texel terms: slot texel (column, row) of the level lies in it
// while column0 <= column < column0 + columns and row0 <= row < row0 + rows, and then its device
// pixel is at texels + offset + column * column_step + row * row_step (bytes).
struct tile_patch {
    const uint8_t* texels;  // null: not loaded
    ptrdiff_t offset, column_step, row_step;
    int column0, columns, row0, rows;
    int64_t index;
};

// The slot range that a file range [low, low + count) covers along a slot axis of step +-1 from origin.
static inline int slot_first(int origin, int step, int low, int count) {
    return step > 0 ? low - origin : origin - low - count + 1;
}

// The tile of level l that holds slot texel (column, row), marked as drawn when it is loaded.
template <int PIXEL_SIZE>
static tile_patch patch_of(const tile_level& l, int column, int row) {
    const slot_mapping& m = l.m;
    const int t = tiled_source->tile_size;
    const int x = m.ox + column * m.cx + row * m.rx, y = m.oy + column * m.cy + row * m.ry;
    const int tx = x / t, ty = y / t, x0 = tx * t, y0 = ty * t;
    const int width = l.size - x0 < t ? l.size - x0 : t, height = l.size - y0 < t ? l.size - y0 : t;
    tile_patch p;
    p.index = l.first + (int64_t)ty * l.tiles + tx;
    p.texels = tiled_source->tiles[p.index];
    if (p.texels) tiled_source->last_used[p.index] = tiled_source->frame;
    p.offset = ((ptrdiff_t)(m.oy - y0) * width + (m.ox - x0)) * PIXEL_SIZE;
    p.column_step = ((ptrdiff_t)m.cy * width + m.cx) * PIXEL_SIZE;
    p.row_step = ((ptrdiff_t)m.ry * width + m.rx) * PIXEL_SIZE;
    // Columns run along the file's x when cx is set, else along its y; rows the other way.
    if (m.cx != 0) {
        p.column0 = slot_first(m.ox, m.cx, x0, width), p.columns = width;
        p.row0 = slot_first(m.oy, m.ry, y0, height), p.rows = height;
    } else {
        p.column0 = slot_first(m.oy, m.cy, y0, height), p.columns = height;
        p.row0 = slot_first(m.ox, m.rx, x0, width), p.rows = width;
    }
    return p;
}

static inline bool patch_holds(const tile_patch& p, int column, int row) {
    return (unsigned)(column - p.column0) < (unsigned)p.columns && (unsigned)(row - p.row0) < (unsigned)p.rows;
}

static inline const uint8_t* patch_texel(const tile_patch& p, int column, int row) {
    return p.texels + p.offset + column * p.column_step + row * p.row_step;
}

// What a run draws from: the tile of its level that held the last texel, and while that one is not
// loaded, the tile of the finest coarser level loaded that held it there (fallback.texels null:
// none). Both are resolved once per tile the run crosses, not per pixel.
struct tile_hold {
    tile_patch own, fallback;
    int from_size;  // the fallback level's size
};

// Resolves the hold for slot texel (column, row) of level l: its tile, or the finest coarser level
// loaded there; the finest tile that can still come is asked for (the level's own, or, where that
// cannot be read, the next coarser one).
template <int PIXEL_SIZE>
static void resolve_hold(const tile_level& l, int slot, int file, int column, int row, int32_t u, int32_t v,
                         int32_t V, double reciprocal, uint32_t distance, tile_hold* hold) {
    hold->own = patch_of<PIXEL_SIZE>(l, column, row);
    if (hold->own.texels) return;
    bool asked = false;
    if (!tiled_source->failed[hold->own.index]) {
        asked = true;
        want_tile(hold->own.index, distance);
    }
    hold->fallback.texels = nullptr;
    for (int level = l.level - 1; level >= 1; level--) {
        const tile_level coarser = level_of(level, slot, file);
        const int c = tile_texel(u, V, reciprocal, coarser.size), r = tile_texel(v, V, reciprocal, coarser.size);
        const tile_patch p = patch_of<PIXEL_SIZE>(coarser, c, r);
        if (p.texels) {
            hold->fallback = p;
            hold->from_size = coarser.size;
            return;
        }
        if (!asked && !tiled_source->failed[p.index]) {
            asked = true;
            want_tile(p.index, distance);
        }
    }
}

static inline uint32_t pixel_distance(uint32_t row_distance, int column) {
    return row_distance + (uint32_t)std::abs(2 * column + 1 - viewer_state.frame_width) / 2;
}

// True when pixel k of the run samples a texel of level size that patch p holds.
static inline bool run_pixel_in(const span_run& run, int k, int size, const tile_patch& p) {
    const int32_t V = span_advance(run.V, k, run.dV);
    const double reciprocal = 1.0 / V;
    return patch_holds(p, tile_texel(span_advance(run.u, k, run.du), V, reciprocal, size),
                       tile_texel(span_advance(run.v, k, run.dv), V, reciprocal, size));
}

// True when pixel k draws from what the hold holds: its texel of the run's level (size) in the held
// tile, and while that one is missing, its texel of the stand-in's level in the stand-in's tile.
static inline bool run_pixel_held(const span_run& run, int k, int size, const tile_hold& hold) {
    return run_pixel_in(run, k, size, hold.own) &&
           (hold.own.texels || run_pixel_in(run, k, hold.from_size, hold.fallback));
}

// The last pixel, from k on, for which held (run_pixel_held, run_taps_held) holds, given that it
// holds for pixel k. Along a run u / V and v / V change monotonically, and so do a texel's (or a
// tap's) column and row at any level: the pixels that draw from one tile (and from one tile of the
// stand-in's level) are one stretch. Its end is found by steps that double, then by bisection, in a
// few tests for a stretch of any length.
static int stretch_end(const span_run& run, int k, int size, const tile_hold& hold,
                       bool (*held)(const span_run&, int, int, const tile_hold&)) {
    int inside = k, outside = run.n, step = 8;
    while (outside - inside > step) {
        if (!held(run, inside + step, size, hold)) {
            outside = inside + step;
            break;
        }
        inside += step;
        step *= 2;
    }
    if (outside == run.n) {
        if (held(run, run.n - 1, size, hold)) return run.n - 1;
        outside = run.n - 1;
    }
    while (outside - inside > 1) {
        const int middle = inside + (outside - inside) / 2;
        if (held(run, middle, size, hold)) inside = middle;
        else outside = middle;
    }
    return inside;
}

// Pixels k .. end of a run from one tile: texel of level size (column, row) at p, no test.
template <int PIXEL_SIZE>
static inline void stretch_pixels(const span_run& run, int k, int end, int size, const tile_patch& p, uint8_t* out) {
    uint32_t Vk = (uint32_t)span_advance(run.V, k, run.dV);
    uint32_t uk = (uint32_t)span_advance(run.u, k, run.du), vk = (uint32_t)span_advance(run.v, k, run.dv);
    for (; k <= end; k++, out += PIXEL_SIZE) {
        const int32_t V = (int32_t)Vk;
        const double reciprocal = 1.0 / V;
        const int column = tile_texel((int32_t)uk, V, reciprocal, size);
        const int row = tile_texel((int32_t)vk, V, reciprocal, size);
        memcpy(out, patch_texel(p, column, row), PIXEL_SIZE);
        uk += (uint32_t)run.du;
        vk += (uint32_t)run.dv;
        Vk += (uint32_t)run.dV;
    }
}

// One run on its level, a stretch at a time: where the run enters a tile of the level, the hold is
// resolved (the tile, or its stand-in), and the pixels that draw from it are drawn in a tight loop.
template <int PIXEL_SIZE>
static void tile_run_pixels(const span_run& run, const tile_level& l, int slot, int file, uint32_t row_distance,
                            int first, uint8_t* out) {
    tile_hold hold = {};
    for (int k = 0; k < run.n;) {
        const int32_t V = span_advance(run.V, k, run.dV), u = span_advance(run.u, k, run.du);
        const int32_t v = span_advance(run.v, k, run.dv);
        const double reciprocal = 1.0 / V;
        const int column = tile_texel(u, V, reciprocal, l.size), row = tile_texel(v, V, reciprocal, l.size);
        if (!patch_holds(hold.own, column, row) || !hold.own.texels) {
            resolve_hold<PIXEL_SIZE>(l, slot, file, column, row, u, v, V, reciprocal,
                                     pixel_distance(row_distance, first + k), &hold);
        }
        if (!hold.own.texels && !hold.fallback.texels) {
            memset(out, 0, PIXEL_SIZE);  // no level has the texel: black
            k++, out += PIXEL_SIZE;
            continue;
        }
        const int end = stretch_end(run, k, l.size, hold, run_pixel_held);
        if (hold.own.texels) stretch_pixels<PIXEL_SIZE>(run, k, end, l.size, hold.own, out);
        else stretch_pixels<PIXEL_SIZE>(run, k, end, hold.from_size, hold.fallback, out);
        out += (size_t)(end - k + 1) * PIXEL_SIZE;
        k = end + 1;
    }
}

// ---- the smooth tiled renderers: bilinear within the run's level, as the smooth face set renderers
// within a face's level (render/smooth_row.h defines the pixel), the taps from whichever tiles of
// the level hold them.

// A pixel's taps on a level of size texels a side, with the reciprocal of 2V shared by both coordinates.
static inline smooth_tap_set level_taps(int size, int32_t u, int32_t v, int32_t V, double reciprocal) {
    return smooth_taps_of(smooth_position_by(u, V, reciprocal, size), smooth_position_by(v, V, reciprocal, size),
                          size, size);
}

static inline bool patch_holds_taps(const tile_patch& p, const smooth_tap_set& t) {
    return (unsigned)(t.i - p.column0) < (unsigned)(p.columns - t.di) &&
           (unsigned)(t.j - p.row0) < (unsigned)(p.rows - t.dj);
}

template <int PIXEL_SIZE>
static inline void blend_patch(const tile_patch& p, const smooth_tap_set& t, uint8_t* out) {
    const uint8_t* t00 = patch_texel(p, t.i, t.j);
    const uint8_t* t01 = t00 + t.di * p.column_step;
    smooth_blend<PIXEL_SIZE>(t00, t01, t00 + t.dj * p.row_step, t01 + t.dj * p.row_step, t.fx, t.fy, out);
}

// The pixel by the whole rule: on the run's level when every tap's tile is loaded, else on the finest
// coarser level where they all are (black when none is). The finest tiles that can still come are
// asked for, as the nearest renderer asks. Returns the size of the level drawn (0: none) and sets
// *patch to the tile of its first tap.
template <int PIXEL_SIZE>
static int smooth_pixel_anywhere(const tile_level& l, int slot, int file, int32_t u, int32_t v, int32_t V,
                                 double reciprocal, uint32_t distance, uint8_t* out, tile_patch* patch) {
    bool asked = false;
    for (int level = l.level; level >= 1; level--) {
        const tile_level at = level == l.level ? l : level_of(level, slot, file);
        const smooth_tap_set t = level_taps(at.size, u, v, V, reciprocal);
        tile_patch p[4];
        const uint8_t* texel[4];
        bool all = true, wanted = false;
        for (int n = 0; n < 4; n++) {
            const int i = t.i + (n & 1) * t.di, j = t.j + (n >> 1) * t.dj;
            p[n] = n > 0 && patch_holds(p[0], i, j) ? p[0] : patch_of<PIXEL_SIZE>(at, i, j);
            if (p[n].texels) {
                texel[n] = patch_texel(p[n], i, j);
                continue;
            }
            all = false;
            if (!asked && !tiled_source->failed[p[n].index]) {
                want_tile(p[n].index, distance);
                wanted = true;
            }
        }
        asked = asked || wanted;
        if (all) {
            smooth_blend<PIXEL_SIZE>(texel[0], texel[1], texel[2], texel[3], t.fx, t.fy, out);
            *patch = p[0];
            return at.size;
        }
    }
    memset(out, 0, PIXEL_SIZE);
    return 0;
}

// True when smooth pixel k draws from what the hold holds: all four taps of the run's level (size)
// in the held tile, and while that one is missing, the first tap in it and all four taps of the
// stand-in's level in the stand-in's tile.
static inline bool run_taps_held(const span_run& run, int k, int size, const tile_hold& hold) {
    const int32_t V = span_advance(run.V, k, run.dV), u = span_advance(run.u, k, run.du);
    const int32_t v = span_advance(run.v, k, run.dv);
    const double reciprocal = 1.0 / (2.0 * V);
    const smooth_tap_set t = level_taps(size, u, v, V, reciprocal);
    if (hold.own.texels) return patch_holds_taps(hold.own, t);
    return patch_holds(hold.own, t.i, t.j) &&
           patch_holds_taps(hold.fallback, level_taps(hold.from_size, u, v, V, reciprocal));
}

// Smooth pixels k .. end of a run from one tile: the taps of level size in p, no test.
template <int PIXEL_SIZE>
static inline void smooth_stretch(const span_run& run, int k, int end, int size, const tile_patch& p, uint8_t* out) {
    uint32_t Vk = (uint32_t)span_advance(run.V, k, run.dV);
    uint32_t uk = (uint32_t)span_advance(run.u, k, run.du), vk = (uint32_t)span_advance(run.v, k, run.dv);
    for (; k <= end; k++, out += PIXEL_SIZE) {
        const int32_t V = (int32_t)Vk;
        blend_patch<PIXEL_SIZE>(p, level_taps(size, (int32_t)uk, (int32_t)vk, V, 1.0 / (2.0 * V)), out);
        uk += (uint32_t)run.du;
        vk += (uint32_t)run.dv;
        Vk += (uint32_t)run.dV;
    }
}

// One run on its level, smoothly, a stretch at a time: the pixels whose four taps lie in the held
// tile (or, while that is missing, in its stand-in's tile) in a tight loop; a pixel with taps in more
// than one tile, or the first of a missing tile, by the whole rule.
template <int PIXEL_SIZE>
static void tile_run_smooth(const span_run& run, const tile_level& l, int slot, int file, uint32_t row_distance,
                            int first, uint8_t* out) {
    tile_hold hold = {};
    for (int k = 0; k < run.n;) {
        const int32_t V = span_advance(run.V, k, run.dV), u = span_advance(run.u, k, run.du);
        const int32_t v = span_advance(run.v, k, run.dv);
        const double reciprocal = 1.0 / (2.0 * V);
        const smooth_tap_set t = level_taps(l.size, u, v, V, reciprocal);
        if (!patch_holds(hold.own, t.i, t.j) || !hold.own.texels) {
            if (!patch_holds(hold.own, t.i, t.j)) hold.fallback.texels = nullptr;  // a new tile of the level
            hold.own = patch_of<PIXEL_SIZE>(l, t.i, t.j);
        }
        if (hold.own.texels || hold.fallback.texels) {
            if (hold.own.texels ? patch_holds_taps(hold.own, t) : run_taps_held(run, k, l.size, hold)) {
                const int end = stretch_end(run, k, l.size, hold, run_taps_held);
                smooth_stretch<PIXEL_SIZE>(run, k, end, hold.own.texels ? l.size : hold.from_size,
                                           hold.own.texels ? hold.own : hold.fallback, out);
                out += (size_t)(end - k + 1) * PIXEL_SIZE;
                k = end + 1;
                continue;
            }
        }
        tile_patch found = {};
        const int size = smooth_pixel_anywhere<PIXEL_SIZE>(l, slot, file, u, v, V, reciprocal,
                                                           pixel_distance(row_distance, first + k), out, &found);
        // the stand-in of a missing tile, for the pixels after this one
        if (!hold.own.texels && size > 0 && size < l.size) hold.fallback = found, hold.from_size = size;
        k++, out += PIXEL_SIZE;
    }
}

// As span_render of the face set renderers, run for run; each run samples the level run_level gives
// it with the source's level sizes (render/level.h), from the row step (rx, ry, rz).
template <int PIXEL_SIZE, void (*PIXELS)(const span_run&, const tile_level&, int, int, uint32_t, int, uint8_t*)>
static void tile_row(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                     int32_t rz, uint8_t* out) {
    const int width = viewer_state.frame_width;
    if (!tiled_source || !tiled_source->open) {
        memset(out, 0, (size_t)width * PIXEL_SIZE);
        return;
    }
    const int row = tiled_source->frame_row++;
    // How far this row lies from the frame's centre row, in pixels; a pixel's distance adds its column's.
    const uint32_t row_distance = (uint32_t)std::abs(2 * row + 1 - viewer_state.frame_height) / 2;
    const int max_level = tiled_source->levels;
    int remaining = width;
    while (remaining > 0) {
        // The run's face and length as the face set renderers cut them.
        span_run run;
        const int slot = span_cut_ray(x, dx, y, dy, z, dz, remaining, &run);
        if (slot < 0) {
            memset(out, 0, (size_t)remaining * PIXEL_SIZE);
            return;
        }
        const int n = run.n;
        level_run rays = {run.V, run.u, run.v, run.dV, run.du, run.dv, 0, 0, 0, n};
        level_row_step(slot, rx, ry, rz, &rays);
        const int level = max_level - run_level_square(rays, tiled_source->run_sizes, max_level);
        const int file = tiled_source->slot_file[slot];
        PIXELS(run, level_of(level, slot, file), slot, file, row_distance, width - remaining, out);
        out += (size_t)n * PIXEL_SIZE;
        x = span_advance(x, n, dx);
        y = span_advance(y, n, dy);
        z = span_advance(z, n, dz);
        remaining -= n;
    }
}

void tile_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                    int32_t rz, uint8_t* out) {
    tile_row<2, tile_run_pixels<2>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void tile_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                    int32_t rz, uint8_t* out) {
    tile_row<3, tile_run_pixels<3>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void tile_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                    int32_t rz, uint8_t* out) {
    tile_row<4, tile_run_pixels<4>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void tile_smooth_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    tile_row<2, tile_run_smooth<2>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void tile_smooth_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    tile_row<3, tile_run_smooth<3>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void tile_smooth_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    tile_row<4, tile_run_smooth<4>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

// For callers of the plain routine's form: the rows' step taken as zero, so each run's level comes
// from the step along its row alone. render_frame calls the routines above.
void tile_span_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    tile_row<2, tile_run_pixels<2>>(x, dx, y, dy, z, dz, 0, 0, 0, out);
}

void tile_span_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    tile_row<3, tile_run_pixels<3>>(x, dx, y, dy, z, dz, 0, 0, 0, out);
}

void tile_span_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    tile_row<4, tile_run_pixels<4>>(x, dx, y, dy, z, dz, 0, 0, 0, out);
}

span_routine tile_span_routine_for(int pixel_size) {
    switch (pixel_size) {
    case 2: return tile_span_render_16;
    case 3: return tile_span_render_24;
    case 4: return tile_span_render_32;
    default: return nullptr;
    }
}

smooth_routine tile_routine_for(int pixel_size, bool smooth) {
    switch (pixel_size) {
    case 2: return smooth ? tile_smooth_render_16 : tile_render_16;
    case 3: return smooth ? tile_smooth_render_24 : tile_render_24;
    case 4: return smooth ? tile_smooth_render_32 : tile_render_32;
    default: return nullptr;
    }
}
