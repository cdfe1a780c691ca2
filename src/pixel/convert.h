// Conversion of RGB images into device pixels, error-diffused where a channel has 32 levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/image.h"

struct channel_layout {
    int device_bits;
    int pixel_size;
    int red_shift;
    int green_shift;
    int blue_shift;
    int levels;
};

// One row per supported display depth: 15, 16, 24, 32.
extern const channel_layout channel_layouts[4];
// The row for device_bits, or null when the depth has no layout.
const channel_layout* find_channel_layout(int device_bits);

// Writes source->width x source->height device pixels of pixel_size bytes to destination, least
// significant byte first. Returns 0 on success, -1 when the error lines cannot be allocated, pixel_size
// is not 1 to 4 or a level count is below 2 (nothing is written then).
int convert_to_device(const image* source, int pixel_size, uint8_t* destination, uint32_t red_multiplier,
                      int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                      int blue_levels);

// A picture seen through a quarter turn or flips without moving its pixels: oriented pixel (x, y),
// 0 <= x < width and 0 <= y < height, is pixel number origin + x * column_step + y * row_step of the
// RGB buffer rgb (3 bytes a pixel). Every such index must lie inside the buffer.
struct oriented_source {
    const uint8_t* rgb;
    int width;
    int height;
    ptrdiff_t origin;
    ptrdiff_t column_step;
    ptrdiff_t row_step;
};

// The same device pixels as convert_to_device on the oriented picture, written in one pass straight
// from the unmoved source; the same arguments and results otherwise. Turned pictures are read in
// small blocks, and 32 levels in every channel take a shorter error-diffusion loop.
int convert_oriented(const oriented_source* source, int pixel_size, uint8_t* destination, uint32_t red_multiplier,
                     int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                     int blue_levels);
