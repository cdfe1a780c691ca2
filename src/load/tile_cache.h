// The open pyramid: its config, the tiles loaded so far in device pixels, and the tiles the last frames
// asked for; the tiled renderers (render/tiled.h) draw from it as their tile_source.
//
// Tiles are stored upright, as their files hold them, each converted once to device pixels; the
// source's slot mappings come from the orientation a face set's faces get. Everything here runs on
// the window's thread, except read_pyramid_tile, which the loader thread calls too.
//
// The tiles kept are bounded by pyramid_byte_budget: storing a tile past it frees the least recently
// drawn ones first, never one of the coarsest level, one the last frame drew or one stored since.
#pragma once

#include <cstdint>

#include "load/multires.h"
#include "render/tiled.h"

// At most this many tiles are asked for by one frame; the rest are asked for by the next.
const int PYRAMID_WANTED_MAX = TILED_WANTED_MAX;
static_assert(MULTIRES_MAX_LEVELS == TILED_MAX_LEVELS, "a pyramid's levels are its source's");
const int64_t PYRAMID_DEFAULT_BUDGET = (int64_t)256 << 20;

// The tile_source part (the geometry, tiles, failed, last_used, frame, the wanted tiles, frame_row,
// open) by the tile count of config; each array owned (malloc).
struct pyramid_record : tile_source {
    multires_config config;
    uint8_t* pending;  // config.tile_count flags: asked of the loader and not handed back yet (a frame
                       // still wants such a tile, so that a request withdrawn is made again)
    int64_t bytes;     // of the tiles held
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
// Frees every tile and the config of p, a pyramid taken out of the open one's place; p is left empty.
void free_pyramid_record(pyramid_record* p);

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

// What the open pyramid holds, for the information overlay: the tiles stored and their bytes, and the
// finest level of a tile that the frame being drawn (since the last end_pyramid_frame) has drawn, a
// tile stored meanwhile counted as drawn; 0 before that frame draws any. False with no pyramid open.
struct pyramid_holding {
    int64_t tiles;
    int64_t bytes;
    int finest_level_drawn;
};
bool pyramid_holding_now(pyramid_holding* holding);
