// The open pyramid's tiles: loaded on request, converted once to device pixels, kept within the byte
// budget; the tiled renderers (render/tiled.cpp) draw them and record the tiles they want.
#include "load/tile_cache.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "image/readers.h"
#include "image/transforms.h"
#include "load/slots.h"
#include "render/tiled.h"
#include "state/viewer_state.h"

pyramid_record pyramid = {};
int64_t pyramid_byte_budget = PYRAMID_DEFAULT_BUDGET;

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

// The geometry the tiled renderers draw by, from the config.
static void make_source(pyramid_record* p) {
    const multires_config& c = p->config;
    p->levels = c.max_level;
    p->tile_size = c.tile_resolution;
    for (int level = 0; level <= MULTIRES_MAX_LEVELS; level++) {
        p->level_size[level] = c.level_size[level];
        p->level_tiles[level] = c.level_tiles[level];
        p->level_first[level] = c.level_first[level];
    }
    for (int k = 0; k < c.max_level; k++) p->run_sizes[k] = c.level_size[c.max_level - k];
    for (int slot = 0; slot < 6; slot++) p->slot_file[slot] = slot_file_index[slot];
    make_mappings(p);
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

int load_pyramid(const char* path) {
    if (!query_depth()) return LOAD_UNSUPPORTED_DEPTH;
    span_routine routine = tile_span_routine_for(viewer_state.device_bytes);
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
    make_source(&pyramid);
    tiled_source = &pyramid;  // the one source there is: it stays, open or not
    // The coarsest level of every face, before the first frame.
    const int n = pyramid.config.level_tiles[1];
    for (int file = 0; file < 6; file++)
        for (int row = 0; row < n; row++)
            for (int column = 0; column < n; column++)
                store_pyramid_tile(multires_tile_index(&pyramid.config, 1, file, row, column),
                                   read_pyramid_tile(1, file, row, column));
    viewer_state.span_renderer = routine;
    viewer_state.tiled_renderer = tile_routine_for(viewer_state.device_bytes, false);
    // smooth frames (-s, the A key) come from the tiles too: no face pyramids are built for a tiled cube
    viewer_state.smooth_renderer = tile_routine_for(viewer_state.device_bytes, true);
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

void free_pyramid_record(pyramid_record* p) {
    if (p->tiles)
        for (int64_t i = 0; i < p->config.tile_count; i++) free(p->tiles[i]);
    free(p->tiles);
    free(p->wanted);
    free(p->failed);
    free(p->pending);
    free(p->last_used);
    free(p->wanted_list);
    free_multires_config(&p->config);
    *p = {};
}

void close_pyramid() {
    if (pyramid.open) viewer_state.tiled_renderer = nullptr, viewer_state.smooth_renderer = nullptr;
    free_pyramid_record(&pyramid);  // closed: the tiled renderers draw black
}

bool pyramid_holding_now(pyramid_holding* holding) {
    *holding = {0, pyramid.bytes, 0};
    if (!pyramid.open) return false;
    // Levels are stored coarsest first: the last tile drawn in index order is of the finest level.
    int64_t finest = -1;
    for (int64_t i = 0; i < pyramid.config.tile_count; i++) {
        if (!pyramid.tiles[i]) continue;
        holding->tiles++;
        if (pyramid.last_used[i] == pyramid.frame) finest = i;
    }
    if (finest >= 0) {
        int file, row, column;
        pyramid_tile_place(finest, &holding->finest_level_drawn, &file, &row, &column);
    }
    return true;
}
