// allocate_pixels where no huge pages are asked for (Windows, systems without madvise): plain malloc.
#include <cstdlib>

#include "state/image.h"

uint8_t* allocate_pixels(size_t bytes) { return (uint8_t*)malloc(bytes); }

void keep_pixels(uint8_t*, size_t) {}
