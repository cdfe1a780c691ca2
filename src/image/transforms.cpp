// The in-place colour filters and orientation transforms on RGB images.
#include "image/transforms.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Bytes of a picture of width x height RGB pixels; 0 for an empty or nonsensical size.
static size_t rgb_bytes(const image* img) {
    if (img->width <= 0 || img->height <= 0) return 0;
    return (size_t)img->width * (size_t)img->height * 3;
}

// Exchanges the two 3-byte pixels at a and b.
static void swap_pixels(uint8_t* a, uint8_t* b) {
    uint8_t t[3];
    memcpy(t, a, 3);
    memcpy(a, b, 3);
    memcpy(b, t, 3);
}

void make_gray(image* img) {
    size_t count = rgb_bytes(img) / 3;
    uint8_t* p = img->pixels;
    for (size_t i = 0; i < count; i++, p += 3) {
        // BT.601 luma in 16-bit fixed point; the weights sum to 65536, so the result is 0..255.
        uint32_t v = (19595u * p[0] + 38470u * p[1] + 7471u * p[2]) >> 16;
        p[0] = p[1] = p[2] = (uint8_t)v;
    }
}

void permute_channels(image* img, int c0, int c1, int c2) {
    if (c0 == 0 && c1 == 1 && c2 == 2) return;
    size_t count = rgb_bytes(img) / 3;
    uint8_t* p = img->pixels;
    for (size_t i = 0; i < count; i++, p += 3) {
        uint8_t in[3] = {p[0], p[1], p[2]};
        p[0] = in[c0];
        p[1] = in[c1];
        p[2] = in[c2];
    }
}

void rotate_quarter(image* img, int direction) {
    const int w = img->width, h = img->height;
    size_t bytes = rgb_bytes(img);
    if (bytes == 0 || !img->pixels) {
        // Nothing to move; only the size turns.
        img->width = h;
        img->height = w;
        return;
    }
    uint8_t* copy = (uint8_t*)malloc(bytes);
    if (!copy) {
        free_image(img);
        return;
    }
    memcpy(copy, img->pixels, bytes);

    // Input pixel (x, y) goes to output column ox of output row oy; the output is h pixels wide.
    const uint8_t* in = copy;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++, in += 3) {
            int ox = direction > 0 ? y : h - 1 - y;
            int oy = direction > 0 ? w - 1 - x : x;
            memcpy(img->pixels + ((size_t)oy * h + ox) * 3, in, 3);
        }
    }
    free(copy);
    img->width = h;
    img->height = w;
}

void flip_image(image* img, int mode) {
    if (rgb_bytes(img) == 0) return;
    const int w = img->width, h = img->height;
    const size_t row_bytes = (size_t)w * 3;
    if (mode == 0) {
        // Row y and row h - 1 - y trade places; an odd middle row stays.
        for (int y = 0; y < h / 2; y++) {
            uint8_t* top = img->pixels + (size_t)y * row_bytes;
            uint8_t* bottom = img->pixels + (size_t)(h - 1 - y) * row_bytes;
            for (size_t i = 0; i < row_bytes; i += 3) swap_pixels(top + i, bottom + i);
        }
        return;
    }
    // Every row mirrored: pixel x and pixel w - 1 - x trade places; an odd middle column stays.
    for (int y = 0; y < h; y++) {
        uint8_t* row = img->pixels + (size_t)y * row_bytes;
        for (int x = 0; x < w / 2; x++) swap_pixels(row + (size_t)x * 3, row + (size_t)(w - 1 - x) * 3);
    }
}

pixel_walk walk_of(const image* img) { return pixel_walk{img->width, img->height, 0, 1, img->width}; }

void walk_rotate_quarter(pixel_walk* walk, int direction) {
    const int w = walk->width, h = walk->height;
    const ptrdiff_t column = walk->column_step, row = walk->row_step;
    if (w > 0 && h > 0) {
        if (direction > 0) {
            // Output (x', y') is input (w - 1 - y', x').
            walk->origin += (ptrdiff_t)(w - 1) * column;
            walk->column_step = row;
            walk->row_step = -column;
        } else {
            // Output (x', y') is input (y', h - 1 - x').
            walk->origin += (ptrdiff_t)(h - 1) * row;
            walk->column_step = -row;
            walk->row_step = column;
        }
    }
    walk->width = h;
    walk->height = w;
}

void walk_flip(pixel_walk* walk, int mode) {
    if (walk->width <= 0 || walk->height <= 0) return;
    if (mode == 0) {
        // Output (x, y) is input (x, h - 1 - y).
        walk->origin += (ptrdiff_t)(walk->height - 1) * walk->row_step;
        walk->row_step = -walk->row_step;
    } else {
        // Output (x, y) is input (w - 1 - x, y).
        walk->origin += (ptrdiff_t)(walk->width - 1) * walk->column_step;
        walk->column_step = -walk->column_step;
    }
}
