// The in-place colour filters and orientation transforms on RGB images (3 bytes per pixel: red,
// green, blue, rows top to bottom, no gap between rows).
#pragma once

#include <cstddef>

#include "state/image.h"

// Every pixel becomes the gray of its luma (BT.601 weights in 16-bit fixed point, truncated).
void make_gray(image* img);
// Output channel i takes input channel ci; the identity order returns at once.
void permute_channels(image* img, int c0, int c1, int c2);
// Quarter turn, counter-clockwise when direction > 0, clockwise otherwise; width and height swap.
// If the temporary copy cannot be allocated, the picture is freed and the record left empty.
void rotate_quarter(image* img, int direction);
// Mode 0 reverses the row order; any other mode mirrors every row.
void flip_image(image* img, int mode);

// Where each pixel of a picture comes from once it has been turned or flipped, without moving any
// pixel: output pixel (x, y), 0 <= x < width and 0 <= y < height, is source pixel number
// origin + x * column_step + y * row_step (pixels counted row by row from the top left, 3 bytes
// each). The walk_ operations change a walk exactly as the transforms above change the picture.
struct pixel_walk {
    int width;
    int height;
    ptrdiff_t origin;
    ptrdiff_t column_step;
    ptrdiff_t row_step;
};

// The walk of img as it stands: origin 0, column step 1, row step width.
pixel_walk walk_of(const image* img);
// As rotate_quarter and flip_image would change the picture that walk describes.
void walk_rotate_quarter(pixel_walk* walk, int direction);
void walk_flip(pixel_walk* walk, int mode);
