// The open pyramid's tiles: loaded on request, converted once to device pixels, drawn by tiled span
// renderers that fall back to the finest coarser level loaded wherever a tile is not there yet.
#include "load/tile_cache.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/readers.h"
#include "image/transforms.h"
#include "load/faces.h"
#include "render/level.h"
#include "render/span.h"
#include "render/span_run.h"
#include "state/viewer_state.h"

pyramid_record pyramid = {};
int64_t pyramid_byte_budget = PYRAMID_DEFAULT_BUDGET;

static const int LOAD_UNSUPPORTED_DEPTH = -1;

// Each level's slot mappings, from the orientation a face set's faces get.
static void make_mappings(pyramid_record* p) {
    for (int level = 1; level <= p->config.max_level; level++) {
        const int s = p->config.level_size[level];
        for (int slot = 0; slot < 6; slot++) {
            slot_mapping& m = p->mapping[level][slot];
            m = {0, 0, 1, 0, 0, 1};
            if (s == 1) continue;  // one texel: every orientation is the same
            pixel_walk walk = {s, s, 0, 1, s};
            orient_for_slot(&walk, slot);
            m.ox = (int)(walk.origin % s), m.oy = (int)(walk.origin / s);
            // A step of +-1 is along the file's row, one of +-s down its column.
            auto split = [s](ptrdiff_t step, int* x, int* y) {
                *x = step == 1 ? 1 : step == -1 ? -1 : 0;
                *y = step == s ? 1 : step == -s ? -1 : 0;
            };
            split(walk.column_step, &m.cx, &m.cy);
            split(walk.row_step, &m.rx, &m.ry);
        }
    }
}

uint8_t* read_pyramid_tile(int level, int file, int row, int column) {
    const multires_config& c = pyramid.config;
    int width = 0, height = 0;
    multires_tile_size(&c, level, row, column, &width, &height);
    const size_t bytes = (size_t)width * height * viewer_state.device_bytes;
    if (c.missing && c.missing[multires_tile_index(&c, level, file, row, column)])
        return (uint8_t*)calloc(bytes, 1);  // left out as all background: black, which is 0 at every depth
    char path[MULTIRES_TEXT_SIZE];
    image rgb = {0, 0, nullptr}, tile = {0, 0, nullptr};
    if (!multires_tile_path(&c, level, file, row, column, path, sizeof path) || !read_picture(&rgb, path)) {
        fprintf(stderr, "orvex: cannot read the tile %s\n", path);
        return nullptr;
    }
    if (rgb.width != width || rgb.height != height) {
        fprintf(stderr, "orvex: the tile %s is %dx%d, not %dx%d\n", path, rgb.width, rgb.height, width, height);
        free_image(&rgb);
        return nullptr;
    }
    finish_face(&tile, &rgb, 2);  // slot 2's faces stay as read: the filter and the conversion only
    return tile.pixels;
}

void pyramid_tile_place(int64_t index, int* level, int* file, int* row, int* column) {
    const multires_config& c = pyramid.config;
    int l = c.max_level;
    while (l > 1 && index < c.level_first[l]) l--;
    const int64_t n = c.level_tiles[l], within = index - c.level_first[l];
    *level = l;
    *file = (int)(within / (n * n));
    *row = (int)(within / n % n);
    *column = (int)(within % n);
}

static size_t tile_bytes(int64_t index) {
    int level, file, row, column, width = 0, height = 0;
    pyramid_tile_place(index, &level, &file, &row, &column);
    multires_tile_size(&pyramid.config, level, row, column, &width, &height);
    return (size_t)width * height * viewer_state.device_bytes;
}

// Frees the least recently drawn tile that may go; false when none may.
static bool free_oldest_tile() {
    if (pyramid.config.max_level < 2) return false;
    int64_t oldest = -1;
    uint32_t oldest_age = 0;
    // Level 1 stays; age 0 is a tile stored since the last frame, age 1 one the last frame drew.
    for (int64_t i = pyramid.config.level_first[2]; i < pyramid.config.tile_count; i++) {
        if (!pyramid.tiles[i]) continue;
        const uint32_t age = pyramid.frame - pyramid.last_used[i];  // wraps with the stamp, by design
        if (age <= 1) continue;
        if (oldest < 0 || age > oldest_age) oldest = i, oldest_age = age;
    }
    if (oldest < 0) return false;
    pyramid.bytes -= (int64_t)tile_bytes(oldest);
    free(pyramid.tiles[oldest]);
    pyramid.tiles[oldest] = nullptr;
    return true;
}

void store_pyramid_tile(int64_t index, uint8_t* pixels) {
    int level, file, row, column;
    pyramid_tile_place(index, &level, &file, &row, &column);
    if (!pixels) {
        pyramid.failed[index] = 1;
        // A coarsest tile that cannot be read becomes black, so that every texel has a level to come from.
        if (level == 1) pixels = (uint8_t*)calloc(tile_bytes(index), 1);
        if (!pixels) return;
    }
    if (pyramid.tiles[index]) {  // asked for twice (snap's loop after the loader's): keep the first
        free(pixels);
        return;
    }
    pyramid.tiles[index] = pixels;
    pyramid.last_used[index] = pyramid.frame;
    pyramid.bytes += (int64_t)tile_bytes(index);
    while (pyramid.bytes > pyramid_byte_budget && free_oldest_tile()) {
    }
}

static span_routine tile_routine(int bytes) {
    switch (bytes) {
    case 2: return tile_span_render_16;
    case 3: return tile_span_render_24;
    case 4: return tile_span_render_32;
    default: return nullptr;
    }
}

static smooth_routine tile_stepped_routine(int bytes, bool smooth) {
    switch (bytes) {
    case 2: return smooth ? tile_smooth_render_16 : tile_render_16;
    case 3: return smooth ? tile_smooth_render_24 : tile_render_24;
    default: return smooth ? tile_smooth_render_32 : tile_render_32;
    }
}

int load_pyramid(const char* path) {
    if (!query_depth()) return LOAD_UNSUPPORTED_DEPTH;
    span_routine routine = tile_routine(viewer_state.device_bytes);
    if (!routine) return LOAD_UNSUPPORTED_DEPTH;
    close_pyramid();
    const char* error = read_multires_config(path, &pyramid.config);
    if (error[0]) {
        // Said by whoever loads, under its own name, as a picture's reason is.
        clear_read_failure();
        note_read_failure("%s", error);
        return 1;
    }
    const size_t count = (size_t)pyramid.config.tile_count;
    pyramid.tiles = (uint8_t**)calloc(count, sizeof *pyramid.tiles);
    pyramid.wanted = (uint32_t*)calloc(count, sizeof *pyramid.wanted);
    pyramid.failed = (uint8_t*)calloc(count, 1);
    pyramid.pending = (uint8_t*)calloc(count, 1);
    pyramid.last_used = (uint32_t*)calloc(count, sizeof *pyramid.last_used);
    pyramid.wanted_list = (int64_t*)calloc(PYRAMID_WANTED_MAX, sizeof *pyramid.wanted_list);
    if (!pyramid.tiles || !pyramid.wanted || !pyramid.failed || !pyramid.pending || !pyramid.last_used ||
        !pyramid.wanted_list) {
        close_pyramid();
        return 1;
    }
    pyramid.open = true;
    pyramid.frame = 1;
    make_mappings(&pyramid);
    const int levels = pyramid.config.max_level;
    for (int k = 0; k < levels; k++) pyramid.run_sizes[k] = pyramid.config.level_size[levels - k];
    // The coarsest level of every face, before the first frame.
    const int n = pyramid.config.level_tiles[1];
    for (int file = 0; file < 6; file++)
        for (int row = 0; row < n; row++)
            for (int column = 0; column < n; column++)
                store_pyramid_tile(multires_tile_index(&pyramid.config, 1, file, row, column),
                                   read_pyramid_tile(1, file, row, column));
    viewer_state.span_renderer = routine;
    viewer_state.tiled_renderer = tile_stepped_routine(viewer_state.device_bytes, false);
    // smooth frames (-s, the A key) come from the tiles too: no face pyramids are built for a tiled cube
    viewer_state.smooth_renderer = tile_stepped_routine(viewer_state.device_bytes, true);
    return 0;
}

int fetch_wanted_tiles(int limit) {
    if (!pyramid.open) return 0;
    end_pyramid_frame();
    // Coarse levels first: the lower index is the coarser level.
    int done = 0;
    while (done < limit && pyramid.wanted_count > 0) {
        int best = 0;
        for (int i = 1; i < pyramid.wanted_count; i++)
            if (pyramid.wanted_list[i] < pyramid.wanted_list[best]) best = i;
        const int64_t index = pyramid.wanted_list[best];
        pyramid.wanted_list[best] = pyramid.wanted_list[--pyramid.wanted_count];
        pyramid.wanted[index] = 0;
        int level, file, row, column;
        pyramid_tile_place(index, &level, &file, &row, &column);
        store_pyramid_tile(index, read_pyramid_tile(level, file, row, column));
        done++;
    }
    return done;
}

void end_pyramid_frame() {
    pyramid.frame_row = 0;
    pyramid.frame++;
}

void close_pyramid() {
    if (pyramid.tiles)
        for (int64_t i = 0; i < pyramid.config.tile_count; i++) free(pyramid.tiles[i]);
    free(pyramid.tiles);
    free(pyramid.wanted);
    free(pyramid.failed);
    free(pyramid.pending);
    free(pyramid.last_used);
    free(pyramid.wanted_list);
    free_multires_config(&pyramid.config);
    if (pyramid.open) viewer_state.tiled_renderer = nullptr, viewer_state.smooth_renderer = nullptr;
    pyramid = {};
}

// ---- the tiled span renderers

// Asks for a tile, remembering the frame distance nearest which it was wanted.
static inline void want_tile(int64_t index, uint32_t distance) {
    uint32_t& wanted = pyramid.wanted[index];
    if (wanted == 0) {
        if (pyramid.wanted_count >= PYRAMID_WANTED_MAX) return;
        pyramid.wanted_list[pyramid.wanted_count++] = index;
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
    const multires_config& c = pyramid.config;
    const int n = c.level_tiles[level];
    return {level, c.level_size[level], n, c.level_first[level] + (int64_t)file * n * n, pyramid.mapping[level][slot]};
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
    const int t = pyramid.config.tile_resolution;
    const int x = m.ox + column * m.cx + row * m.rx, y = m.oy + column * m.cy + row * m.ry;
    const int tx = x / t, ty = y / t, x0 = tx * t, y0 = ty * t;
    const int width = l.size - x0 < t ? l.size - x0 : t, height = l.size - y0 < t ? l.size - y0 : t;
    tile_patch p;
    p.index = l.first + (int64_t)ty * l.tiles + tx;
    p.texels = pyramid.tiles[p.index];
    if (p.texels) pyramid.last_used[p.index] = pyramid.frame;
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
    if (!pyramid.failed[hold->own.index]) {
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
        if (!asked && !pyramid.failed[p.index]) {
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

// S = floor((V + c) (size - 1) 2^7 / (2 V)) of the smooth renderers, with the reciprocal of 2V shared by
// both coordinates: the double quotient lies within a few units of S (P < 2^56 is rounded once, and
// so is the product), and the comparisons make it S exactly (S D < 2^56).
static inline uint64_t tile_position(int32_t c, int32_t V, double reciprocal, int size) {
    const uint64_t D = 2 * (uint64_t)V, P = ((uint64_t)((int64_t)V + c) * (uint64_t)(size - 1)) << 7;
    uint64_t S = (uint64_t)((double)P * reciprocal);
    while (S > 0 && S * D > P) S--;
    while ((S + 1) * D <= P) S++;
    return S;
}

// A pixel's taps at a level: the first tap's slot texel (i, j), the steps to the second column and
// row (0 at the face's last column or row: no tap leaves the face), and the fractions.
struct tile_taps {
    int i, j, di, dj;
    uint32_t fx, fy;
};

static inline tile_taps level_taps(int size, int32_t u, int32_t v, int32_t V, double reciprocal) {
    const uint64_t su = tile_position(u, V, reciprocal, size), sv = tile_position(v, V, reciprocal, size);
    tile_taps t;
    t.i = (int)(su >> 7), t.j = (int)(sv >> 7);
    t.di = t.i + 1 < size ? 1 : 0, t.dj = t.j + 1 < size ? 1 : 0;
    t.fx = (uint32_t)su & 127, t.fy = (uint32_t)sv & 127;
    return t;
}

static inline bool patch_holds_taps(const tile_patch& p, const tile_taps& t) {
    return (unsigned)(t.i - p.column0) < (unsigned)(p.columns - t.di) &&
           (unsigned)(t.j - p.row0) < (unsigned)(p.rows - t.dj);
}

// Channels 0 and 2 of a pixel (its bytes, least significant first) in the two 32-bit halves, and
// channels 1 and 3: each weighted sum stays below 2^22 in its half.
static inline uint64_t even_channels(uint32_t t) {
    return (t & 0xFFu) | (uint64_t)(t & 0xFF0000u) << 16;
}
static inline uint64_t odd_channels(uint32_t t) {
    return (t >> 8 & 0xFFu) | (uint64_t)(t >> 24) << 32;
}

// The blend of four taps with weights from the fractions, each channel rounded once.
template <int PIXEL_SIZE>
static inline void blend_taps(const uint8_t* t00, const uint8_t* t01, const uint8_t* t10, const uint8_t* t11,
                              uint32_t fx, uint32_t fy, uint8_t* out) {
    const uint32_t w00 = (128 - fx) * (128 - fy), w01 = fx * (128 - fy), w10 = (128 - fx) * fy, w11 = fx * fy;
    uint32_t a = 0, b = 0, c = 0, d = 0;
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
    } else {  // every byte a channel (the fourth byte of 32-bit pixels is 0 and stays 0)
        const uint64_t half = (1u << 13) | (uint64_t)1 << 45, mask = 0xFF | (uint64_t)0xFF << 32;
        const uint64_t even_sum =
            even_channels(a) * w00 + even_channels(b) * w01 + even_channels(c) * w10 + even_channels(d) * w11;
        const uint64_t odd_sum =
            odd_channels(a) * w00 + odd_channels(b) * w01 + odd_channels(c) * w10 + odd_channels(d) * w11;
        const uint64_t even = (even_sum + half) >> 14 & mask, odd = (odd_sum + half) >> 14 & mask;
        value = (uint32_t)even | (uint32_t)(even >> 16) | (uint32_t)odd << 8 | (uint32_t)(odd >> 32) << 24;
    }
    memcpy(out, &value, PIXEL_SIZE);
}

template <int PIXEL_SIZE>
static inline void blend_patch(const tile_patch& p, const tile_taps& t, uint8_t* out) {
    const uint8_t* t00 = patch_texel(p, t.i, t.j);
    const uint8_t* t01 = t00 + t.di * p.column_step;
    blend_taps<PIXEL_SIZE>(t00, t01, t00 + t.dj * p.row_step, t01 + t.dj * p.row_step, t.fx, t.fy, out);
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
        const tile_taps t = level_taps(at.size, u, v, V, reciprocal);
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
            if (!asked && !pyramid.failed[p[n].index]) {
                want_tile(p[n].index, distance);
                wanted = true;
            }
        }
        asked = asked || wanted;
        if (all) {
            blend_taps<PIXEL_SIZE>(texel[0], texel[1], texel[2], texel[3], t.fx, t.fy, out);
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
    const tile_taps t = level_taps(size, u, v, V, reciprocal);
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
        const tile_taps t = level_taps(l.size, u, v, V, reciprocal);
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
// it with the pyramid's level sizes (render/level.h), from the row step (rx, ry, rz).
template <int PIXEL_SIZE, void (*PIXELS)(const span_run&, const tile_level&, int, int, uint32_t, int, uint8_t*)>
static void tile_row(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                     int32_t rz, uint8_t* out) {
    const int width = viewer_state.frame_width;
    if (!pyramid.open) {
        memset(out, 0, (size_t)width * PIXEL_SIZE);
        return;
    }
    const int row = pyramid.frame_row++;
    // How far this row lies from the frame's centre row, in pixels; a pixel's distance adds its column's.
    const uint32_t row_distance = (uint32_t)std::abs(2 * row + 1 - viewer_state.frame_height) / 2;
    const int max_level = pyramid.config.max_level;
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
        const int level = max_level - run_level_square(rays, pyramid.run_sizes, max_level);
        const int file = slot_file_index[slot];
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
