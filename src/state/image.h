// The image record: a picture's size and its owned pixel buffer.
//
// While a face loads, pixels are 3 bytes (red, green, blue), rows top to bottom, no gap between rows;
// after conversion they are device pixels in the same order. The record owns its buffer (malloc).
#pragma once

#include <cstdint>

struct image {
    int width;
    int height;
    uint8_t* pixels;
};

// Frees pixels if present and leaves the record empty (0, 0, null).
void free_image(image* img);
