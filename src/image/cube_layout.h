// Packed cube maps: all six faces in one RGB picture, laid out on a grid of equal cells.
//
// In the plain layouts (6x1, 1x6, 3x2, cross) each face is upright as a face file holds it, so a face
// is cut out or put in without turning: a W x H picture on a grid of C columns and R rows has faces
// of W / C x H / R pixels (integer division); the columns and rows left over at the right and bottom
// edges belong to no face. The cbmp arrangement is a plain 3 x 2 grid whose up and down cells are
// turned half a turn, and whose cells may hold `padding` pixels around the face on every side.
//
// eac, the equi-angular cube map, is not a plain cut: a W x H frame has 2 pixels of padding at its
// outer edges and between its two rows (none between columns); the three cells of a row share the
// W - 4 columns left, each row's cells the H / 2 - 4 rows left. A cell holds its face warped, the
// face coordinate t (-1 to 1) at the fraction (2 / pi) atan(t) + 0.5 across it, so each face is
// resampled (bilinear) into a square face file of min((W - 4) / 3, H / 2 - 4) pixels a side.
#pragma once

#include "state/image.h"

// The layouts, by the names the options take. 0 is no layout (viewer_state.cube_layout's "none").
enum cube_layout {
    CUBE_6X1 = 1,  // six across: right, left, up, down, front, back (+X -X +Y -Y +Z -Z)
    CUBE_1X6,      // the same order, six down
    CUBE_3X2,      // right, left, up over down, front, back
    CUBE_CROSS,    // four across, three down: up over front; left, front, right, back; down under front
    CUBE_EAC,      // left, front, right over down, back, up; down and up turned 90 degrees anticlockwise,
                   // back 90 degrees clockwise; warped as above
    CUBE_CBMP,     // no option's name: right, left, up over down, front, back; up with its top edge
                   // forwards, down with its top edge backwards (both half a turn from the face files)
};
// The last layout that an option names (the ones after it are only set by code).
static const int CUBE_LAST_NAMED = CUBE_EAC;

// The layout named 6x1, 1x6, 3x2, cross or eac (exactly these, lower case); false for any other name.
bool cube_layout_named(const char* name, cube_layout* layout);
// The layout's grid size in cells.
void cube_layout_grid(cube_layout layout, int* columns, int* rows);
// The cell of face file `file` (0 front, 1 right, 2 back, 3 left, 4 up, 5 down) in the layout's grid.
void cube_face_cell(cube_layout layout, int file, int* column, int* row);
// How far the face of file is turned in its cell, in quarter turns clockwise (0 to 3): the cell
// holds the face file turned so.
int cube_face_turn(cube_layout layout, int file);
// The size of the faces cut from a picture of picture_width x picture_height in the layout with
// padding pixels around each face in its cell (0 for eac, whose padding is fixed). False, with 0 x 0,
// when a face would have no pixel or padding is negative or given for eac.
bool cube_face_size(cube_layout layout, int padding, int picture_width, int picture_height, int* width, int* height);
// Fills face (empty on entry) with an RGB copy of the face of file in picture, each cell holding its
// face inside padding pixels on every side. False when file is out of range, cube_face_size refuses
// the picture, or the memory is not there; face then stays empty.
bool cut_padded_cube_face(const image* picture, cube_layout layout, int padding, int file, image* face);
// cut_padded_cube_face without padding.
bool cut_cube_face(const image* picture, cube_layout layout, int file, image* face);
// Fills picture (empty on entry) with a black packed picture of the layout for faces of width x
// height. False for eac (only read), for a size below 1 or beyond the readers' limit (rgb_size), or
// when the memory is not there; picture then stays empty.
bool new_cube_picture(cube_layout layout, int width, int height, image* picture);
// Copies face into the cell of file in picture (made by new_cube_picture for the layout), turned as
// the layout holds it. False, with picture unchanged, when file is out of range or the face is not
// the size of a cell.
bool put_cube_face(image* picture, cube_layout layout, int file, const image* face);
