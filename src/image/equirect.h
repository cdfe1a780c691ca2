// The equirectangular cut: one RGB picture that covers the whole sphere in, one RGB cube face out.
//
// Column i of a W x H picture is longitude (i + 0.5) / W x 360 - 180 degrees, row j latitude
// 90 - (j + 0.5) / H x 180. Longitude 0 is the centre of face file 0 (ahead in the start view), 90 the
// centre of file 1 (to the right), latitude 90 the centre of file 4 (up).
#pragma once

#include "state/image.h"

// The face size of the cut of a picture width pixels wide: width / 4, at least 1.
int equirect_face_size(int width);
// Fills face (empty on entry) with the size x size face that face file `file` (0 front, 1 right,
// 2 back, 3 left, 4 up, 5 down) would hold: upright as seen from the centre, rows top to bottom.
// Each texel is sampled at its centre's direction, bilinearly, wrapping across the picture's left and
// right edges and holding at its top and bottom rows. False when picture is empty, file or size is
// out of range, or the memory is not there; face then stays empty.
bool cut_equirect_face(const image* picture, int file, int size, image* face);
// The same cut with the portable blend of the four pixels, which the vector one (where the
// processor has it) must equal byte for byte.
bool cut_equirect_face_plain(const image* picture, int file, int size, image* face);
