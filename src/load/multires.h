// Tiled multi-resolution cubes in Pannellum's multires layout: a folder with config.json and tiles
// LEVEL/FACE ROW_COLUMN.EXT (as the config's path template names them), level 1 the smallest.
//
// Face letters by face file (0 front, 1 right, 2 back, 3 left, 4 up, 5 down): f r b l u d. Every tile
// of a face is upright as the face file holds it (Pannellum's cube: +z ahead, yaw +90 to the right, the
// up face's top edge towards the back, the down face's towards the front), so no face is turned.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest config.json read, and the bounds of what it may describe.
const size_t MULTIRES_CONFIG_MAX = 1 << 20;
const int MULTIRES_MAX_CUBE = 1 << 17;
const int MULTIRES_MIN_TILE = 8;
const int MULTIRES_MAX_TILE = 8192;
const int MULTIRES_MAX_LEVELS = 16;
const int64_t MULTIRES_MAX_TILES = 1 << 20;  // over all levels and faces
const int MULTIRES_TEXT_SIZE = 1024;         // a path or template, with its terminating zero

extern const char multires_face_letter[6];

struct multires_config {
    char folder[MULTIRES_TEXT_SIZE];    // the config's folder, basePath and multiRes.basePath joined
    char path[MULTIRES_TEXT_SIZE];      // the tile path template
    char extension[32];
    int tile_resolution;
    int max_level;
    int cube_resolution;
    int level_size[MULTIRES_MAX_LEVELS + 1];   // by level 1 .. max_level
    int level_tiles[MULTIRES_MAX_LEVELS + 1];  // tiles per row (and per column) of a face at the level
    int64_t level_first[MULTIRES_MAX_LEVELS + 1];  // index of the level's first tile (face 0, row 0, column 0)
    int64_t tile_count;
    uint8_t* missing;  // tile_count flags: 1 for a tile that missingTiles lists; owned (malloc), may be null
};

// The index of a tile: level 1 first, then by face file, row, column.
int64_t multires_tile_index(const multires_config* config, int level, int file, int row, int column);
// The tile's size in pixels: tile_resolution, less at the last row or column.
void multires_tile_size(const multires_config* config, int level, int row, int column, int* width, int* height);

// Parses the text of a config.json (size bytes) found in folder into config (freed by
// free_multires_config). An empty text on success, else why it is not a multires config this reads.
// Keys besides type, basePath and multiRes (path, basePath, extension, tileResolution, maxLevel,
// cubeResolution, missingTiles) are skipped; fallbackPath, shtHash and the rest are not used.
const char* parse_multires_config(const char* text, size_t size, const char* folder, multires_config* config);
// Reads path (a config.json, or a folder holding one) into config; an empty text, else why not.
const char* read_multires_config(const char* path, multires_config* config);
// True when path is a folder holding config.json, or a file whose text begins (after blanks) as a
// JSON object naming "multires"; the viewer then opens it as a pyramid.
bool is_multires_name(const char* path);
void free_multires_config(multires_config* config);

// The file of a tile: folder, the template with %l %s %x %y filled in, '.', the extension. False when
// it would not fit in size bytes.
bool multires_tile_path(const multires_config* config, int level, int file, int row, int column, char* out,
                        size_t size);
// The tile's name as missingTiles gives it: the filled-in template without the folder and extension,
// its leading '/' dropped.
bool multires_tile_name(const multires_config* config, int level, int file, int row, int column, char* out,
                        size_t size);
// Level sizes: cube_resolution halved (integer halving) down to the level that fits one tile; that
// count of levels, at most MULTIRES_MAX_LEVELS, or 0 for sizes out of range.
int multires_level_count(int cube_resolution, int tile_resolution);
