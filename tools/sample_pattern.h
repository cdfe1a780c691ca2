// The sample panorama's pictures: a latitude/longitude grid computed from each texel's view direction,
// so that it runs on across every seam, and a large upright label of the file's index and direction.
#pragma once

#include <cstdint>

#define SAMPLE_FILES 6

// "0 FRONT" .. "5 DOWN".
extern const char* const sample_labels[SAMPLE_FILES];

// Direction (not normalised) of the centre of texel (x, y) of file `file` in a face of size x size:
// the file as the viewer shows it when looking straight at it (file 0 ahead, +z; 1 right, +x; 2 behind;
// 3 left; 4 up, -y; 5 down, +y), texel columns to the right and rows down the screen.
void sample_texel_direction(int file, int size, int x, int y, double direction[3]);
// Grid line width in degrees for a face size: about one and a half texels at the face centre.
double sample_line_width(int size);
// The grid's colour for a view direction: bands of 15 degrees of longitude (hue) and latitude
// (brightness), grid lines every 15 degrees, white on the equator and the four main meridians.
void sample_grid_colour(const double direction[3], double line_width, uint8_t rgb[3]);
// Fills rgb (size x size pixels of red, green, blue, rows top to bottom) with file `file`'s picture.
void sample_face(int file, int size, uint8_t* rgb);
