// Packed cube maps: all six faces in one RGB picture, laid out on a grid of equal cells, each face
// upright as a face file holds it (so a face is cut out or put in without turning).
//
// A W x H picture on a grid of C columns and R rows has faces of W / C x H / R pixels (integer
// division); the columns and rows left over at the right and bottom edges belong to no face.
#pragma once

#include "state/image.h"

// The layouts, by the names the options take. 0 is no layout (viewer_state.cube_layout's "none").
enum cube_layout {
    CUBE_6X1 = 1,  // six across: right, left, up, down, front, back (+X -X +Y -Y +Z -Z)
    CUBE_1X6,      // the same order, six down
    CUBE_3X2,      // right, left, up over down, front, back
    CUBE_CROSS,    // four across, three down: up over front; left, front, right, back; down under front
};

// The layout named 6x1, 1x6, 3x2 or cross (exactly these, lower case); false for any other name.
bool cube_layout_named(const char* name, cube_layout* layout);
// The layout's grid size in cells.
void cube_layout_grid(cube_layout layout, int* columns, int* rows);
// The cell of face file `file` (0 front, 1 right, 2 back, 3 left, 4 up, 5 down) in the layout's grid.
void cube_face_cell(cube_layout layout, int file, int* column, int* row);
// Fills face (empty on entry) with an RGB copy of the cell of file in picture. False when file is out
// of range, the picture is too small for one pixel a cell, or the memory is not there; face then
// stays empty.
bool cut_cube_face(const image* picture, cube_layout layout, int file, image* face);
// Fills picture (empty on entry) with a black packed picture of the layout for faces of width x
// height. False for a size below 1 or beyond the readers' limit (rgb_size), or when the memory is not
// there; picture then stays empty.
bool new_cube_picture(cube_layout layout, int width, int height, image* picture);
// Copies face into the cell of file in picture (made by new_cube_picture for the layout). False,
// with picture unchanged, when file is out of range or the face is not the size of a cell.
bool put_cube_face(image* picture, cube_layout layout, int file, const image* face);
