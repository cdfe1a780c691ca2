// The limits and the sample conversion shared by the face file readers.
#include "image/reader_support.h"

#include <cstdlib>

// width x height x 3 must fit in a signed 32-bit int.
static const int64_t MAX_RGB_BYTES = INT32_MAX;
// Deflate's largest expansion: a 258-byte match in two bits.
static const int64_t DEFLATE_MAX_RATIO = 1032;
// A JPEG codes at least one bit for each block of 32 x 32 pixels (8 x 8 at a quarter resolution).
static const int64_t JPEG_MAX_PIXELS_PER_BYTE = 8 * 32 * 32;

bool rgb_size(int64_t width, int64_t height, size_t* bytes) {
    if (width <= 0 || height <= 0) return false;
    if (width > MAX_RGB_BYTES / 3 / height) return false;
    *bytes = (size_t)(width * height * 3);
    return true;
}

int64_t bytes_left(FILE* file) {
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
    long end = ftell(file);
    if (fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return (int64_t)end - here;
}

bool allocate_rgb(image* img, int width, int height, size_t bytes) {
    uint8_t* pixels = (uint8_t*)malloc(bytes);
    if (!pixels) return false;
    img->width = width;
    img->height = height;
    img->pixels = pixels;
    return true;
}

// The callers have passed rgb_size, so width x height < 2^31 and every product below fits in 64 bits.
bool png_fits_in_file(int64_t width, int64_t height, int channels, int bit_depth, int64_t file_bytes) {
    if (file_bytes < 0) return true;
    int64_t row_bytes = 1 + (width * channels * bit_depth + 7) / 8;
    return row_bytes * height <= DEFLATE_MAX_RATIO * file_bytes;
}

bool jpeg_fits_in_file(int64_t width, int64_t height, int64_t file_bytes) {
    if (file_bytes < 0) return true;
    return width * height <= JPEG_MAX_PIXELS_PER_BYTE * file_bytes;
}

// round(c x a x 255 / max^2): max^2 is odd, so there is never a tie; c x a x 255 < 2^40. The divisor is
// a constant, which the compiler turns into a multiplication.
template <uint64_t MAX>
static uint8_t over_black(uint64_t colour, uint64_t alpha) {
    const uint64_t divisor = MAX * MAX;
    return (uint8_t)((colour * alpha * 255 + divisor / 2) / divisor);
}

void rgba_to_rgb(const void* samples, int bits, sample_order order, size_t count, uint8_t* rgb) {
    const int red = order == SAMPLES_RGBA ? 0 : 2, blue = 2 - red;
    if (bits == 16) {
        const uint16_t* p = (const uint16_t*)samples;
        for (size_t i = 0; i < count; i++, p += 4, rgb += 3) {
            rgb[0] = over_black<65535>(p[red], p[3]);
            rgb[1] = over_black<65535>(p[1], p[3]);
            rgb[2] = over_black<65535>(p[blue], p[3]);
        }
        return;
    }
    const uint8_t* p = (const uint8_t*)samples;
    for (size_t i = 0; i < count; i++, p += 4, rgb += 3) {
        rgb[0] = over_black<255>(p[red], p[3]);
        rgb[1] = over_black<255>(p[1], p[3]);
        rgb[2] = over_black<255>(p[blue], p[3]);
    }
}
