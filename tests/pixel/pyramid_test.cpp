// The level pyramids against a direct computation of each level from the one before it, channel by
// channel; the level sizes down to 1 x 1; the rounding at halves; and the memory the levels take.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/pyramid.h"

namespace {

// Channel c of a pixel: 5-bit fields at bits 0, 5, 10 for 2-byte pixels, bytes otherwise.
int channels(int pixel_size) {
    return pixel_size == 2 ? 3 : pixel_size;
}

uint32_t channel(const uint8_t* p, int pixel_size, int c) {
    uint32_t value = 0;
    memcpy(&value, p, pixel_size);
    return pixel_size == 2 ? value >> (5 * c) & 31 : value >> (8 * c) & 255;
}

// Level k + 1 from level k as written: each output texel the mean of the texels of its 2 x 2 block that
// exist, rounded to the nearest, halves up.
std::vector<uint8_t> next_level(const std::vector<uint8_t>& below, int width, int height, int pixel_size) {
    const int w = (width + 1) / 2, h = (height + 1) / 2;
    std::vector<uint8_t> out((size_t)w * h * pixel_size, 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t value = 0;
            for (int c = 0; c < channels(pixel_size); c++) {
                uint32_t sum = 0, count = 0;
                for (int dy = 0; dy < 2; dy++) {
                    for (int dx = 0; dx < 2; dx++) {
                        if (2 * x + dx >= width || 2 * y + dy >= height) continue;
                        sum += channel(&below[((size_t)(2 * y + dy) * width + 2 * x + dx) * pixel_size], pixel_size, c);
                        count++;
                    }
                }
                const uint32_t mean = (2 * sum + count) / (2 * count);  // floor(sum / count + 1/2)
                value |= pixel_size == 2 ? mean << (5 * c) : mean << (8 * c);
            }
            memcpy(&out[((size_t)y * w + x) * pixel_size], &value, pixel_size);
        }
    }
    return out;
}

TEST(pyramid, every_level_is_the_rounded_mean_of_the_level_below) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> side(1, 70), byte(0, 255);
    for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
        for (int trial = 0; trial < 60; trial++) {
            const int width = trial == 0 ? 1 : side(random), height = trial == 1 ? 1 : side(random);
            SCOPED_TRACE(testing::Message() << pixel_size << "-byte pixels, " << width << " x " << height);
            std::vector<uint8_t> face((size_t)width * height * pixel_size);
            for (uint8_t& b : face) b = (uint8_t)byte(random);
            if (pixel_size == 2) {  // 5-5-5: bit 15 clear
                for (size_t i = 1; i < face.size(); i += 2) face[i] &= 0x7F;
            }
            if (pixel_size == 4) {  // the fourth byte of a device pixel is 0
                for (size_t i = 3; i < face.size(); i += 4) face[i] = 0;
            }
            image source{width, height, face.data()};
            image_pyramid pyramid;
            ASSERT_EQ(build_pyramid(&source, pixel_size, &pyramid), 0);
            ASSERT_EQ(pyramid.count, pyramid_level_count(width, height));
            EXPECT_EQ(pyramid.levels[0].pixels, face.data());
            std::vector<uint8_t> expected = face;
            int w = width, h = height;
            for (int k = 1; k < pyramid.count; k++) {
                expected = next_level(expected, w, h, pixel_size);
                w = (w + 1) / 2, h = (h + 1) / 2;
                const image& level = pyramid.levels[k];
                ASSERT_EQ(level.width, w);
                ASSERT_EQ(level.height, h);
                ASSERT_EQ(std::vector<uint8_t>(level.pixels, level.pixels + expected.size()), expected) << "level " << k;
            }
            EXPECT_EQ(w, 1);
            EXPECT_EQ(h, 1);
            free_pyramid(&pyramid);
            EXPECT_EQ(pyramid.count, 0);
        }
    }
}

// Halves round up, per channel, in every device format: 5-bit channels stay 5-bit, with no dither.
TEST(pyramid, halves_round_up_in_each_channel) {
    struct {
        int pixel_size;
        std::vector<uint32_t> texels;  // a 2 x 1, 3 x 1 or 2 x 2 face (width given)
        int width, height;
        uint32_t expected;  // level 1's first texel
    } const cases[] = {
        {4, {0x00010203, 0x00020304}, 2, 1, 0x00020304},          // 1.5, 2.5, 3.5 up
        {4, {0, 0, 0, 0x00020301}, 2, 2, 0x00010100},             // 0.5 up, 0.75 up, 0.25 down
        {3, {0x0000FF, 0x0000FE}, 2, 1, 0x0000FF},                // 254.5 up, no overflow
        {2, {31u << 10 | 1u << 5, 30u << 10 | 2u << 5}, 2, 1, 31u << 10 | 2u << 5},
        {2, {31, 31, 30, 31}, 2, 2, 31},                          // 30.75 up
        {2, {0, 0, 1, 0}, 2, 2, 0},                               // 0.25 down
        {4, {9, 9, 1}, 3, 1, 9},                                  // the odd column alone: itself
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> face(c.texels.size() * c.pixel_size);
        for (size_t i = 0; i < c.texels.size(); i++) memcpy(&face[i * c.pixel_size], &c.texels[i], c.pixel_size);
        image source{c.width, c.height, face.data()};
        image_pyramid pyramid;
        ASSERT_EQ(build_pyramid(&source, c.pixel_size, &pyramid), 0);
        uint32_t got = 0;
        memcpy(&got, pyramid.levels[1].pixels, c.pixel_size);
        EXPECT_EQ(got, c.expected) << c.pixel_size << "-byte pixels, first texel " << c.texels[0];
        free_pyramid(&pyramid);
    }
}

TEST(pyramid, level_counts_sizes_and_memory) {
    EXPECT_EQ(pyramid_level_count(0, 5), 0);
    EXPECT_EQ(pyramid_level_count(1, 1), 1);
    EXPECT_EQ(pyramid_level_count(2, 1), 2);
    EXPECT_EQ(pyramid_level_count(1024, 1024), 11);
    EXPECT_EQ(pyramid_level_count(1025, 3), 12);
    EXPECT_EQ(pyramid_level_count(INT32_MAX, 1), 32);
    EXPECT_EQ(pyramid_bytes(1, 1, 4), 0u);
    EXPECT_EQ(pyramid_bytes(3, 1, 2), 2u * 2 + 2);  // 2 x 1, then 1 x 1
    // A third more than the face at most, for square power-of-two faces (the usual cube faces)
    for (int side = 2; side <= 4096; side *= 2) {
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            EXPECT_LE(pyramid_bytes(side, side, pixel_size) * 3, (size_t)side * side * pixel_size) << side;
        }
    }
    // and within a few rows and columns of it for any other size: a side halved with rounding up gains
    // at most one texel a level
    for (int side : {3, 1000, 1025, 3000}) {
        const size_t face = (size_t)side * side, levels = pyramid_bytes(side, side, 1);
        EXPECT_LE(levels * 3, face + 6 * (size_t)side) << side;
    }
}

TEST(pyramid, refuses_what_it_cannot_build) {
    uint8_t texels[16] = {};
    image_pyramid pyramid;
    image empty{0, 0, nullptr};
    EXPECT_EQ(build_pyramid(&empty, 4, &pyramid), -1);
    EXPECT_EQ(pyramid.count, 0);
    image face{2, 2, texels};
    EXPECT_EQ(build_pyramid(&face, 1, &pyramid), -1);
    EXPECT_EQ(build_pyramid(&face, 5, &pyramid), -1);
    EXPECT_EQ(pyramid.buffer, nullptr);
    image single{1, 1, texels};
    ASSERT_EQ(build_pyramid(&single, 4, &pyramid), 0);  // one level, nothing allocated
    EXPECT_EQ(pyramid.count, 1);
    EXPECT_EQ(pyramid.buffer, nullptr);
}

}  // namespace
