// orvex-icon: writes the program's icon as a PNG of a given size for the desktop's icon theme, from
// the one definition of the icon in src/window/resources.cpp. Runs on the build machine.
//
// Usage: orvex-icon SIZE OUT.png   (SIZE 1 to 1024 pixels)
//
// Every pixel takes the colour of the icon pixel it falls on (nearest neighbour), so larger sizes
// keep the hard pixel edges and no colours are mixed. Palette entry 0, the background around the
// cube, is transparent. The file is a 4-bit palette PNG of the icon's own 16 colours.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "window/resources.h"

static const int MAX_SIZE = 1024;

// Icon pixel of output pixel (x, y) at size: the source pixel whose square holds the centre of the
// output pixel, (2x + 1) * 32 / (2 size) rounded down, in integers.
static int source_index(int x, int size) {
    return (2 * x + 1) * ICON_ORVEX_SIZE / (2 * size);
}

static bool write_png(const char* path, int size) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const size_t row_bytes = ((size_t)size + 1) / 2;  // two 4-bit pixels a byte, left one high
    std::vector<png_byte> pixels(row_bytes * (size_t)size, 0);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const uint8_t index = icon_orvex_pixels[source_index(y, size)][source_index(x, size)] & 15;
            pixels[(size_t)y * row_bytes + (size_t)x / 2] |= (png_byte)(x % 2 == 0 ? index << 4 : index);
        }
    }
    std::vector<png_bytep> rows((size_t)size);
    for (int y = 0; y < size; y++) rows[(size_t)y] = &pixels[(size_t)y * row_bytes];
    png_color palette[16];
    for (int i = 0; i < 16; i++) {
        palette[i].red = icon_orvex_palette[i].rgbRed;
        palette[i].green = icon_orvex_palette[i].rgbGreen;
        palette[i].blue = icon_orvex_palette[i].rgbBlue;
    }
    png_byte alpha[1] = {0};  // entry 0 transparent, the others opaque

    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png))) {
        ok = false;
    } else if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)size, (png_uint_32)size, 4, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, 16);
        png_set_tRNS(png, info, alpha, 1, nullptr);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = fclose(file) == 0 && ok;
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: orvex-icon SIZE OUT.png\n");
        return 2;
    }
    char* end = nullptr;
    const long size = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || size < 1 || size > MAX_SIZE) {
        fprintf(stderr, "orvex-icon: bad size %s (1 to %d)\n", argv[1], MAX_SIZE);
        return 2;
    }
    if (!write_png(argv[2], (int)size)) {
        fprintf(stderr, "orvex-icon: cannot write %s\n", argv[2]);
        remove(argv[2]);
        return 1;
    }
    return 0;
}
