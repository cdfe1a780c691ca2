// The image record's and the level pyramid's release, and the one spare picture buffer of a face set load.
#include "state/image.h"

#include <atomic>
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

// The spare is one buffer of the whole program, and the tools read and cut pictures on several threads
// at once: one thread at a time looks at it, for a few instructions; buffers are freed outside.
static std::atomic_flag spare_in_use = ATOMIC_FLAG_INIT;
static uint8_t* spare_pixels = nullptr;
static size_t spare_bytes = 0;

// The spare, swapped for pixels (bytes long; null for none), under the guard.
static uint8_t* swap_spare(uint8_t* pixels, size_t bytes, size_t* had_bytes) {
    while (spare_in_use.test_and_set(std::memory_order_acquire)) {
    }
    uint8_t* had = spare_pixels;
    *had_bytes = spare_bytes;
    spare_pixels = pixels;
    spare_bytes = pixels ? bytes : 0;
    spare_in_use.clear(std::memory_order_release);
    return had;
}

void drop_spare_picture() {
    size_t had_bytes;
    free(swap_spare(nullptr, 0, &had_bytes));
}

void keep_spare_picture(image* img) {
    uint8_t* kept = nullptr;
    size_t bytes = 0;
    if (img->pixels && img->width > 0 && img->height > 0) {
        kept = img->pixels;
        bytes = (size_t)img->width * (size_t)img->height * 3;
        img->pixels = nullptr;
    }
    size_t had_bytes;
    free(swap_spare(kept, bytes, &had_bytes));
    free_image(img);
}

uint8_t* take_spare_picture(size_t bytes) {
    size_t had_bytes;
    uint8_t* pixels = swap_spare(nullptr, 0, &had_bytes);
    if (pixels && had_bytes == bytes) return pixels;
    free(pixels);  // of another size
    return nullptr;
}
