// The image record's and the level pyramid's release, and the one spare picture buffer of a face set load.
#include "state/image.h"

#include <cstdlib>

void free_image(image* img) {
    if (img->pixels) free(img->pixels);
    img->width = 0;
    img->height = 0;
    img->pixels = nullptr;
}

void free_pyramid(image_pyramid* pyramid) {
    // Levels point into this buffer or at the face's own pixels, so none is freed singly.
    free(pyramid->buffer);
    *pyramid = image_pyramid{};
}

static uint8_t* spare_pixels = nullptr;
static size_t spare_bytes = 0;

void drop_spare_picture() {
    free(spare_pixels);
    spare_pixels = nullptr;
    spare_bytes = 0;
}

void keep_spare_picture(image* img) {
    drop_spare_picture();
    if (img->pixels && img->width > 0 && img->height > 0) {
        spare_pixels = img->pixels;
        // Widened before multiplying: 30000 x 30000 x 3 is 2700000000, past a 32-bit int.
        spare_bytes = (size_t)img->width * (size_t)img->height * 3;
        // The spare owns the buffer now; left set, free_image below would free it.
        img->pixels = nullptr;
    }
    free_image(img);
}

uint8_t* take_spare_picture(size_t bytes) {
    // Only the byte count is compared: a 200 x 100 spare serves a 100 x 200 picture, both 60000
    // bytes.
    if (!spare_pixels || spare_bytes != bytes) {
        drop_spare_picture();
        return nullptr;
    }
    uint8_t* pixels = spare_pixels;
    spare_pixels = nullptr;
    spare_bytes = 0;
    return pixels;
}
