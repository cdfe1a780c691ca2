// The image record's release.
#include "state/image.h"

#include <cstdlib>

void free_image(image* img) {
    if (img->pixels) free(img->pixels);
    img->width = 0;
    img->height = 0;
    img->pixels = nullptr;
}
