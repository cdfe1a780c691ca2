// The multires config reader on any bytes: it either refuses them or gives a geometry whose every
// tile name fits and whose flags lie within the tile count.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "load/multires.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the size, so that the sanitizer sees any read past the text.
    char* text = (char*)malloc(size ? size : 1);
    if (!text) return 0;
    memcpy(text, data, size);
    multires_config config;
    const char* error = parse_multires_config(text, size, "pano", &config);
    if (error[0] == '\0') {
        FUZZ_CHECK(config.tile_count > 0 && config.tile_count <= MULTIRES_MAX_TILES);
        char path[MULTIRES_TEXT_SIZE];
        const int top = config.max_level, n = config.level_tiles[top];
        FUZZ_CHECK(multires_tile_index(&config, top, 5, n - 1, n - 1) == config.tile_count - 1);
        if (multires_tile_path(&config, top, 5, n - 1, n - 1, path, sizeof path)) FUZZ_CHECK(strlen(path) < sizeof path);
        int w = 0, h = 0;
        multires_tile_size(&config, top, n - 1, n - 1, &w, &h);
        FUZZ_CHECK(w >= 1 && h >= 1 && w <= config.tile_resolution && h <= config.tile_resolution);
    }
    free_multires_config(&config);
    free(text);
    return 0;
}
