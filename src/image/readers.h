// Readers of the three face file formats into RGB images. Each takes an empty record and a file open
// in byte mode at its start; none closes the file. Note the senses: read_ppm and read_tga return 0 on
// success and 1 on failure, read_bmp returns 1 on success and 0 on failure.
#pragma once

#include <cstdio>

#include "state/image.h"

int read_ppm(image* img, FILE* file);
int read_tga(image* img, FILE* file);
int read_bmp(image* img, FILE* file);
