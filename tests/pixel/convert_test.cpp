// Tests of the channel layouts and of the conversion into device pixels, with a second, direct
// computation of the error diffusion from the full table of errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel/convert.h"

namespace {

// An RGB picture held by the test; as_image() lends its bytes to an image record.
struct picture {
    int width;
    int height;
    std::vector<uint8_t> rgb;
    image as_image() { return image{width, height, rgb.data()}; }
};

picture uniform(int width, int height, uint8_t value) {
    return picture{width, height, std::vector<uint8_t>((size_t)width * height * 3, value)};
}

// Mixed values: mostly anywhere in 0..255, with runs near the ends where errors push hardest.
picture pseudo_random(int width, int height, uint32_t seed) {
    picture p{width, height, std::vector<uint8_t>((size_t)width * height * 3)};
    for (uint8_t& byte : p.rgb) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t r = seed >> 8;
        switch (r % 8) {
        case 0: byte = (uint8_t)(r >> 4 & 7); break;          // 0 .. 7
        case 1: byte = (uint8_t)(255 - (r >> 4 & 7)); break;  // 248 .. 255
        default: byte = (uint8_t)(r >> 4); break;             // anything
        }
    }
    return p;
}

struct format {
    int pixel_size;
    uint32_t multiplier[3];
    int levels[3];
};

format from_layout(int device_bits) {
    const channel_layout* layout = find_channel_layout(device_bits);
    EXPECT_NE(layout, nullptr);
    return format{layout->pixel_size,
                  {1u << layout->red_shift, 1u << layout->green_shift, 1u << layout->blue_shift},
                  {layout->levels, layout->levels, layout->levels}};
}

std::vector<uint8_t> convert(picture& p, const format& f, int* result = nullptr) {
    std::vector<uint8_t> out((size_t)p.width * p.height * f.pixel_size, 0xAB);
    image img = p.as_image();
    int r = convert_to_device(&img, f.pixel_size, out.data(), f.multiplier[0], f.levels[0], f.multiplier[1],
                              f.levels[1], f.multiplier[2], f.levels[2]);
    if (result) {
        *result = r;
    } else {
        EXPECT_EQ(r, 0);
    }
    return out;
}

// The little-endian 16-bit words of a 2-byte conversion.
std::vector<uint16_t> words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> w;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) w.push_back((uint16_t)(bytes[i] | bytes[i + 1] << 8));
    return w;
}

// The diffusion as defined: each pixel's carried error is the sum of four shares of its neighbours'
// errors (left t(e/3), upper-left t(e/9), above t(e/3), upper-right t(e/9)), each present only when
// that neighbour is in the picture. Errors are kept in a full w x h table per channel.
std::vector<uint8_t> reference_convert(const picture& p, const format& f) {
    int w = p.width, h = p.height;
    std::vector<uint8_t> out((size_t)w * h * f.pixel_size);
    std::vector<int32_t> err((size_t)w * h * 3);
    auto e = [&](int x, int y, int c) { return err[((size_t)y * w + x) * 3 + c]; };
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t value = 0;
            for (int c = 0; c < 3; c++) {
                int32_t carried = 0;
                if (x > 0) carried += e(x - 1, y, c) / 3;
                if (y > 0 && x > 0) carried += e(x - 1, y - 1, c) / 9;
                if (y > 0) carried += e(x, y - 1, c) / 3;
                if (y > 0 && x + 1 < w) carried += e(x + 1, y - 1, c) / 9;
                int32_t m = f.levels[c] - 1;
                int32_t v = p.rgb[((size_t)y * w + x) * 3 + c] + carried;
                int32_t level = (m * v + 127) / 255;
                err[((size_t)y * w + x) * 3 + c] = v - level * 255 / m;
                value += (uint32_t)level * f.multiplier[c];
            }
            for (int i = 0; i < f.pixel_size; i++)
                out[((size_t)y * w + x) * f.pixel_size + i] = (uint8_t)(value >> (8 * i));
        }
    }
    return out;
}

TEST(ChannelLayouts, RowsForTheFourDepthsOnly) {
    struct row {
        int bits, size, red, green, blue, levels;
    };
    const row expected[] = {
        {15, 2, 10, 5, 0, 32}, {16, 2, 10, 5, 0, 32}, {24, 3, 16, 8, 0, 256}, {32, 4, 16, 8, 0, 256}};
    for (const row& r : expected) {
        const channel_layout* layout = find_channel_layout(r.bits);
        ASSERT_NE(layout, nullptr) << r.bits;
        EXPECT_EQ(layout->device_bits, r.bits);
        EXPECT_EQ(layout->pixel_size, r.size) << r.bits;
        EXPECT_EQ(layout->red_shift, r.red) << r.bits;
        EXPECT_EQ(layout->green_shift, r.green) << r.bits;
        EXPECT_EQ(layout->blue_shift, r.blue) << r.bits;
        EXPECT_EQ(layout->levels, r.levels) << r.bits;
    }
    for (int bits : {0, 1, 8, 14, 17, 23, 25, 31, 33, 64, -16}) {
        EXPECT_EQ(find_channel_layout(bits), nullptr) << bits;
    }
}

TEST(ConvertToDevice, FiveFiveFiveWordsAtFifteenAndSixteenBits) {
    for (int bits : {15, 16}) {
        picture one{1, 1, {100, 150, 200}};
        EXPECT_EQ(convert(one, from_layout(bits)), (std::vector<uint8_t>{0x58, 0x32})) << bits;

        // Every channel 4: the errors build a checkerboard of levels 0 and 1.
        picture flat = uniform(4, 2, 4);
        EXPECT_EQ(words(convert(flat, from_layout(bits))),
                  (std::vector<uint16_t>{0x0000, 0x0421, 0x0000, 0x0421, 0x0421, 0x0000, 0x0421, 0x0000}))
            << bits;
    }
}

TEST(ConvertToDevice, WhiteAndBlackHoldWhateverTheCarriedError) {
    picture white = uniform(5, 3, 255), black = uniform(5, 3, 0);
    for (uint16_t word : words(convert(white, from_layout(16)))) EXPECT_EQ(word, 0x7FFF);
    for (uint16_t word : words(convert(black, from_layout(16)))) EXPECT_EQ(word, 0x0000);

    // Among mixed values every 255 still gives level 31 and every 0 level 0, and bit 15 stays clear.
    picture mixed = pseudo_random(37, 23, 7);
    std::vector<uint16_t> out = words(convert(mixed, from_layout(15)));
    const int shift[3] = {10, 5, 0};
    int extremes = 0;
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_EQ(out[i] & 0x8000, 0) << i;
        for (int c = 0; c < 3; c++) {
            int level = out[i] >> shift[c] & 31;
            uint8_t in = mixed.rgb[i * 3 + c];
            if (in == 255) {
                EXPECT_EQ(level, 31) << i << " " << c;
            }
            if (in == 0) {
                EXPECT_EQ(level, 0) << i << " " << c;
            }
            extremes += in == 0 || in == 255;
        }
    }
    EXPECT_GT(extremes, 20);
}

TEST(ConvertToDevice, OnePixelWidePassesErrorOnlyDownward) {
    // Column 4, 3, 4, 4: a third of 4 lifts row 1 only to 4 (level 0); row 2 gets 5 (level 1, error
    // -3) and row 3 falls back to 3. Error carried from the end of one row into the next would make
    // row 1 level 1 instead; error not passed down would leave every row at level 0.
    picture column{1, 4, {4, 4, 4, 3, 3, 3, 4, 4, 4, 4, 4, 4}};
    EXPECT_EQ(words(convert(column, from_layout(16))),
              (std::vector<uint16_t>{0x0000, 0x0000, 0x0421, 0x0000}));
}

TEST(ConvertToDevice, ExactRepackingAtTwentyFourAndThirtyTwoBits) {
    picture one{1, 1, {100, 150, 200}};
    EXPECT_EQ(convert(one, from_layout(24)), (std::vector<uint8_t>{0xC8, 0x96, 0x64}));
    EXPECT_EQ(convert(one, from_layout(32)), (std::vector<uint8_t>{0xC8, 0x96, 0x64, 0x00}));

    picture mixed = pseudo_random(37, 23, 11);
    for (int bits : {24, 32}) {
        format f = from_layout(bits);
        std::vector<uint8_t> out = convert(mixed, f);
        for (size_t i = 0; i < (size_t)37 * 23; i++) {
            const uint8_t* px = &out[i * f.pixel_size];
            ASSERT_EQ(px[0], mixed.rgb[i * 3 + 2]) << bits << " " << i;
            ASSERT_EQ(px[1], mixed.rgb[i * 3 + 1]) << bits << " " << i;
            ASSERT_EQ(px[2], mixed.rgb[i * 3 + 0]) << bits << " " << i;
            if (bits == 32) {
                ASSERT_EQ(px[3], 0) << i;
            }
        }
    }
}

TEST(ConvertToDevice, EmptyPicturesWriteNothing) {
    const int sizes[][2] = {{0, 0}, {0, 5}, {5, 0}, {-1, 3}, {3, -1}};
    for (int bits : {15, 24, 32}) {
        format f = from_layout(bits);
        for (const auto& size : sizes) {
            uint8_t rgb[3] = {1, 2, 3};
            image img{size[0], size[1], rgb};
            std::vector<uint8_t> out(16, 0xAB);
            EXPECT_EQ(convert_to_device(&img, f.pixel_size, out.data(), f.multiplier[0], f.levels[0],
                                        f.multiplier[1], f.levels[1], f.multiplier[2], f.levels[2]),
                      0);
            EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAB)) << bits << " " << size[0] << "x" << size[1];
        }
    }
}

TEST(ConvertToDevice, RejectsPixelSizesAndLevelCountsItCannotHonour) {
    const format bad[] = {
        {0, {1, 1, 1}, {32, 32, 32}}, {5, {1, 1, 1}, {32, 32, 32}}, {-1, {1, 1, 1}, {256, 256, 256}},
        {2, {1, 1, 1}, {1, 32, 32}},  {2, {1, 1, 1}, {32, 0, 32}},  {2, {1, 1, 1}, {32, 32, -5}},
    };
    for (const format& f : bad) {
        picture p = uniform(2, 2, 100);
        image img = p.as_image();
        std::vector<uint8_t> dest(64, 0xAB);
        EXPECT_NE(convert_to_device(&img, f.pixel_size, dest.data(), f.multiplier[0], f.levels[0],
                                    f.multiplier[1], f.levels[1], f.multiplier[2], f.levels[2]),
                  0)
            << f.pixel_size << " " << f.levels[0] << " " << f.levels[1] << " " << f.levels[2];
        EXPECT_EQ(dest, std::vector<uint8_t>(64, 0xAB));
    }
}

// The error-line bookkeeping against the definition. 32 levels only ever carry thirds of -1..+1;
// the other counts make ninths and larger errors, and mixed counts show the channels stay apart.
TEST(ConvertToDevice, MatchesTheDirectComputation) {
    const format formats[] = {
        {2, {1u << 10, 1u << 5, 1}, {32, 32, 32}},        {4, {1u << 16, 1u << 8, 1}, {8, 8, 8}},
        {4, {1u << 16, 1u << 8, 1}, {64, 64, 64}},        {4, {1u << 16, 1u << 8, 1}, {2, 5, 100}},
        {3, {1u << 16, 1u << 8, 1}, {256, 32, 256}},      {1, {1, 4, 16}, {4, 4, 4}},
        {4, {0x01000001u, 0x10000u, 0x100u}, {3, 32, 7}},
    };
    const int sizes[][2] = {{37, 23}, {1, 9}, {9, 1}, {2, 2}, {3, 5}};
    uint32_t seed = 1;
    for (const format& f : formats) {
        for (const auto& size : sizes) {
            picture p = pseudo_random(size[0], size[1], seed++);
            EXPECT_EQ(convert(p, f), reference_convert(p, f))
                << size[0] << "x" << size[1] << " levels " << f.levels[0] << "/" << f.levels[1] << "/"
                << f.levels[2] << " size " << f.pixel_size;
        }
    }
}

// The oriented conversion against the plain one on the same picture moved pixel by pixel: every
// walk a quarter turn or flips can make (and a strided one), sizes across the tile and band edges,
// the depths in use, 32 levels at every pixel size and the level counts that take the other paths.
TEST(ConvertOriented, EqualsThePlainConversionOfTheMovedPicture) {
    const format formats[] = {
        from_layout(15), from_layout(16), from_layout(24), from_layout(32),
        {4, {1u << 16, 1u << 8, 1}, {8, 8, 8}}, {3, {1u << 16, 1u << 8, 1}, {256, 32, 256}},
        {1, {1, 4, 16}, {4, 4, 4}},            {4, {0x01000001u, 0x10000u, 0x100u}, {3, 32, 7}},
        // 32 levels everywhere at the other pixel sizes, multipliers that overlap and wrap included
        {4, {1u << 16, 1u << 8, 1}, {32, 32, 32}}, {1, {1, 4, 16}, {32, 32, 32}},
        {3, {0x01000001u, 0x10000u, 0x100u}, {32, 32, 32}},
    };
    const int sizes[][2] = {{1, 1}, {1, 70}, {70, 1}, {17, 66}, {131, 65}, {2, 3}, {263, 19}};
    // Output (x, y) of a w x h walk over a W x H source with column and row steps; the origin makes
    // the corner that x = y = 0 reads. Signs and the swap cover the four turns and their mirrors.
    struct walk_kind {
        const char* name;
        bool swap;  // columns run down the source's columns
        int column_sign, row_sign;
    } const kinds[] = {
        {"as read", false, 1, 1},       {"rows reversed", false, 1, -1}, {"mirrored", false, -1, 1},
        {"half turn", false, -1, -1},   {"transposed", true, 1, 1},      {"counter-clockwise", true, 1, -1},
        {"clockwise", true, -1, 1},     {"anti-transposed", true, -1, -1},
    };
    uint32_t seed = 7;
    for (const format& f : formats) {
        for (const auto& size : sizes) {
            const int width = size[0], height = size[1];
            picture source = pseudo_random(width, height, seed++);
            for (const walk_kind& k : kinds) {
                SCOPED_TRACE(testing::Message() << width << "x" << height << " " << k.name << " size "
                                                << f.pixel_size << " levels " << f.levels[0] << "/"
                                                << f.levels[1] << "/" << f.levels[2]);
                const int out_width = k.swap ? height : width, out_height = k.swap ? width : height;
                const ptrdiff_t along = k.swap ? width : 1, across = k.swap ? 1 : width;
                oriented_source walk = {source.rgb.data(), out_width, out_height, 0, along * k.column_sign,
                                        across * k.row_sign};
                if (k.column_sign < 0) walk.origin += (ptrdiff_t)(out_width - 1) * along;
                if (k.row_sign < 0) walk.origin += (ptrdiff_t)(out_height - 1) * across;

                picture moved{out_width, out_height, std::vector<uint8_t>(source.rgb.size())};
                for (int y = 0; y < out_height; y++) {
                    for (int x = 0; x < out_width; x++) {
                        ptrdiff_t index = walk.origin + x * walk.column_step + y * walk.row_step;
                        memcpy(&moved.rgb[((size_t)y * out_width + x) * 3], &source.rgb[(size_t)index * 3], 3);
                    }
                }
                std::vector<uint8_t> out(moved.rgb.size() / 3 * f.pixel_size, 0xAB);
                EXPECT_EQ(convert_oriented(&walk, f.pixel_size, out.data(), f.multiplier[0], f.levels[0],
                                           f.multiplier[1], f.levels[1], f.multiplier[2], f.levels[2]),
                          0);
                EXPECT_EQ(out, convert(moved, f));
            }
        }
    }
}

// Taken a band of rows at a time, bands of one row, of two and of odd heights, the conversion gives
// the whole walk's pixels: the dither carries down across the bands' edges, for every walk, at the
// depths in use and at the level counts of the other paths.
TEST(ConvertOriented, BandByBandEqualsTheWholePicture) {
    const format formats[] = {from_layout(16),
                              from_layout(32),
                              {4, {1u << 16, 1u << 8, 1}, {8, 8, 8}},
                              {4, {0x01000001u, 0x10000u, 0x100u}, {3, 32, 7}},
                              {3, {1u << 16, 1u << 8, 1}, {32, 32, 32}}};
    const int width = 37, height = 41;
    picture source = pseudo_random(width, height, 99);
    // Walks as read, mirrored, rows reversed and a quarter turn.
    const oriented_source walks[] = {
        {source.rgb.data(), width, height, 0, 1, width},
        {source.rgb.data(), width, height, width - 1, -1, width},
        {source.rgb.data(), width, height, (ptrdiff_t)(height - 1) * width, 1, -width},
        {source.rgb.data(), height, width, (ptrdiff_t)(height - 1) * width, -width, 1},
    };
    const int bands[] = {1, 2, 3, 1, 5, 7, 16};
    for (const format& f : formats) {
        for (const oriented_source& walk : walks) {
            SCOPED_TRACE(testing::Message() << "steps " << walk.column_step << "/" << walk.row_step << " size "
                                            << f.pixel_size << " levels " << f.levels[0]);
            const size_t row_bytes = (size_t)walk.width * f.pixel_size;
            std::vector<uint8_t> whole(row_bytes * walk.height, 0xAB), banded(whole.size(), 0xCD);
            ASSERT_EQ(convert_oriented(&walk, f.pixel_size, whole.data(), f.multiplier[0], f.levels[0],
                                       f.multiplier[1], f.levels[1], f.multiplier[2], f.levels[2]),
                      0);
            device_conversion conversion;
            ASSERT_EQ(begin_conversion(&conversion, walk.width, f.pixel_size, f.multiplier[0], f.levels[0],
                                       f.multiplier[1], f.levels[1], f.multiplier[2], f.levels[2]),
                      0);
            for (int y = 0, b = 0; y < walk.height; b++) {
                const int rows = std::min(bands[b % 7], walk.height - y);
                const oriented_source band = {walk.rgb, walk.width, rows, walk.origin + y * walk.row_step,
                                              walk.column_step, walk.row_step};
                EXPECT_EQ(convert_next_rows(&conversion, &band, banded.data() + y * row_bytes), 0);
                y += rows;
            }
            end_conversion(&conversion);
            EXPECT_EQ(banded, whole);
        }
    }
    // A band of another width is refused.
    device_conversion conversion;
    ASSERT_EQ(begin_conversion(&conversion, width, 2, 1, 32, 1, 32, 1, 32), 0);
    const oriented_source narrower = {source.rgb.data(), width - 1, 1, 0, 1, width};
    std::vector<uint8_t> out((size_t)width * 2);
    EXPECT_NE(convert_next_rows(&conversion, &narrower, out.data()), 0);
    end_conversion(&conversion);
}

// An upright picture taken band by band into the columns of the picture turned a quarter either way
// (turned clockwise: band rows mirrored; transposed: as they stand) gives convert_oriented's pixels of
// the turned walk over the whole picture, at both exact depths and at other exact layouts, for odd
// sizes, bands of one row up and a short last one; each band lies in a buffer of its own, as a cut
// hands them over, so that no read passes its end. The plain routine and the processor's are held
// alike.
TEST(ConvertOriented, BandsIntoColumnsEqualTheTurnedWalk) {
    const format formats[] = {from_layout(24), from_layout(32), {4, {1, 1u << 8, 1u << 16}, {256, 256, 256}},
                              {3, {0x01000001u, 0x10000u, 0x100u}, {256, 256, 256}}};
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {8, 8}, {37, 41}, {67, 24}, {131, 17}};
    const int bands[] = {1, 3, 16, 8, 2, 9};
    typedef int (*columns_routine)(device_conversion*, const oriented_source*, uint8_t*, ptrdiff_t);
    const columns_routine routines[] = {convert_rows_into_columns_plain, convert_rows_into_columns};
    uint32_t seed = 41;
    for (const format& f : formats) {
        for (const auto& size : sizes) {
            const int width = size[0], height = size[1];
            picture source = pseudo_random(width, height, seed++);
            for (const bool mirrored : {true, false}) {
                SCOPED_TRACE(testing::Message() << width << "x" << height << (mirrored ? " clockwise" : " transposed")
                                                << " size " << f.pixel_size << " red " << f.multiplier[0]);
                // Device (x, y) is source (w - 1 - y, x) turned clockwise, (y, x) transposed.
                const oriented_source turned = {source.rgb.data(), height, width, mirrored ? width - 1 : 0,
                                                width, mirrored ? -1 : 1};
                const ptrdiff_t row_bytes = (ptrdiff_t)height * f.pixel_size;
                std::vector<uint8_t> whole((size_t)row_bytes * width, 0xAB);
                ASSERT_EQ(convert_oriented(&turned, f.pixel_size, whole.data(), f.multiplier[0], f.levels[0],
                                           f.multiplier[1], f.levels[1], f.multiplier[2], f.levels[2]),
                          0);
                for (const columns_routine into_columns : routines) {
                    device_conversion conversion;
                    ASSERT_EQ(begin_conversion(&conversion, width, f.pixel_size, f.multiplier[0], f.levels[0],
                                               f.multiplier[1], f.levels[1], f.multiplier[2], f.levels[2]),
                              0);
                    std::vector<uint8_t> banded(whole.size(), 0xCD);
                    for (int y = 0, b = 0; y < height; b++) {
                        const int rows = std::min(bands[b % 6], height - y);
                        const size_t row_size = (size_t)width * 3;
                        std::vector<uint8_t> band(source.rgb.begin() + (ptrdiff_t)(y * row_size),
                                                  source.rgb.begin() + (ptrdiff_t)((y + rows) * row_size));
                        const oriented_source rows_walk = {band.data(), width, rows, mirrored ? width - 1 : 0,
                                                           mirrored ? -1 : 1, width};
                        EXPECT_EQ(into_columns(&conversion, &rows_walk, banded.data() + (size_t)y * f.pixel_size,
                                               row_bytes),
                                  0);
                        y += rows;
                    }
                    end_conversion(&conversion);
                    EXPECT_EQ(banded, whole) << (into_columns == convert_rows_into_columns ? "fast" : "plain");
                }
            }
        }
    }
    // Bands of another width, and any dithered conversion, are refused with nothing written.
    picture p = pseudo_random(5, 2, 3);
    const oriented_source rows = {p.rgb.data(), 5, 2, 0, 1, 5};
    std::vector<uint8_t> out(5 * 2 * 4, 0xAB);
    device_conversion conversion;
    ASSERT_EQ(begin_conversion(&conversion, 4, 4, 1u << 16, 256, 1u << 8, 256, 1, 256), 0);
    EXPECT_NE(convert_rows_into_columns(&conversion, &rows, out.data(), 2 * 4), 0);
    end_conversion(&conversion);
    for (const int levels : {32, 255}) {
        ASSERT_EQ(begin_conversion(&conversion, 5, 4, 1u << 16, 256, 1u << 8, levels, 1, 256), 0);
        EXPECT_NE(convert_rows_into_columns(&conversion, &rows, out.data(), 2 * 4), 0);
        EXPECT_NE(convert_rows_into_columns_plain(&conversion, &rows, out.data(), 2 * 4), 0);
        end_conversion(&conversion);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(5 * 2 * 4, 0xAB));
}

TEST(ConvertOriented, RefusesWhatThePlainOneRefuses) {
    picture p = uniform(2, 2, 9);
    oriented_source walk = {p.rgb.data(), 2, 2, 0, 1, 2};
    std::vector<uint8_t> dest(64, 0xAB);
    EXPECT_NE(convert_oriented(&walk, 5, dest.data(), 1, 32, 1, 32, 1, 32), 0);
    EXPECT_NE(convert_oriented(&walk, 2, dest.data(), 1, 1, 1, 32, 1, 32), 0);
    walk.width = 0;
    EXPECT_EQ(convert_oriented(&walk, 2, dest.data(), 1, 32, 1, 32, 1, 32), 0);
    EXPECT_EQ(dest, std::vector<uint8_t>(64, 0xAB));
}

// Device pixels back to RGB: 5-bit levels widened by their high bits (0 and 31 to 0 and 255, every
// level in between to the 8-bit value whose top five bits it is), the top bit of a word and the
// fourth byte ignored; and 24 and 32 bits undo the exact conversion byte for byte.
TEST(DeviceToRgb, WidensFiveBitLevelsAndReordersTheBytes) {
    struct pixel_case {
        const char* name;
        std::vector<uint8_t> device;
        std::vector<uint8_t> rgb;
    } cases[] = {
        {"5-5-5 black", {0x00, 0x00}, {0, 0, 0}},
        {"5-5-5 white", {0xFF, 0x7F}, {255, 255, 255}},
        {"5-5-5 red 31", {0x00, 0x7C}, {255, 0, 0}},
        {"5-5-5 green 31", {0xE0, 0x03}, {0, 255, 0}},
        {"5-5-5 blue 31", {0x1F, 0x00}, {0, 0, 255}},
        {"5-5-5 red 16, green 1, blue 15", {0x2F, 0x40}, {132, 8, 123}},
        {"5-5-5 top bit ignored", {0x00, 0x80}, {0, 0, 0}},
        {"24 bits", {0x01, 0x02, 0x03}, {3, 2, 1}},
        {"32 bits, fourth byte ignored", {0x01, 0x02, 0x03, 0x5A}, {3, 2, 1}},
    };
    for (const pixel_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb(3, 0xEE);
        device_to_rgb(c.device.data(), 1, (int)c.device.size(), rgb.data());
        EXPECT_EQ(rgb, c.rgb);
    }
    // Every 5-bit level: its widened value converts back to it exactly.
    for (unsigned level = 0; level < 32; level++) {
        const uint8_t device[2] = {(uint8_t)level, 0};
        uint8_t rgb[3];
        device_to_rgb(device, 1, 2, rgb);
        EXPECT_EQ(rgb[2] >> 3, (int)level);
    }
    picture mixed = pseudo_random(37, 23, 5);
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> device = convert(mixed, from_layout(bits));
        std::vector<uint8_t> back(mixed.rgb.size());
        device_to_rgb(device.data(), (size_t)37 * 23, bits / 8, back.data());
        EXPECT_EQ(back, mixed.rgb);
    }
}

}  // namespace
