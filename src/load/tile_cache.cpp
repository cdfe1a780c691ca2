// The open pyramid's tiles: loaded on request, converted once to device pixels, drawn by tiled span
// renderers that fall back to the finest coarser level loaded wherever a tile is not there yet.
#include "load/tile_cache.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
        fprintf(stderr, "orvex: %s: %s\n", path, error);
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
    for (int k = 0; k < pyramid.config.max_level; k++) pyramid.run_sizes[k] = pyramid.config.level_size[pyramid.config.max_level - k];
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

// Where the ray's texel at level l lies in the face file.
static inline void file_texel(const tile_level& l, int32_t u, int32_t v, int32_t V, double reciprocal, int* x, int* y) {
    const int column = tile_texel(u, V, reciprocal, l.size), row = tile_texel(v, V, reciprocal, l.size);
    *x = l.m.ox + column * l.m.cx + row * l.m.rx;
    *y = l.m.oy + column * l.m.cy + row * l.m.ry;
}

// A tile of a level with its bounds in face-file texels (x0 <= x < x0 + width), and its texels when loaded.
struct tile_box {
    int x0, y0, width, height;
    int64_t index;
    const uint8_t* texels;
};

static inline tile_box box_of(const tile_level& l, int x, int y) {
    const int t = pyramid.config.tile_resolution, tx = x / t, ty = y / t;
    tile_box b;
    b.x0 = tx * t, b.y0 = ty * t;
    b.width = l.size - b.x0 < t ? l.size - b.x0 : t;
    b.height = l.size - b.y0 < t ? l.size - b.y0 : t;
    b.index = l.first + (int64_t)ty * l.tiles + tx;
    b.texels = pyramid.tiles[b.index];
    if (b.texels) pyramid.last_used[b.index] = pyramid.frame;
    return b;
}

static inline bool box_holds(const tile_box& b, int x, int y) {
    return (unsigned)(x - b.x0) < (unsigned)b.width && (unsigned)(y - b.y0) < (unsigned)b.height;
}

template <int PIXEL_SIZE>
static inline const uint8_t* box_texel(const tile_box& b, int x, int y) {
    return b.texels + ((size_t)(y - b.y0) * b.width + (x - b.x0)) * PIXEL_SIZE;
}

// What a run draws from: the tile of its level that held the last texel, and while that one is not
// loaded, the tile of the finest coarser level loaded that held it there (fallback.texels null: none,
// black). Both are resolved once per tile the run crosses, not per pixel.
struct tile_hold {
    tile_box own;
    tile_box fallback;
    tile_level from;  // the fallback's level
};

// Resolves the hold for the ray's texel at (x, y) of level l: the tile, or the finest coarser level
// loaded there; the finest tile that can still come is asked for (the level's own, or, where that
// cannot be read, the next coarser one).
static void resolve_hold(const tile_level& l, int slot, int file, int x, int y, int32_t u, int32_t v, int32_t V,
                         double reciprocal, uint32_t distance, tile_hold* hold) {
    hold->own = box_of(l, x, y);
    if (hold->own.texels) return;
    bool asked = false;
    if (!pyramid.failed[hold->own.index]) {
        asked = true;
        want_tile(hold->own.index, distance);
    }
    hold->fallback.texels = nullptr;
    for (int level = l.level - 1; level >= 1; level--) {
        const tile_level coarser = level_of(level, slot, file);
        int cx, cy;
        file_texel(coarser, u, v, V, reciprocal, &cx, &cy);
        const tile_box b = box_of(coarser, cx, cy);
        if (b.texels) {
            hold->fallback = b;
            hold->from = coarser;
            return;
        }
        if (!asked && !pyramid.failed[b.index]) {
            asked = true;
            want_tile(b.index, distance);
        }
    }
}

// One run on its level: each pixel from the held tile while the ray's texel stays in it.
template <int PIXEL_SIZE>
static void tile_run_pixels(const span_run& run, const tile_level& l, int slot, int file, uint32_t row_distance,
                            int first, uint8_t* out) {
    static const uint8_t black[4] = {0, 0, 0, 0};
    const int width = viewer_state.frame_width;
    tile_hold hold = {};  // holds nothing (width 0): the first pixel resolves
    uint32_t Vk = (uint32_t)run.V, uk = (uint32_t)run.u, vk = (uint32_t)run.v;
    for (int k = 0; k < run.n; k++) {
        const int32_t u = (int32_t)uk, v = (int32_t)vk, V = (int32_t)Vk;
        const double reciprocal = 1.0 / V;
        int x, y;
        file_texel(l, u, v, V, reciprocal, &x, &y);
        if (!box_holds(hold.own, x, y)) {
            const uint32_t distance = row_distance + (uint32_t)std::abs(2 * (first + k) + 1 - width) / 2;
            resolve_hold(l, slot, file, x, y, u, v, V, reciprocal, distance, &hold);
        }
        const uint8_t* texel;
        if (hold.own.texels) {
            texel = box_texel<PIXEL_SIZE>(hold.own, x, y);
        } else if (hold.fallback.texels) {
            int fx, fy;
            file_texel(hold.from, u, v, V, reciprocal, &fx, &fy);
            if (!box_holds(hold.fallback, fx, fy)) {
                // the coarser texel has left the fallback tile while the level's own is still missing
                const uint32_t distance = row_distance + (uint32_t)std::abs(2 * (first + k) + 1 - width) / 2;
                resolve_hold(l, slot, file, x, y, u, v, V, reciprocal, distance, &hold);
                if (hold.fallback.texels) file_texel(hold.from, u, v, V, reciprocal, &fx, &fy);
            }
            texel = hold.fallback.texels ? box_texel<PIXEL_SIZE>(hold.fallback, fx, fy) : black;
        } else {
            texel = black;
        }
        memcpy(out, texel, PIXEL_SIZE);
        out += PIXEL_SIZE;
        uk += (uint32_t)run.du;
        vk += (uint32_t)run.dv;
        Vk += (uint32_t)run.dV;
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

// The four taps of a pixel at a level, in face-file texels (00, 01 along the slot's row, 10, 11 the
// row below), and the column and row fractions.
struct tile_taps {
    int x[4], y[4];
    uint32_t fx, fy;
};

static inline void level_taps(const tile_level& l, int32_t u, int32_t v, int32_t V, double reciprocal, tile_taps* t) {
    const uint64_t su = tile_position(u, V, reciprocal, l.size), sv = tile_position(v, V, reciprocal, l.size);
    const int i0 = (int)(su >> 7), j0 = (int)(sv >> 7);
    // the second column and row stay on the face
    const int di = i0 + 1 < l.size ? 1 : 0, dj = j0 + 1 < l.size ? 1 : 0;
    t->fx = (uint32_t)su & 127, t->fy = (uint32_t)sv & 127;
    const int x = l.m.ox + i0 * l.m.cx + j0 * l.m.rx, y = l.m.oy + i0 * l.m.cy + j0 * l.m.ry;
    t->x[0] = x, t->y[0] = y;
    t->x[1] = x + di * l.m.cx, t->y[1] = y + di * l.m.cy;
    t->x[2] = x + dj * l.m.rx, t->y[2] = y + dj * l.m.ry;
    t->x[3] = t->x[1] + dj * l.m.rx, t->y[3] = t->y[1] + dj * l.m.ry;
}

static inline bool box_holds_taps(const tile_box& b, const tile_taps& t) {
    return b.texels && box_holds(b, t.x[0], t.y[0]) && box_holds(b, t.x[3], t.y[3]) && box_holds(b, t.x[1], t.y[1]) &&
           box_holds(b, t.x[2], t.y[2]);
}

// One channel of the four taps at bit shift, mask wide, rounded once.
static inline uint32_t blend_channel(const uint32_t tap[4], int shift, uint32_t mask, const uint32_t w[4]) {
    const uint32_t sum = ((tap[0] >> shift) & mask) * w[0] + ((tap[1] >> shift) & mask) * w[1] +
                         ((tap[2] >> shift) & mask) * w[2] + ((tap[3] >> shift) & mask) * w[3];
    return ((sum + (1u << 13)) >> 14) << shift;
}

template <int PIXEL_SIZE>
static inline void blend_taps(const uint8_t* const texel[4], uint32_t fx, uint32_t fy, uint8_t* out) {
    const uint32_t w[4] = {(128 - fx) * (128 - fy), fx * (128 - fy), (128 - fx) * fy, fx * fy};
    uint32_t tap[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; i++) memcpy(&tap[i], texel[i], PIXEL_SIZE);
    uint32_t value = 0;
    if (PIXEL_SIZE == 2) {  // 5-5-5: three 5-bit channels, bit 15 stays 0
        for (int shift = 0; shift <= 10; shift += 5) value |= blend_channel(tap, shift, 31, w);
    } else {  // every byte a channel (the fourth byte of 32-bit pixels is 0 and stays 0)
        for (int shift = 0; shift < 8 * PIXEL_SIZE; shift += 8) value |= blend_channel(tap, shift, 255, w);
    }
    memcpy(out, &value, PIXEL_SIZE);
}

template <int PIXEL_SIZE>
static inline void blend_box(const tile_box& b, const tile_taps& t, uint8_t* out) {
    const uint8_t* texel[4];
    for (int i = 0; i < 4; i++) texel[i] = box_texel<PIXEL_SIZE>(b, t.x[i], t.y[i]);
    blend_taps<PIXEL_SIZE>(texel, t.fx, t.fy, out);
}

// The pixel by the whole rule: on the run's level when every tap's tile is loaded, else on the finest
// coarser level where they all are (black when none is). The finest tiles that can still come are
// asked for, as the nearest renderer asks. Sets *from to the level drawn (0: none) and *box to the
// tile of its first tap.
template <int PIXEL_SIZE>
static void smooth_pixel_anywhere(const tile_level& l, int slot, int file, int32_t u, int32_t v, int32_t V,
                                  double reciprocal, uint32_t distance, uint8_t* out, tile_level* from, tile_box* box) {
    bool asked = false;
    for (int level = l.level; level >= 1; level--) {
        const tile_level at = level == l.level ? l : level_of(level, slot, file);
        tile_taps t;
        level_taps(at, u, v, V, reciprocal, &t);
        const uint8_t* texel[4];
        bool all = true, wanted = false;
        tile_box first = {};
        for (int i = 0; i < 4; i++) {
            const tile_box b = box_of(at, t.x[i], t.y[i]);
            if (i == 0) first = b;
            if (b.texels) {
                texel[i] = box_texel<PIXEL_SIZE>(b, t.x[i], t.y[i]);
                continue;
            }
            all = false;
            if (!asked && !pyramid.failed[b.index]) {
                want_tile(b.index, distance);
                wanted = true;
            }
        }
        asked = asked || wanted;
        if (all) {
            blend_taps<PIXEL_SIZE>(texel, t.fx, t.fy, out);
            *from = at;
            *box = first;
            return;
        }
    }
    memset(out, 0, PIXEL_SIZE);
    from->level = 0;
}

// One run on its level, smoothly: while the four taps lie in the held tile (or, while that is
// missing, in its stand-in's tile) a pixel is one blend; elsewhere it takes the whole rule.
template <int PIXEL_SIZE>
static void tile_run_smooth(const span_run& run, const tile_level& l, int slot, int file, uint32_t row_distance,
                            int first, uint8_t* out) {
    const int width = viewer_state.frame_width;
    tile_hold hold = {};  // holds nothing (width 0): the first pixel resolves
    uint32_t Vk = (uint32_t)run.V, uk = (uint32_t)run.u, vk = (uint32_t)run.v;
    for (int k = 0; k < run.n; k++, out += PIXEL_SIZE) {
        const int32_t u = (int32_t)uk, v = (int32_t)vk, V = (int32_t)Vk;
        uk += (uint32_t)run.du;
        vk += (uint32_t)run.dv;
        Vk += (uint32_t)run.dV;
        const double reciprocal = 1.0 / (2.0 * V);
        tile_taps t;
        level_taps(l, u, v, V, reciprocal, &t);
        if (box_holds_taps(hold.own, t)) {
            blend_box<PIXEL_SIZE>(hold.own, t, out);
            continue;
        }
        const bool same_tile = box_holds(hold.own, t.x[0], t.y[0]);
        if (same_tile && !hold.own.texels && hold.fallback.texels) {
            tile_taps c;
            level_taps(hold.from, u, v, V, reciprocal, &c);
            if (box_holds_taps(hold.fallback, c)) {
                blend_box<PIXEL_SIZE>(hold.fallback, c, out);
                continue;
            }
        }
        const uint32_t distance = row_distance + (uint32_t)std::abs(2 * (first + k) + 1 - width) / 2;
        tile_level from = {};
        tile_box box = {};
        smooth_pixel_anywhere<PIXEL_SIZE>(l, slot, file, u, v, V, reciprocal, distance, out, &from, &box);
        if (same_tile) continue;
        // a new tile of the level: held, with the stand-in this pixel found while it is missing
        hold.own = box_of(l, t.x[0], t.y[0]);
        hold.fallback.texels = nullptr;
        if (!hold.own.texels && from.level > 0 && from.level < l.level) hold.fallback = box, hold.from = from;
    }
}

// The step to the next row in the terms of the run's face, as level_run takes it: the dominant
// component (sign turned on the negative sides) and the two face components, in span_cut_ray's order.
static inline void run_row_step(int slot, int32_t rx, int32_t ry, int32_t rz, level_run* level) {
    int32_t rV;
    switch (slot % 3) {
    case 0: rV = rx, level->ru = ry, level->rv = rz; break;
    case 1: rV = ry, level->ru = rx, level->rv = rz; break;
    default: rV = rz, level->ru = rx, level->rv = ry; break;
    }
    level->rV = slot >= 3 ? (int32_t)(0u - (uint32_t)rV) : rV;  // wraps for INT32_MIN only, as dV may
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
        run_row_step(slot, rx, ry, rz, &rays);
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
