// The open pyramid: its config, the tiles loaded so far in device pixels, the tiles the last frames
// asked for, and the tiled renderers that draw from them, nearest and smooth.
//
// Tiles are stored upright, as their files hold them; the renderers map each slot's texel to its
// face file's pixel through the slot's orientation (the one a face set's faces get), so a frame of a
// pyramid equals the frame of the same faces opened as a face set. Each run takes its level by
// run_level's rule (render/level.h) with the pyramid's level sizes. Where the level's tile is not
// loaded the finest coarser level loaded stands in, found where the run enters the tile and kept for
// the pixels of that tile while the stand-in's tile holds their texels, so that a frame with missing
// tiles costs what a complete one does. Everything here runs on the window's thread, except
// read_pyramid_tile, which the loader thread calls too.
//
// The tiles kept are bounded by pyramid_byte_budget: storing a tile past it frees the least recently
// drawn ones first, never one of the coarsest level, one the last frame drew or one stored since.
#pragma once

#include <cstdint>

#include "load/multires.h"

// Where slot texel (column, row) of a level lies in its face file: x = ox + column * cx + row * rx,
// y = oy + column * cy + row * ry.
struct slot_mapping {
    int ox, oy, cx, cy, rx, ry;
};

// At most this many tiles are asked for by one frame; the rest are asked for by the next.
const int PYRAMID_WANTED_MAX = 4096;
const int64_t PYRAMID_DEFAULT_BUDGET = (int64_t)256 << 20;

struct pyramid_record {
    multires_config config;
    uint8_t** tiles;      // config.tile_count device-pixel tiles, null until loaded; owned (malloc)
    uint32_t* wanted;     // config.tile_count: 0, or 1 + the frame distance (in pixels, from the frame's
                          // centre) nearest which a frame drew a coarser level in the tile's place
    uint8_t* failed;      // config.tile_count flags: the tile could not be read (named once)
    uint8_t* pending;     // config.tile_count flags: asked of the loader and not handed back yet (a frame
                          // still wants such a tile, so that a request withdrawn is made again)
    uint32_t* last_used;  // config.tile_count: the frame stamp that last drew the tile or stored it
    int64_t* wanted_list; // PYRAMID_WANTED_MAX indexes of the tiles wanted, in the order first wanted
    slot_mapping mapping[MULTIRES_MAX_LEVELS + 1][6];
    int run_sizes[MULTIRES_MAX_LEVELS];  // the level sizes finest first, as run_level_square takes them
    int wanted_count;
    int frame_row;    // the row the next span renderer call draws
    uint32_t frame;   // the stamp of the frame being drawn; end_pyramid_frame moves it on
    int64_t bytes;    // of the tiles held
    bool open;
};

extern pyramid_record pyramid;
// The bytes of tiles kept at most (see above); set before load_pyramid.
extern int64_t pyramid_byte_budget;

// Queries the display depth, reads the config at path (a config.json or its folder) and the coarsest
// level of every face, and makes the tiled renderers viewer_state's (span_renderer, tiled_renderer
// and smooth_renderer). 0 on success, 1 when the config cannot be read or is invalid (named on
// standard error), another value for a depth without a device layout.
int load_pyramid(const char* path);
// Loads up to limit of the tiles that frames asked for since the last call, coarse levels first;
// the number loaded (a tile that fails counts, so that the caller can tell progress).
int fetch_wanted_tiles(int limit);
// Frees every tile and the config; an open pyramid's tiled and smooth renderers go with them.
void close_pyramid();

// After each frame of a pyramid: the next frame starts at row 0 with a new stamp.
void end_pyramid_frame();
// The place of tile index (level, face file, row, column).
void pyramid_tile_place(int64_t index, int* level, int* file, int* row, int* column);
// Reads and converts a tile into device pixels (malloc, the caller's); null when it cannot be read or
// is not the size the layout gives (named on standard error). Reads only the config and the device
// layout, which stay as they are while the pyramid is open: safe from the loader thread.
uint8_t* read_pyramid_tile(int level, int file, int row, int column);
// Puts a tile read by read_pyramid_tile in its place (taking it; null: it could not be read) and frees
// tiles beyond the byte budget.
void store_pyramid_tile(int64_t index, uint8_t* pixels);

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
