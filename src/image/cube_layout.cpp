// Packed cube maps: the layouts' names and grids, the cut of one face out of a packed picture and
// the packing of faces into one.
#include "image/cube_layout.h"

#include <cstdint>
#include <cstring>

#include "image/reader_support.h"

struct layout_table {
    const char* name;
    int columns, rows;
    int cell[6][2];  // column and row of face files 0 to 5 (front, right, back, left, up, down)
};

// By cube_layout - 1. The strips and 3x2 list +X -X +Y -Y +Z -Z, that is the files 1 3 4 5 0 2, in
// reading order.
static const layout_table layouts[] = {
    {"6x1", 6, 1, {{4, 0}, {0, 0}, {5, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {"1x6", 1, 6, {{0, 4}, {0, 0}, {0, 5}, {0, 1}, {0, 2}, {0, 3}}},
    {"3x2", 3, 2, {{1, 1}, {0, 0}, {2, 1}, {1, 0}, {2, 0}, {0, 1}}},
    {"cross", 4, 3, {{1, 1}, {2, 1}, {3, 1}, {0, 1}, {1, 0}, {1, 2}}},
};

static const layout_table& table_of(cube_layout layout) {
    return layouts[layout - 1];
}

bool cube_layout_named(const char* name, cube_layout* layout) {
    for (int i = 0; i < (int)(sizeof layouts / sizeof layouts[0]); i++) {
        if (strcmp(name, layouts[i].name) == 0) {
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

// The first byte of file's cell in a picture of picture_width with cells of width x height.
static size_t cell_offset(cube_layout layout, int file, int picture_width, int width, int height) {
    int column = 0, row = 0;
    cube_face_cell(layout, file, &column, &row);
    return ((size_t)row * (size_t)height * (size_t)picture_width + (size_t)column * (size_t)width) * 3;
}

// Copies height rows of width RGB pixels between two pictures of the given row lengths in pixels.
static void copy_rows(uint8_t* to, int to_width, const uint8_t* from, int from_width, int width, int height) {
    for (int y = 0; y < height; y++)
        memcpy(to + (size_t)y * (size_t)to_width * 3, from + (size_t)y * (size_t)from_width * 3, (size_t)width * 3);
}

bool cut_cube_face(const image* picture, cube_layout layout, int file, image* face) {
    if (file < 0 || file > 5 || !picture->pixels) return false;
    int columns = 0, rows = 0;
    cube_layout_grid(layout, &columns, &rows);
    // The remainder columns and rows of a picture that the grid does not divide are left out.
    int width = picture->width / columns, height = picture->height / rows;
    if (width < 1 || height < 1) return false;
    // A cell is part of a picture that exists, so its byte count fits.
    uint8_t* pixels = allocate_pixels((size_t)width * (size_t)height * 3);
    if (!pixels) return false;
    copy_rows(pixels, width, picture->pixels + cell_offset(layout, file, picture->width, width, height),
              picture->width, width, height);
    *face = {width, height, pixels};
    return true;
}

bool new_cube_picture(cube_layout layout, int width, int height, image* picture) {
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
    int columns = 0, rows = 0;
    cube_layout_grid(layout, &columns, &rows);
    if (file < 0 || file > 5 || !picture->pixels || !face->pixels ||
        (int64_t)face->width * columns != picture->width || (int64_t)face->height * rows != picture->height)
        return false;
    copy_rows(picture->pixels + cell_offset(layout, file, picture->width, face->width, face->height),
              picture->width, face->pixels, face->width, face->width, face->height);
    return true;
}
