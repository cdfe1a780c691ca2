// The open pyramid: its config, the tiles loaded so far in device pixels, the tiles the last frames
// asked for, and the tiled span renderers that draw from them.
//
// Tiles are stored upright, as their files hold them; the span renderers map each slot's texel to
// its face file's pixel through the slot's orientation (the one a face set's faces get), so a frame
// of a pyramid equals the frame of the same faces opened as a face set. Everything here runs on the
// window's thread.
#pragma once

#include <cstdint>

#include "load/multires.h"

// Where slot texel (column, row) of a level lies in its face file: x = ox + column * cx + row * rx,
// y = oy + column * cy + row * ry.
struct slot_mapping {
    int ox, oy, cx, cy, rx, ry;
};

struct pyramid_record {
    multires_config config;
    uint8_t** tiles;  // config.tile_count device-pixel tiles, null until loaded; owned (malloc)
    uint8_t* wanted;  // config.tile_count flags: a frame drew a coarser level in the tile's place
    uint8_t* failed;  // config.tile_count flags: the tile could not be read (named once)
    slot_mapping mapping[MULTIRES_MAX_LEVELS + 1][6];
    int64_t wanted_count;
    bool open;
};

extern pyramid_record pyramid;

// Queries the display depth, reads the config at path (a config.json or its folder) and the coarsest
// level of every face, and makes the tiled span renderer viewer_state's. 0 on success, 1 when the
// config cannot be read or is invalid (named on standard error), another value for a depth without
// a device layout.
int load_pyramid(const char* path);
// Loads up to limit of the tiles that frames asked for since the last call, coarse levels first;
// the number loaded (a tile that fails counts, so that the caller can tell progress).
int fetch_wanted_tiles(int limit);
// Frees every tile and the config.
void close_pyramid();

// The level a run of pixels samples: the coarsest level whose texels are at least as dense as the
// frame's pixels along the run, the finest when even that one is coarser than the pixels. texels is
// the finest level's texels per frame pixel at the run's start.
int pyramid_run_level(const multires_config* config, double texels);

void tile_span_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void tile_span_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
void tile_span_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out);
