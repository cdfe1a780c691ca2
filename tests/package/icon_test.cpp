// The icon theme's PNG files that the build writes from the icon data: each size shows, for every
// pixel, the colour of the icon pixel it falls on (no mixed colours at any size), with the
// background transparent and everything else opaque.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "window/resources.h"

namespace {

struct rgba_image {
    int width = 0;
    int height = 0;
    std::vector<png_byte> pixels;  // 4 bytes a pixel, rows top to bottom
};

// Reads any PNG as 8-bit RGBA; false when the file cannot be read.
bool read_rgba(const std::string& path, rgba_image* image) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    image->width = (int)png.width;
    image->height = (int)png.height;
    image->pixels.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) != 0;
}

TEST(icon_files, every_size_is_the_icon_scaled_by_nearest_neighbour) {
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        rgba_image image;
        const std::string path =
            std::string(ORVEX_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/orvex.png";
        ASSERT_TRUE(read_rgba(path, &image)) << path;
        ASSERT_EQ(image.width, size);
        ASSERT_EQ(image.height, size);
        int transparent = 0;
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                // The icon pixel under the centre of pixel (x, y).
                const int sx = (int)((x + 0.5) * ICON_ORVEX_SIZE / size);
                const int sy = (int)((y + 0.5) * ICON_ORVEX_SIZE / size);
                const int index = icon_orvex_pixels[sy][sx];
                const RGBQUAD& colour = icon_orvex_palette[index];
                const png_byte* p = &image.pixels[((size_t)y * (size_t)size + (size_t)x) * 4];
                if (index == 0) {
                    EXPECT_EQ(p[3], 0) << x << "," << y;
                    transparent++;
                    continue;
                }
                ASSERT_EQ(p[3], 255) << x << "," << y;
                ASSERT_EQ(p[0], colour.rgbRed) << x << "," << y;
                ASSERT_EQ(p[1], colour.rgbGreen) << x << "," << y;
                ASSERT_EQ(p[2], colour.rgbBlue) << x << "," << y;
            }
        }
        // The cube does not fill the square: some background must be there, and not all of it.
        EXPECT_GT(transparent, 0);
        EXPECT_LT(transparent, size * size / 2);
    }
}

}  // namespace
