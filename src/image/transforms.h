// The in-place colour filters and orientation transforms on RGB images (3 bytes per pixel: red,
// green, blue, rows top to bottom, no gap between rows).
#pragma once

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
