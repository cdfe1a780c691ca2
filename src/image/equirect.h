// The equirectangular cut: one RGB picture placed on the sphere in, one RGB cube face out.
//
// On the whole sphere, column i of a W x H picture is longitude (i + 0.5) / W x 360 - 180 degrees, row
// j latitude 90 - (j + 0.5) / H x 180. Longitude 0 is the centre of face file 0 (ahead in the start
// view), 90 the centre of file 1 (to the right), latitude 90 the centre of file 4 (up). A placement
// puts the picture anywhere else, with equal angles per pixel across and down.
#pragma once

#include "image/placement.h"
#include "state/image.h"

// The face size of the cut of a whole-sphere picture width pixels wide (placed_face_size's rule).
int equirect_face_size(int width);
// The face's buffer is the spare picture (state/image.h) when that is the face's size.
// The cut of a picture lying where placement puts it: directions outside the picture are black,
// sampling holds at the picture's own edges, and it wraps from its right edge to its left only when
// it covers 360 degrees; a pose is undone, so that the horizon is level. False as cut_equirect_face,
// and for a placement outside the sphere.
bool cut_placed_face(const image* picture, const panorama_placement* placement, int file, int size, image* face);
bool cut_placed_face_plain(const image* picture, const panorama_placement* placement, int file, int size,
                           image* face);
// cut_placed_face mirrored about the face's main diagonal: texel (x, y) at row x, column y, the
// same bytes. A quarter turn of the face is then a straight or mirrored walk over its rows, so that
// a turned slot needs no turned conversion. Side faces of a picture with no pose are cut so, column
// by column; any other face is cut upright and transposed.
bool cut_placed_face_transposed(const image* picture, const panorama_placement* placement, int file, int size,
                                image* face);
// Takes count rows (count x size RGB pixels, rows top to bottom) of a face cut by
// cut_placed_face_rows; it may change them. False stops the cut.
typedef bool (*face_rows_sink)(void* context, uint8_t* rows, int count);
// cut_placed_face (or, transposed, cut_placed_face_transposed) with its rows handed to sink as they
// are made, band_rows at a time (fewer the last time), from the top or, bottom_up, from the last row
// up, so that the whole RGB face is never written. The same bytes in the same rows; false as
// cut_placed_face, when band_rows is below 1 and when sink refuses a band.
bool cut_placed_face_rows(const image* picture, const panorama_placement* placement, int file, int size,
                          bool transposed, bool bottom_up, int band_rows, face_rows_sink sink, void* context);
// The cut of a picture that covers the whole sphere. Fills face (empty on entry) with the size x size
// face that face file `file` (0 front, 1 right, 2 back, 3 left, 4 up, 5 down) would hold: upright as
// seen from the centre, rows top to bottom.
// Each texel is sampled at its centre's direction, bilinearly, wrapping across the picture's left and
// right edges and holding at its top and bottom rows. False when picture is empty, file or size is
// out of range, or the memory is not there; face then stays empty.
bool cut_equirect_face(const image* picture, int file, int size, image* face);
// The same cut with the portable blend of the four pixels, which the vector one (where the
// processor has it) must equal byte for byte.
bool cut_equirect_face_plain(const image* picture, int file, int size, image* face);

// The cut's variants: the plain routines, which are the definition, and the vector ones, which give
// the same bytes. The cuts above and below that are not _plain take the best the processor runs.
enum cut_variant { CUT_PLAIN, CUT_SSE2, CUT_AVX2 };
// True when the variant runs here (AVX2: on x86-64 outside Windows, where the processor has it).
bool cut_variant_runs(cut_variant variant);
// Makes the cuts take this variant from now on, for tests and benchmarks; false (nothing changed)
// when it does not run here.
bool cut_force_variant(cut_variant variant);

// Rows first_row .. first_row + rows - 1 of a width x height RGB picture, at pixels (width x 3 bytes a
// row): what a cut of a band of face rows may hold of a picture too large to hold whole.
struct picture_window {
    const uint8_t* pixels;
    int width, height;  // of the whole picture
    int first_row, rows;
};
// Face rows from .. to - 1 of the face cut_placed_face makes, the same bytes, into out ((to - from) x
// size x 3 bytes), from a window of the picture's rows. False as cut_placed_face, for a band outside
// the face, and when the window lacks a row the band reads (placed_face_band_rows names them) or its
// bytes and a row more do not fit in a signed 32-bit int; a window of the whole picture holds every row.
bool cut_placed_face_band(const picture_window* window, const panorama_placement* placement, int file, int size,
                          int from, int to, uint8_t* out);
bool cut_placed_face_band_plain(const picture_window* window, const panorama_placement* placement, int file,
                                int size, int from, int to, uint8_t* out);
// The first and last picture rows that face rows from .. to - 1 read; false as cut_placed_face_band,
// and when they read none (every texel outside the picture).
bool placed_face_band_rows(int width, int height, const panorama_placement* placement, int file, int size, int from,
                           int to, int* first, int* last);
