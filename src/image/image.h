// The image record and the in-place colour filters and orientation transforms on RGB images.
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
// Every pixel becomes the gray of its luma (BT.601 weights in 16-bit fixed point, truncated).
void make_gray(image* img);
// Output channel i takes input channel ci; the identity order returns at once.
void permute_channels(image* img, int c0, int c1, int c2);
// Quarter turn, counter-clockwise when direction > 0, clockwise otherwise; width and height swap.
// If the temporary copy cannot be allocated, the picture is freed and the record left empty.
void rotate_quarter(image* img, int direction);
// Mode 0 reverses the row order; any other mode mirrors every row.
void flip_image(image* img, int mode);
