// The image record: a picture's size and its owned pixel buffer.
//
// While a face loads, pixels are 3 bytes (red, green, blue), rows top to bottom, no gap between rows;
// after conversion they are device pixels in the same order. The record owns its buffer (malloc, or
// allocate_pixels; either is released with free).
#pragma once

#include <cstddef>
#include <cstdint>

struct image {
    int width;
    int height;
    uint8_t* pixels;
};

// Frees pixels if present and leaves the record empty (0, 0, null).
void free_image(image* img);
// A pixel buffer of bytes for an image record, or null when the memory is not there; free_image (or
// free) releases it. Large buffers are put on huge pages where the system offers them, which saves
// most of the page faults of a fresh face-sized buffer; elsewhere it is plain malloc.
uint8_t* allocate_pixels(size_t bytes);
