// Tests of the PPM, TGA and BMP readers on byte fixtures built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/readers.h"
#include "image_test_util.h"

namespace {

enum format { PPM, TGA, BMP };

// Runs the reader of fmt on data; true on success in that reader's own sense (BMP: 1, others: 0).
bool read_as(format fmt, const bytes& data, image* img, bool seekable = true) {
    FILE* file = open_bytes(data, seekable);
    EXPECT_NE(file, nullptr);
    if (!file) return false;
    int result = fmt == PPM ? read_ppm(img, file) : fmt == TGA ? read_tga(img, file) : read_bmp(img, file);
    fclose(file);
    EXPECT_TRUE(result == 0 || result == 1) << result;
    return fmt == BMP ? result == 1 : result == 0;
}

bytes pixel_bytes(const image& img) { return bytes(img.pixels, img.pixels + (size_t)img.width * img.height * 3); }

// 0, 1, 2, ... as many as asked: raster bytes that tell every position apart.
bytes counting(size_t count, uint8_t first = 0) {
    bytes out(count);
    for (size_t i = 0; i < count; i++) out[i] = (uint8_t)(first + i);
    return out;
}

// A failing reader must not write the record; it starts out holding values no reader would set.
uint8_t sentinel_byte;
const image SENTINEL = {-7, -9, &sentinel_byte};

void expect_untouched(const image& img) {
    EXPECT_EQ(img.width, SENTINEL.width);
    EXPECT_EQ(img.height, SENTINEL.height);
    EXPECT_EQ(img.pixels, SENTINEL.pixels);
}

// ---- PPM

bytes ppm(const std::string& header, const bytes& raster) {
    bytes out = text_bytes(header);
    append(out, raster);
    return out;
}

TEST(read_ppm, reads_the_raster_as_it_is_stored) {
    struct {
        const char* name;
        std::string header;
    } const cases[] = {
        {"two comment lines", "P6\n# made by hand\n# second\n4 2\n255\n"},
        {"text after the magic is ignored", "P6 9 9 255\n4 2\n255\n"},
        {"size with blanks and tabs", "P6\n  4\t 2  \n255\n"},
        {"extra number on the size line, any maximum-value text", "P6\n4 2 17\nanything\n"},
        {"maximum value 65535 still one byte per sample", "P6\n4 2\n65535\n"},
        {"comment filling the line buffer", "P6\n#" + std::string(253, 'x') + "\n4 2\n255\n"},
    };
    const bytes raster = counting(24, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image img{0, 0, nullptr};
        ASSERT_TRUE(read_as(PPM, ppm(c.header, raster), &img));
        EXPECT_EQ(img.width, 4);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(pixel_bytes(img), raster);
        free_image(&img);
    }
}

TEST(read_ppm, comment_after_the_size_line_is_the_maximum_value) {
    // "# late" takes the place of the maximum value; the real one becomes the first raster bytes.
    image img{0, 0, nullptr};
    ASSERT_TRUE(read_as(PPM, ppm("P6\n2 1\n# late\n255\n", {1, 2}), &img));
    EXPECT_EQ(pixel_bytes(img), (bytes{'2', '5', '5', '\n', 1, 2}));
    free_image(&img);
}

TEST(read_ppm, header_failures_leave_the_record_untouched) {
    struct {
        const char* name;
        std::string file;  // whole file: header and the raster of a 1 x 1 picture where it has one
        bool seekable_only = false;  // refused for what the file holds, which a pipe cannot tell
    } const cases[] = {
        {"plain-text magic", "P3\n1 1\n255\nabc"},
        {"lower-case magic", "p6\n1 1\n255\nabc"},
        {"empty file", ""},
        {"only the P", "P"},
        {"ends after the magic", "P6\n"},
        {"ends among comments", "P6\n# a\n# b\n"},
        {"ends before the maximum value", "P6\n1 1\n"},
        {"one number", "P6\n1\n255\nabc"},
        {"no numbers", "P6\nwide high\n255\nabc"},
        {"comment longer than the line buffer", "P6\n#" + std::string(254, 'x') + "\n1 1\n255\nabc"},
        {"zero width", "P6\n0 1\n255\nabc"},
        {"zero height", "P6\n1 0\n255\nabc"},
        {"negative width", "P6\n-1 1\n255\nabc"},
        {"negative height", "P6\n1 -1\n255\nabc"},
        {"product beyond 32 bits", "P6\n65536 65536\n255\nabc"},
        {"only the times 3 overflows", "P6\n30000 30000\n255\nabc"},
        {"number beyond any int", "P6\n99999999999999999999 1\n255\nabc"},
        {"tiny file claiming 1.8 GB", "P6\n30000 20000\n255\nabc", true},
    };
    for (const auto& c : cases) {
        for (bool seekable : {true, false}) {
            if (c.seekable_only && !seekable) continue;
            SCOPED_TRACE(testing::Message() << c.name << (seekable ? ", memory" : ", pipe"));
            image img = SENTINEL;
            EXPECT_FALSE(read_as(PPM, text_bytes(c.file), &img, seekable));
            expect_untouched(img);
        }
    }
}

TEST(read_ppm, raster_one_byte_short_fails) {
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "memory" : "pipe");
        image img{0, 0, nullptr};
        EXPECT_FALSE(read_as(PPM, ppm("P6\n4 2\n255\n", counting(23)), &img, seekable));
        free_image(&img);  // the caller frees whatever a failed read left
    }
}

TEST(read_ppm, stream_that_cannot_seek_reads_alike) {
    image img{0, 0, nullptr};
    ASSERT_TRUE(read_as(PPM, ppm("P6\n# c\n4 2\n255\n", counting(24, 7)), &img, false));
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(pixel_bytes(img), counting(24, 7));
    free_image(&img);
}

// ---- TGA

struct tga_fields {
    int type = 2;
    int width = 1, height = 1;
    int descriptor = 0x20;
    bytes id = {};
    bool colour_map_fields = false;  // colour-map type and fields, origin and depth all filled in
};

bytes tga(const tga_fields& f, const bytes& data) {
    bytes out(18, 0);
    out[0] = (uint8_t)f.id.size();
    out[2] = (uint8_t)f.type;
    put_le16(out, 12, (uint32_t)f.width);
    put_le16(out, 14, (uint32_t)f.height);
    out[16] = 24;
    out[17] = (uint8_t)f.descriptor;
    if (f.colour_map_fields) {
        out[1] = 1;
        put_le16(out, 3, 0);
        put_le16(out, 5, 4);
        out[7] = 24;
        put_le16(out, 8, 13);
        put_le16(out, 10, 17);
        out[16] = 32;
    }
    append(out, f.id);
    append(out, data);
    return out;
}

TEST(read_tga, swaps_blue_and_red_in_every_pixel) {
    image img{0, 0, nullptr};
    ASSERT_TRUE(read_as(TGA, tga({.width = 2, .descriptor = 0x00}, {1, 2, 3, 4, 5, 6}), &img));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(pixel_bytes(img), (bytes{3, 2, 1, 6, 5, 4}));
    free_image(&img);
}

TEST(read_tga, descriptor_bit_5_gives_the_row_order) {
    // 2 x 3 pixels, stored rows "ab", "cd", "ef" (letters written blue first).
    bytes stored;
    for (char letter : std::string("abcdef")) {
        uint8_t rgb[3];
        letter_pixel(letter, rgb);
        append(stored, {rgb[2], rgb[1], rgb[0]});
    }
    struct {
        int descriptor;
        const char* letters;
    } const cases[] = {
        {0x00, "efcdab"},  // bottom row first
        {0x10, "efcdab"},  // the right-to-left bit is not read
        {0x20, "abcdef"},  // top row first
        {0x38, "abcdef"},  // nor are the attribute bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        image img{0, 0, nullptr};
        ASSERT_TRUE(read_as(TGA, tga({.width = 2, .height = 3, .descriptor = c.descriptor}, stored), &img));
        EXPECT_EQ(letters_of(img), c.letters);
        free_image(&img);
    }
}

TEST(read_tga, pixels_follow_the_image_id_at_once) {
    struct {
        const char* name;
        size_t id_length;
        bool colour_map_fields;
        bool seekable;
    } const cases[] = {
        {"no ID", 0, false, true},
        {"ID of 5 bytes: pixels from offset 23", 5, false, true},
        {"ID of 255 bytes", 255, false, true},
        {"colour map, origin and depth not read", 5, true, true},
        {"ID skipped in a stream that cannot seek", 5, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tga_fields f{.width = 2, .id = bytes(c.id_length, 0xEE), .colour_map_fields = c.colour_map_fields};
        bytes file = tga(f, {1, 2, 3, 4, 5, 6});
        ASSERT_EQ(file.size(), 18 + c.id_length + 6);
        image img{0, 0, nullptr};
        ASSERT_TRUE(read_as(TGA, file, &img, c.seekable));
        EXPECT_EQ(pixel_bytes(img), (bytes{3, 2, 1, 6, 5, 4}));
        free_image(&img);
    }
}

TEST(read_tga, header_failures_leave_the_record_untouched) {
    struct {
        const char* name;
        tga_fields fields;
        size_t keep;                 // bytes of the file kept; 0 keeps them all
        bool seekable_only = false;  // refused for what the file holds, which a pipe cannot tell
    } const cases[] = {
        {"run-length encoded", {.type = 10}, 0},
        {"colour-mapped", {.type = 1}, 0},
        {"gray", {.type = 3}, 0},
        {"zero width", {.width = 0}, 0},
        {"zero height", {.height = 0}, 0},
        {"header cut at 17 bytes", {}, 17},
        {"only one byte", {}, 1},
        {"largest size overflows", {.width = 65535, .height = 65535}, 0},
        {"just too large for 32 bits", {.width = 65535, .height = 10923}, 0},  // x3 is 2147516415
        {"tiny file claiming 2 GB", {.width = 65535, .height = 10922}, 0, true},  // x3 is 2147319810
        {"ID longer than the file", {.id = bytes(200, 0)}, 18 + 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = tga(c.fields, {1, 2, 3});
        if (c.keep) file.resize(c.keep);
        for (bool seekable : {true, false}) {
            if (c.seekable_only && !seekable) continue;
            SCOPED_TRACE(seekable ? "memory" : "pipe");
            image img = SENTINEL;
            EXPECT_FALSE(read_as(TGA, file, &img, seekable));
            expect_untouched(img);
        }
    }
}

TEST(read_tga, pixel_data_one_byte_short_fails) {
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "memory" : "pipe");
        const tga_fields f{.width = 2, .height = 2, .id = bytes(3, 9)};
        image img{0, 0, nullptr};
        EXPECT_FALSE(read_as(TGA, tga(f, counting(11)), &img, seekable));
        free_image(&img);
    }
}

// ---- BMP

struct bmp_fields {
    int32_t width = 1, height = 1;
    int planes = 1, bit_count = 24;
    uint32_t off_bits = 54;
    const char* magic = "BM";
};

bytes bmp(const bmp_fields& f, const bytes& rows) {
    bytes out(54, 0);
    out[0] = (uint8_t)f.magic[0];
    out[1] = (uint8_t)f.magic[1];
    put_le32(out, 2, (uint32_t)(54 + rows.size()));
    put_le32(out, 10, f.off_bits);
    put_le32(out, 14, 40);
    put_le32(out, 18, (uint32_t)f.width);
    put_le32(out, 22, (uint32_t)f.height);
    put_le16(out, 26, (uint32_t)f.planes);
    put_le16(out, 28, (uint32_t)f.bit_count);
    append(out, rows);
    return out;
}

// A stored row of width letters (blue first) padded with 0xEE to stored_length bytes.
bytes bmp_row(const std::string& letters, size_t stored_length) {
    bytes row;
    for (char letter : letters) {
        uint8_t rgb[3];
        letter_pixel(letter, rgb);
        append(row, {rgb[2], rgb[1], rgb[0]});
    }
    EXPECT_LE(row.size(), stored_length);
    row.resize(stored_length, 0xEE);
    return row;
}

TEST(read_bmp, rows_padded_to_four_bytes_bottom_row_first) {
    struct {
        int width;
        size_t stored_length;
    } const cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string bottom = std::string("abcde").substr(0, c.width);
        const std::string top = std::string("vwxyz").substr(0, c.width);
        bytes rows = bmp_row(bottom, c.stored_length);
        append(rows, bmp_row(top, c.stored_length));
        image img{0, 0, nullptr};
        ASSERT_TRUE(read_as(BMP, bmp({.width = c.width, .height = 2}, rows), &img));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(letters_of(img), top + bottom);
        free_image(&img);
    }
}

TEST(read_bmp, rows_start_at_offset_54_whatever_the_header_says) {
    image img{0, 0, nullptr};
    ASSERT_TRUE(read_as(BMP, bmp({.width = 2, .off_bits = 138}, bmp_row("pq", 8)), &img));
    EXPECT_EQ(letters_of(img), "pq");
    free_image(&img);
}

TEST(read_bmp, header_failures_leave_the_record_untouched) {
    struct {
        const char* name;
        bmp_fields fields;
        size_t keep;                 // bytes of the file kept; 0 keeps them all
        bool seekable_only = false;  // refused for what the file holds, which a pipe cannot tell
    } const cases[] = {
        {"32 bits per pixel", {.bit_count = 32}, 0},
        {"no planes", {.planes = 0}, 0},
        {"two planes", {.planes = 2}, 0},
        {"magic BA", {.magic = "BA"}, 0},
        {"magic MB", {.magic = "MB"}, 0},
        {"header cut at 53 bytes", {}, 53},
        {"only the magic", {}, 2},
        {"zero width", {.width = 0}, 0},
        {"zero height", {.height = 0}, 0},
        {"negative width", {.width = -1}, 0},
        {"top-down", {.height = -1}, 0},
        {"product beyond 32 bits", {.width = 65536, .height = 65536}, 0},
        {"only the times 3 overflows", {.width = 30000, .height = 30000}, 0},
        {"largest int sizes", {.width = INT32_MAX, .height = INT32_MAX}, 0},
        {"tiny file claiming 1.8 GB", {.width = 30000, .height = 20000}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = bmp(c.fields, bmp_row("a", 4));
        if (c.keep) file.resize(c.keep);
        for (bool seekable : {true, false}) {
            if (c.seekable_only && !seekable) continue;
            SCOPED_TRACE(seekable ? "memory" : "pipe");
            image img = SENTINEL;
            EXPECT_FALSE(read_as(BMP, file, &img, seekable));
            expect_untouched(img);
        }
    }
}

TEST(read_bmp, rows_the_file_does_not_supply_are_black) {
    // Three rows of two pixels claimed; the file holds the bottom row and 4 bytes of the next.
    bytes rows = bmp_row("ab", 8);
    append(rows, bytes{'c' + 2, 'c' + 1, 'c', 'd' + 2});
    const bmp_fields f{.width = 2, .height = 3};
    const bytes expected = {
        0, 0, 0, 0, 0, 0,                          // top row: nothing stored
        'c', 'c' + 1, 'c' + 2, 0, 0, 'd' + 2,      // middle row: cut after 4 bytes, then swapped
        'a', 'a' + 1, 'a' + 2, 'b', 'b' + 1, 'b' + 2,  // bottom row: complete
    };
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "memory" : "pipe");
        image img{0, 0, nullptr};
        ASSERT_TRUE(read_as(BMP, bmp(f, rows), &img, seekable));
        EXPECT_EQ(pixel_bytes(img), expected);
        free_image(&img);
    }
}

TEST(read_bmp, header_alone_claiming_a_moderate_picture_loads_black) {
    // The missing rows stay within the limit on what a file may lack: 2048 x 2048 is 12 MB.
    image img{0, 0, nullptr};
    ASSERT_TRUE(read_as(BMP, bmp({.width = 2048, .height = 2048}, {}), &img));
    EXPECT_EQ(img.width, 2048);
    EXPECT_EQ(img.height, 2048);
    bytes all = pixel_bytes(img);
    EXPECT_EQ(std::count(all.begin(), all.end(), 0), (long)all.size());
    free_image(&img);
}

TEST(read_bmp, large_file_cut_short_loads_with_black_rows) {
    // 4096 x 4096 stored in 48 MiB; the file ends after its bottom half: 24 MiB of rows missing, more
    // than the fixed allowance but no more than the file holds.
    const int side = 4096;
    const size_t row_length = side * 3;
    bytes rows(row_length * side / 2, 7);
    image img{0, 0, nullptr};
    ASSERT_TRUE(read_as(BMP, bmp({.width = side, .height = side}, rows), &img));
    ASSERT_EQ(img.width, side);
    ASSERT_EQ(img.height, side);
    const size_t half = row_length * side / 2;
    const uint8_t* p = img.pixels;
    EXPECT_EQ(std::count(p, p + half, 0), (long)half) << "top half: not in the file";
    EXPECT_EQ(std::count(p + half, p + 2 * half, 7), (long)half) << "bottom half: as stored";
    free_image(&img);
}

}  // namespace
