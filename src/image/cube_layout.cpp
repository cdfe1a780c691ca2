// Packed cube maps: the layouts' names and grids, the cut of one face out of a packed picture (plain,
// turned, padded or warped) and the packing of faces into one.
#include "image/cube_layout.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/reader_support.h"

struct layout_table {
    const char* name;  // nullptr: no option names it
    int columns, rows;
    int cell[6][2];  // column and row of face files 0 to 5 (front, right, back, left, up, down)
    int turn[6];     // quarter turns clockwise from the face file to its cell
};

// By cube_layout - 1. The strips and 3x2 list +X -X +Y -Y +Z -Z, that is the files 1 3 4 5 0 2, in
// reading order.
static const layout_table layouts[] = {
    {"6x1", 6, 1, {{4, 0}, {0, 0}, {5, 0}, {1, 0}, {2, 0}, {3, 0}}, {0, 0, 0, 0, 0, 0}},
    {"1x6", 1, 6, {{0, 4}, {0, 0}, {0, 5}, {0, 1}, {0, 2}, {0, 3}}, {0, 0, 0, 0, 0, 0}},
    {"3x2", 3, 2, {{1, 1}, {0, 0}, {2, 1}, {1, 0}, {2, 0}, {0, 1}}, {0, 0, 0, 0, 0, 0}},
    {"cross", 4, 3, {{1, 1}, {2, 1}, {3, 1}, {0, 1}, {1, 0}, {1, 2}}, {0, 0, 0, 0, 0, 0}},
    {"eac", 3, 2, {{1, 0}, {2, 0}, {1, 1}, {0, 0}, {2, 1}, {0, 1}}, {0, 0, 1, 0, 3, 3}},
    {nullptr, 3, 2, {{1, 1}, {0, 0}, {2, 1}, {1, 0}, {2, 0}, {0, 1}}, {0, 0, 0, 0, 2, 2}},
};

static const layout_table& table_of(cube_layout layout) {
    return layouts[layout - 1];
}

// The eac frame's padding in pixels, at its outer edges and on each side of the line between rows.
static const int EAC_PADDING = 2;

bool cube_layout_named(const char* name, cube_layout* layout) {
    for (int i = 0; i < (int)(sizeof layouts / sizeof layouts[0]); i++) {
        if (layouts[i].name && strcmp(name, layouts[i].name) == 0) {
            *layout = (cube_layout)(i + 1);
            return true;
        }
    }
    return false;
}

void cube_layout_grid(cube_layout layout, int* columns, int* rows) {
    *columns = table_of(layout).columns;
    *rows = table_of(layout).rows;
}

void cube_face_cell(cube_layout layout, int file, int* column, int* row) {
    *column = table_of(layout).cell[file][0];
    *row = table_of(layout).cell[file][1];
}

int cube_face_turn(cube_layout layout, int file) {
    return table_of(layout).turn[file];
}

bool cube_face_size(cube_layout layout, int padding, int picture_width, int picture_height, int* width, int* height) {
    *width = *height = 0;
    if (padding < 0 || (layout == CUBE_EAC && padding != 0)) return false;
    int w = 0, h = 0;
    if (layout == CUBE_EAC) {
        const int across = (picture_width - 2 * EAC_PADDING) / 3, down = picture_height / 2 - 2 * EAC_PADDING;
        w = h = across < down ? across : down;
    } else {
        // The plain layouts turn faces only by half turns, so a cell is its face's size.
        int columns = 0, rows = 0;
        cube_layout_grid(layout, &columns, &rows);
        w = picture_width / columns - 2 * padding;
        h = picture_height / rows - 2 * padding;
    }
    if (w < 1 || h < 1) return false;
    *width = w;
    *height = h;
    return true;
}

// The place in a stored cell of face pixel x, y of a width x height face turned `turn` quarter
// turns clockwise into it.
static void turned_place(int turn, int width, int height, int x, int y, int* cell_x, int* cell_y) {
    switch (turn) {
    case 1: *cell_x = height - 1 - y, *cell_y = x; break;
    case 2: *cell_x = width - 1 - x, *cell_y = height - 1 - y; break;
    case 3: *cell_x = y, *cell_y = width - 1 - x; break;
    default: *cell_x = x, *cell_y = y; break;
    }
}

// The first byte of the face of file in a plain layout's picture of picture_width, with cells of
// cell_width x cell_height holding their faces inside padding pixels.
static size_t face_offset(cube_layout layout, int file, int picture_width, int cell_width, int cell_height,
                          int padding) {
    int column = 0, row = 0;
    cube_face_cell(layout, file, &column, &row);
    return (((size_t)row * (size_t)cell_height + (size_t)padding) * (size_t)picture_width +
            (size_t)column * (size_t)cell_width + (size_t)padding) * 3;
}

// Copies a width x height face between a face's pixels and its place in a picture of picture_width
// (cell at its first byte), turned as the cell holds it: into the face, or out of it when `into_cell`.
static void copy_face(uint8_t* face, uint8_t* cell, int picture_width, int width, int height, int turn,
                      bool into_cell) {
    const size_t stride = (size_t)picture_width * 3;
    if (turn == 0) {
        for (int y = 0; y < height; y++) {
            uint8_t* row = cell + (size_t)y * stride;
            uint8_t* own = face + (size_t)y * (size_t)width * 3;
            if (into_cell) memcpy(row, own, (size_t)width * 3);
            else memcpy(own, row, (size_t)width * 3);
        }
        return;
    }
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int cell_x = 0, cell_y = 0;
            turned_place(turn, width, height, x, y, &cell_x, &cell_y);
            uint8_t* stored = cell + (size_t)cell_y * stride + (size_t)cell_x * 3;
            uint8_t* own = face + ((size_t)y * (size_t)width + (size_t)x) * 3;
            if (into_cell) memcpy(stored, own, 3);
            else memcpy(own, stored, 3);
        }
    }
}

// atan(t) for 0 <= t <= 1 from two halvings of the angle (tan(a / 2) = t / (1 + sqrt(1 + t^2)), to
// below tan(pi / 16)) and the series, in plain double operations: the same bits on every build.
static double eac_atan(double t) {
    for (int i = 0; i < 2; i++) t = t / (1.0 + std::sqrt(1.0 + t * t));
    const double z = t * t;
    double sum = 0;
    for (int k = 23; k >= 1; k -= 2) sum = 1.0 / k - z * sum;
    return 4.0 * t * sum;
}

// The fraction across an eac cell of each of a face's size texel centres, in 16 bits: the face
// coordinate t = (2 k + 1 - size) / size at (2 / pi) atan(t) + 0.5, rounded away from the middle so
// that the texels mirror exactly (fraction[size - 1 - k] = 65536 - fraction[k]).
static void eac_fractions(int size, int32_t* fraction) {
    const double two_over_pi = 0.63661977236758134308;
    for (int k = 0; k < size; k++) {
        const int numerator = 2 * k + 1 - size;
        const double t = (double)(numerator < 0 ? -numerator : numerator) / size;
        const int32_t offset = (int32_t)(65536.0 * two_over_pi * eac_atan(t) + 0.5);
        fraction[k] = 32768 + (numerator < 0 ? -offset : offset);
    }
}

// The picture texel pair around a place in 1/256 pixels, clamped to the picture's extent, and the
// weight of the second.
static void eac_pair(int64_t place, int extent, int* first, int* second, int* weight) {
    int i = (int)(place >> 8);
    *weight = (int)(place & 255);
    *first = i < extent ? i : extent - 1;
    *second = i + 1 < extent ? i + 1 : extent - 1;
}

// The warped cut: each face texel the bilinear blend of the picture at its place in the cell.
static bool cut_eac_face(const image* picture, int file, int size, image* face) {
    int32_t* fraction = (int32_t*)allocate_pixels((size_t)size * sizeof(int32_t));
    if (!fraction) return false;
    uint8_t* pixels = allocate_pixels((size_t)size * (size_t)size * 3);
    if (!pixels) {
        free(fraction);
        return false;
    }
    eac_fractions(size, fraction);
    int column = 0, row = 0;
    cube_face_cell(CUBE_EAC, file, &column, &row);
    const int turn = cube_face_turn(CUBE_EAC, file);
    const int64_t w = picture->width, h = picture->height;
    const size_t stride = (size_t)picture->width * 3;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            // The fractions (u across, v down) of the cell that hold face texel x, y.
            int cell_x = 0, cell_y = 0;
            turned_place(turn, size, size, x, y, &cell_x, &cell_y);
            const int64_t u = fraction[cell_x], v = fraction[cell_y];
            // Pixel centres at + 0.5: the place x0 + u * cell width - 0.5 with x0 = 2 + column * cell
            // width, cell width (W - 4) / 3; y0 = 2 + row * H / 2, cell height H / 2 - 4.
            const int64_t place_x = 384 + ((int64_t)column * 65536 + u) * (w - 2 * EAC_PADDING) / 768;
            const int64_t place_y = 384 + (int64_t)row * h * 128 + v * (h - 4 * EAC_PADDING) / 512;
            int x0 = 0, x1 = 0, wx = 0, y0 = 0, y1 = 0, wy = 0;
            eac_pair(place_x, picture->width, &x0, &x1, &wx);
            eac_pair(place_y, picture->height, &y0, &y1, &wy);
            const uint8_t* top = picture->pixels + (size_t)y0 * stride;
            const uint8_t* bottom = picture->pixels + (size_t)y1 * stride;
            uint8_t* out = pixels + ((size_t)y * (size_t)size + (size_t)x) * 3;
            for (int c = 0; c < 3; c++) {
                const int upper = top[x0 * 3 + c] * (256 - wx) + top[x1 * 3 + c] * wx;
                const int lower = bottom[x0 * 3 + c] * (256 - wx) + bottom[x1 * 3 + c] * wx;
                out[c] = (uint8_t)((upper * (256 - wy) + lower * wy + 32768) >> 16);
            }
        }
    }
    free(fraction);
    *face = {size, size, pixels};
    return true;
}

bool cut_padded_cube_face(const image* picture, cube_layout layout, int padding, int file, image* face) {
    if (file < 0 || file > 5 || !picture->pixels) return false;
    int width = 0, height = 0;
    if (!cube_face_size(layout, padding, picture->width, picture->height, &width, &height)) return false;
    if (layout == CUBE_EAC) return cut_eac_face(picture, file, width, face);
    // A face is part of a picture that exists, so its byte count fits.
    uint8_t* pixels = allocate_pixels((size_t)width * (size_t)height * 3);
    if (!pixels) return false;
    int columns = 0, rows = 0;
    cube_layout_grid(layout, &columns, &rows);
    // The remainder columns and rows of a picture that the grid does not divide are left out.
    const size_t offset =
        face_offset(layout, file, picture->width, picture->width / columns, picture->height / rows, padding);
    copy_face(pixels, picture->pixels + offset, picture->width, width, height, cube_face_turn(layout, file), false);
    *face = {width, height, pixels};
    return true;
}

bool cut_cube_face(const image* picture, cube_layout layout, int file, image* face) {
    return cut_padded_cube_face(picture, layout, 0, file, face);
}

bool new_cube_picture(cube_layout layout, int width, int height, image* picture) {
    if (layout == CUBE_EAC) return false;
    int columns = 0, rows = 0;
    cube_layout_grid(layout, &columns, &rows);
    // The readers' own limit, so that every packed picture can be read back.
    size_t bytes = 0;
    if (!rgb_size((int64_t)width * columns, (int64_t)height * rows, &bytes)) return false;
    uint8_t* buffer = allocate_pixels(bytes);
    if (!buffer) return false;
    memset(buffer, 0, bytes);  // the cells no face fills (those of the cross) stay black
    *picture = {width * columns, height * rows, buffer};
    return true;
}

bool put_cube_face(image* picture, cube_layout layout, int file, const image* face) {
    if (layout == CUBE_EAC) return false;
    int columns = 0, rows = 0;
    cube_layout_grid(layout, &columns, &rows);
    if (file < 0 || file > 5 || !picture->pixels || !face->pixels ||
        (int64_t)face->width * columns != picture->width || (int64_t)face->height * rows != picture->height)
        return false;
    copy_face(face->pixels, picture->pixels + face_offset(layout, file, picture->width, face->width, face->height, 0),
              picture->width, face->width, face->height, cube_face_turn(layout, file), true);
    return true;
}
