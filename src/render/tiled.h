// The tiled span renderers, nearest and smooth: a cube whose faces are levels of tiles, drawn from
// whichever tiles are loaded. They read the tiles through a tile_source, which the tile cache keeps
// (load/tile_cache.h) and points tiled_source at when it opens a pyramid.
//
// Tiles are upright, as their files hold them; the renderers map each slot's texel to its face file's
// pixel through the slot's mapping (the orientation a face set's faces get), so a frame of a pyramid
// equals the frame of the same faces opened as a face set. Each run takes its level by run_level's rule
// (render/level.h) with the source's level sizes. Where the level's tile is not loaded the finest
// coarser level loaded stands in, found where the run enters the tile and kept for the pixels of that
// tile while the stand-in's tile holds their texels, so that a frame with missing tiles costs what a
// complete one does. The finest tile that can still come is recorded as wanted, with the distance
// from the frame's centre nearest which it was wanted. Everything here runs on the window's thread.
#pragma once

#include <cstdint>

#include "state/viewer_state.h"

const int TILED_MAX_LEVELS = 16;
// At most this many tiles are recorded as wanted by one frame; the rest are wanted by the next.
const int TILED_WANTED_MAX = 4096;

// Where slot texel (column, row) of a level lies in its face file: x = ox + column * cx + row * rx,
// y = oy + column * cy + row * ry.
struct slot_mapping {
    int ox, oy, cx, cy, rx, ry;
};

// What the tiled renderers draw from. A tile's index counts level 1 (the coarsest) first, then by face
// file, row and column. The geometry stays as it is while the source is drawn; the renderers write
// only last_used, the wanted tiles and frame_row.
struct tile_source {
    int levels;     // 1 .. levels, the last the finest
    int tile_size;  // a tile's side in texels; the last row and column of a level may be smaller
    int level_size[TILED_MAX_LEVELS + 1];       // a face's side at each level
    int level_tiles[TILED_MAX_LEVELS + 1];      // tiles per row (and per column) of a face at each level
    int64_t level_first[TILED_MAX_LEVELS + 1];  // the index of each level's first tile
    int run_sizes[TILED_MAX_LEVELS];            // the level sizes finest first, as run_level_square takes them
    slot_mapping mapping[TILED_MAX_LEVELS + 1][6];  // by level and slot
    int slot_file[6];                           // the face file of each slot
    uint8_t** tiles;      // by index: the tile's device pixels, rows of its width; null while not loaded
    uint8_t* failed;      // by index: 1 for a tile that cannot come (it is never wanted)
    uint32_t* last_used;  // by index: set to frame for each tile a frame draws
    uint32_t frame;       // the stamp of the frame being drawn
    uint32_t* wanted;     // by index: 0, or 1 + the frame distance (in pixels, from the frame's centre)
                          // nearest which a frame drew a coarser level in the tile's place
    int64_t* wanted_list; // TILED_WANTED_MAX indexes of the tiles wanted, in the order first wanted
    int wanted_count;
    int frame_row;        // the row the next renderer call draws (each call draws one)
    bool open;            // false: nothing to draw, every row black
};

// The source the tiled renderers draw; while it is null or not open, they draw black.
extern tile_source* tiled_source;

// The tiled renderers (smooth_routine's form, for the row step that each run's level takes; see
// render/level.h), which render_frame calls through viewer_state.tiled_renderer.
void tile_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                    int32_t rz, uint8_t* out);
void tile_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                    int32_t rz, uint8_t* out);
void tile_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                    int32_t rz, uint8_t* out);
// The smooth ones (viewer_state.smooth_renderer of a pyramid): bilinear within each run's level.
void tile_smooth_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
void tile_smooth_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
void tile_smooth_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out);
// The nearest ones as span routines, the row step taken as zero (viewer_state.span_renderer of a pyramid).
void tile_span_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void tile_span_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void tile_span_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);

// The tiled span routine for pixels of pixel_size bytes (2, 3 or 4); null for other sizes.
span_routine tile_span_routine_for(int pixel_size);
// The tiled routine of render_frame's form, smooth or nearest, for pixel_size (2, 3 or 4); null for other sizes.
smooth_routine tile_routine_for(int pixel_size, bool smooth);
