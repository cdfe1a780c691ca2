// Tests of face set loading: the reader chosen by the extension, the load order, the colour filter,
// each slot's orientation and the device format, on real files in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "image/codec_fixtures.h"
#include "image/cube_layout.h"
#include "image/equirect.h"
#include "image/format_fixtures.h"
#include "image/image_test_util.h"
#include "image/transforms.h"
#include "load/cube.h"
#include "load/equirect.h"
#include "load/faces.h"
#include "load/panorama.h"
#include "load/slots.h"
#include "pixel/convert.h"
#include "platform/headless.h"
#include "render/smooth.h"
#include "render/span.h"
#include "state/viewer_state.h"

namespace {

// ---- fixture files: the same picture in each of the three formats

enum format { PPM, TGA, BMP };

// A width x height file in fmt whose pixels (RGB, rows top to bottom) are rgb.
bytes face_file(format fmt, int width, int height, const bytes& rgb) {
    bytes out;
    if (fmt == PPM) {
        out = text_bytes("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
        append(out, rgb);
        return out;
    }
    // TGA (bottom row first) and BMP store blue first; BMP pads rows to 4 bytes.
    const size_t stored_length = fmt == BMP ? ((size_t)width * 3 + 3) / 4 * 4 : (size_t)width * 3;
    out.assign(fmt == BMP ? 54 : 18, 0);
    if (fmt == BMP) {
        out[0] = 'B';
        out[1] = 'M';
        put_le32(out, 2, (uint32_t)(54 + stored_length * height));
        put_le32(out, 18, (uint32_t)width);
        put_le32(out, 22, (uint32_t)height);
        put_le16(out, 26, 1);
        put_le16(out, 28, 24);
    } else {
        out[2] = 2;
        put_le16(out, 12, (uint32_t)width);
        put_le16(out, 14, (uint32_t)height);
        out[16] = 24;
    }
    for (int y = height - 1; y >= 0; y--) {
        bytes row;
        for (int x = 0; x < width; x++) {
            const uint8_t* p = rgb.data() + ((size_t)y * width + x) * 3;
            append(row, {p[2], p[1], p[0]});
        }
        row.resize(stored_length, 0);
        append(out, row);
    }
    return out;
}

bytes letters_rgb(const std::string& letters) {
    bytes rgb(letters.size() * 3);
    for (size_t i = 0; i < letters.size(); i++) letter_pixel(letters[i], rgb.data() + i * 3);
    return rgb;
}

// The letters of a 32-bit device face (blue, green, red, 0), '?' for a pixel that is no letter's.
std::string device_letters(const image& face) {
    std::string out;
    for (size_t i = 0; i < (size_t)face.width * face.height; i++) {
        const uint8_t* p = face.pixels + i * 4;
        uint8_t red = p[2];
        bool letter = p[1] == (uint8_t)(red + 1) && p[0] == (uint8_t)(red + 2) && p[3] == 0;
        out += letter ? (char)red : '?';
    }
    return out;
}

class faces_test : public testing::Test {
protected:
    std::filesystem::path folder;
    std::string names[6];
    char* name_pointers[6] = {};

    void SetUp() override {
        headless_reset();
        viewer_state = viewer_state_record{};
        std::string pattern = testing::TempDir() + "orvex-faces-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override {
        free_faces();
        viewer_state = viewer_state_record{};
        std::filesystem::remove_all(folder);
    }

    void free_faces() {
        for (image& face : viewer_state.faces) free_image(&face);
        for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
    }

    std::string write(const std::string& name, const bytes& data) {
        std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            fwrite(data.data(), 1, data.size(), file);
            fclose(file);
        }
        return path.string();
    }

    // Names face_<index>.bmp for the six files, writing those in present with the same picture.
    void six_files(const bool present[6], int width, int height, const bytes& rgb) {
        for (int i = 0; i < 6; i++) {
            std::string name = "face_" + std::to_string(i) + ".bmp";
            names[i] = present[i] ? write(name, face_file(BMP, width, height, rgb)) : (folder / name).string();
            name_pointers[i] = names[i].data();
        }
    }
};

TEST_F(faces_test, extension_after_the_last_dot_picks_the_reader) {
    viewer_state.device_bits = 32;
    viewer_state.device_bytes = 4;
    struct {
        const char* name;
        format reader;
    } const cases[] = {
        {"a.ppm", PPM},       {"a.PPM", PPM},         {"a.pPm", PPM},     {"a.bmp", BMP},
        {"a.Bmp", BMP},       {"a.BMP", BMP},         {"a.tga", TGA},     {"a.TGA", TGA},
        {"a.targa", TGA},     {"noext", TGA},         {"trailing.", TGA}, {"a.ppm.bak", TGA},
        {"a.bmp.ppm", PPM},   {"dir.ppm/plain", TGA}, {"a.bm", TGA},      {"a.bmpx", TGA},
    };
    const bytes rgb = letters_rgb("pq");
    for (const auto& c : cases) {
        for (format content : {PPM, TGA, BMP}) {
            SCOPED_TRACE(testing::Message() << c.name << " holding format " << content);
            std::string path = write(c.name, face_file(content, 2, 1, rgb));
            image face{0, 0, nullptr};
            int result = load_face(&face, path.c_str(), 2);
            if (content == c.reader) {
                ASSERT_EQ(result, 1);
                EXPECT_EQ(face.width, 2);
                EXPECT_EQ(face.height, 1);
                EXPECT_EQ(device_letters(face), "pq");
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(face.pixels, nullptr);
                EXPECT_EQ(face.width, 0);
            }
            free_image(&face);
        }
    }
}

TEST_F(faces_test, each_slot_gets_its_orientation_fix) {
    // Files 1 and 3 (slots 0 and 3) turn a quarter, so a 3 x 2 picture becomes 2 x 3 there.
    const bool all[6] = {true, true, true, true, true, true};
    six_files(all, 3, 2, letters_rgb("abcdef"));
    ASSERT_EQ(load_faces(name_pointers), 0);
    struct {
        int width, height;
        const char* letters;
    } const expected[6] = {
        {2, 3, "cfbead"},  // +x: a quarter counter-clockwise
        {3, 2, "defabc"},  // +y: rows reversed
        {3, 2, "abcdef"},  // +z: as read
        {2, 3, "adbecf"},  // -x: turned, then rows reversed
        {3, 2, "abcdef"},  // -y: as read
        {3, 2, "cbafed"},  // -z: every row mirrored
    };
    for (int slot = 0; slot < 6; slot++) {
        SCOPED_TRACE(slot);
        const image& face = viewer_state.faces[slot];
        EXPECT_EQ(face.width, expected[slot].width);
        EXPECT_EQ(face.height, expected[slot].height);
        ASSERT_NE(face.pixels, nullptr);
        EXPECT_EQ(device_letters(face), expected[slot].letters);
    }
}

TEST_F(faces_test, tiff_and_webp_face_sets_load) {
    // Lossless files of the letters' pixels: the faces come out as from BMP.
    const bytes rgb = letters_rgb("abcdef");
    bytes rgba;
    for (size_t i = 0; i < rgb.size(); i += 3) append(rgba, {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    for (const char* extension : {"tif", "webp", "TIFF"}) {
        SCOPED_TRACE(extension);
        free_faces();
        viewer_state = viewer_state_record{};
        for (int i = 0; i < 6; i++) {
            const bytes file = extension[0] == 'w' ? webp_of(rgba, 3, 2, true) : tiff_of_rgb(rgb, 3, 2);
            names[i] = write("face_" + std::to_string(i) + "." + extension, file);
            name_pointers[i] = names[i].data();
        }
        ASSERT_EQ(load_faces(name_pointers), 0);
        EXPECT_EQ(device_letters(viewer_state.faces[2]), "abcdef");
        EXPECT_EQ(device_letters(viewer_state.faces[5]), "cbafed");
    }
}

TEST_F(faces_test, first_failing_slot_in_load_order_is_reported) {
    struct {
        const char* name;
        int missing[2];  // file indexes, -1 for none
        int result;
    } const cases[] = {
        {"all present", {-1, -1}, 0},  {"files 0 and 1 missing", {0, 1}, 1}, {"only file 0", {0, -1}, 3},
        {"only file 5", {5, -1}, 2},   {"only file 2", {2, -1}, 6},          {"files 2 and 4", {2, 4}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_faces();
        viewer_state = viewer_state_record{};
        bool present[6] = {true, true, true, true, true, true};
        for (int index : c.missing)
            if (index >= 0) present[index] = false;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        six_files(present, 2, 2, letters_rgb("abcd"));
        EXPECT_EQ(load_faces(name_pointers), c.result);
        // The slots before the failing one are loaded and stay; none after it is touched.
        int loaded = c.result == 0 ? 6 : c.result - 1;
        for (int slot = 0; slot < 6; slot++) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(viewer_state.faces[slot].pixels != nullptr, slot < loaded);
        }
        EXPECT_EQ(viewer_state.span_renderer != nullptr, c.result == 0);
    }
}

// A face set load hands each done picture on to the next reader when the sizes agree: every slot
// must still be what loading its file alone gives, for files of different content, formats and sizes
// (equal and unequal neighbours in the load order, and pictures large enough for huge pages), and
// no spare may be left once the load ends, whether it succeeds or fails.
TEST_F(faces_test, picture_kept_for_the_next_face_changes_no_slot) {
    // By file index; the load order is files 1, 5, 0, 3, 4, 2.
    const struct {
        format fmt;
        int width, height;
    } files[6] = {{BMP, 7, 3}, {BMP, 7, 3}, {TGA, 5, 4}, {PPM, 7, 3}, {PPM, 1024, 800}, {TGA, 7, 3}};
    uint32_t seed = 5;
    for (int i = 0; i < 6; i++) {
        bytes rgb((size_t)files[i].width * files[i].height * 3);
        for (uint8_t& b : rgb) {
            seed = seed * 1664525u + 1013904223u;
            b = (uint8_t)(seed >> 24);
        }
        const char* extension[] = {".ppm", ".tga", ".bmp"};
        names[i] = write("file_" + std::to_string(i) + extension[files[i].fmt],
                         face_file(files[i].fmt, files[i].width, files[i].height, rgb));
        name_pointers[i] = names[i].data();
    }
    for (int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        free_faces();
        viewer_state = viewer_state_record{};
        headless_set_depth(bits);
        ASSERT_EQ(load_faces(name_pointers), 0);
        // The last picture read (file 2) is not kept past the load.
        EXPECT_EQ(take_spare_picture((size_t)files[2].width * files[2].height * 3), nullptr);
        for (int slot = 0; slot < 6; slot++) {
            SCOPED_TRACE(slot);
            const image& loaded = viewer_state.faces[slot];
            image alone{0, 0, nullptr};
            ASSERT_EQ(load_face(&alone, names[slot_file_index[slot]].c_str(), slot), 1);
            ASSERT_NE(alone.pixels, nullptr);
            ASSERT_NE(loaded.pixels, nullptr);
            EXPECT_EQ(loaded.width, alone.width);
            EXPECT_EQ(loaded.height, alone.height);
            const size_t size = (size_t)alone.width * alone.height * viewer_state.device_bytes;
            EXPECT_EQ(bytes(loaded.pixels, loaded.pixels + size), bytes(alone.pixels, alone.pixels + size));
            free_image(&alone);
        }
    }
    // A failing slot (file 3, slot 3) after kept pictures leaves no spare either.
    write("file_3.ppm", text_bytes("P6\n7 3\n255\n"));
    free_faces();
    viewer_state = viewer_state_record{};
    EXPECT_EQ(load_faces(name_pointers), 4);
    EXPECT_EQ(take_spare_picture((size_t)files[0].width * files[0].height * 3), nullptr);
}

TEST_F(faces_test, unreadable_file_fails_its_slot_like_a_missing_one) {
    const bool all[6] = {true, true, true, true, true, true};
    six_files(all, 2, 2, letters_rgb("abcd"));
    write("face_3.bmp", text_bytes("BM but nothing more"));  // file 3 feeds slot 3
    EXPECT_EQ(load_faces(name_pointers), 4);
}

TEST_F(faces_test, one_colour_filter_gray_overrides_the_channel_order) {
    viewer_state.device_bits = 32;
    viewer_state.device_bytes = 4;
    std::string path = write("one.ppm", face_file(PPM, 1, 1, {100, 150, 200}));
    struct {
        int grayscale;
        uint8_t order[3];
        uint8_t blue_green_red[3];
    } const cases[] = {
        {0, {0, 1, 2}, {200, 150, 100}},
        {0, {2, 1, 0}, {100, 150, 200}},
        {0, {1, 2, 0}, {100, 200, 150}},
        {1, {2, 1, 0}, {140, 140, 140}},
        {1, {0, 1, 2}, {140, 140, 140}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grayscale << ": " << (int)c.order[0] << (int)c.order[1]
                                        << (int)c.order[2]);
        viewer_state.grayscale = c.grayscale;
        memcpy(viewer_state.channel_order, c.order, 3);
        image face{0, 0, nullptr};
        ASSERT_EQ(load_face(&face, path.c_str(), 2), 1);
        EXPECT_EQ(bytes(face.pixels, face.pixels + 4),
                  (bytes{c.blue_green_red[0], c.blue_green_red[1], c.blue_green_red[2], 0}));
        free_image(&face);
    }
}

// With -s a load builds each face's pyramid from the loaded device pixels and sets the smooth renderer
// of the depth; without it there are none until smooth mode is first wanted.
TEST_F(faces_test, smooth_mode_builds_the_levels_with_the_load) {
    const bool all[6] = {true, true, true, true, true, true};
    six_files(all, 3, 2, {255, 255, 255, 0, 0, 0, 9, 9, 9, 255, 255, 255, 0, 0, 0, 9, 9, 9});
    for (int smooth : {0, 1}) {
        SCOPED_TRACE(smooth);
        free_faces();
        viewer_state = viewer_state_record{};
        viewer_state.smooth = smooth;
        headless_set_depth(32);
        ASSERT_EQ(load_panorama(name_pointers), 0);
        EXPECT_EQ(viewer_state.smooth_renderer, smooth ? smooth_renderer_for(32) : nullptr);
        for (int slot = 0; slot < 6; slot++) {
            const image_pyramid& pyramid = viewer_state.pyramids[slot];
            EXPECT_EQ(pyramid.count, smooth ? 3 : 0);  // 3 x 2, 2 x 1, 1 x 1
            if (smooth) {
                EXPECT_EQ(pyramid.levels[0].pixels, viewer_state.faces[slot].pixels);
            }
        }
    }
}

TEST_F(faces_test, display_depth_sets_pixel_size_and_span_renderer) {
    struct {
        int bits;
        int bytes_per_pixel;
        bytes white_then_black;
    } const cases[] = {
        {15, 2, {0xFF, 0x7F, 0, 0}},
        {16, 2, {0xFF, 0x7F, 0, 0}},  // the same 5-5-5 word
        {24, 3, {0xFF, 0xFF, 0xFF, 0, 0, 0}},
        {32, 4, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}},
    };
    const bool all[6] = {true, true, true, true, true, true};
    six_files(all, 2, 1, {255, 255, 255, 0, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        free_faces();
        viewer_state = viewer_state_record{};
        headless_set_depth(c.bits);
        ASSERT_EQ(load_faces(name_pointers), 0);
        EXPECT_EQ(viewer_state.device_bits, c.bits);
        EXPECT_EQ(viewer_state.device_bytes, c.bytes_per_pixel);
        // the routine for the pixel size, in the variant this processor is given
        EXPECT_EQ(viewer_state.span_renderer, span_routine_for(span_chosen_variant(), c.bytes_per_pixel));
        const image& front = viewer_state.faces[2];  // file 0, as read
        EXPECT_EQ(bytes(front.pixels, front.pixels + 2 * c.bytes_per_pixel), c.white_then_black);
    }
}

TEST_F(faces_test, other_depths_are_refused_before_any_file) {
    // No file exists: trying one would report slot 1.
    const bool none[6] = {};
    six_files(none, 1, 1, {1, 2, 3});
    for (int bits : {0, 1, 4, 8, 12, 17, 31, 48, 64}) {
        SCOPED_TRACE(bits);
        viewer_state = viewer_state_record{};
        headless_set_depth(bits);
        int result = load_faces(name_pointers);
        EXPECT_TRUE(result < 0 || result > 6) << result;
        EXPECT_EQ(viewer_state.device_bits, bits);
        EXPECT_EQ(viewer_state.span_renderer, nullptr);
    }
}

// finish_face against the plain steps one after the other (the filter, the slot's turn and flips on
// the picture, then convert_to_device): the same size and the same device bytes for every slot,
// depth and filter, on random pictures of odd sizes, one row, one column and sides that cross the
// blocks the turned conversion works in.
TEST_F(faces_test, finish_face_equals_the_plain_filter_orientation_and_conversion) {
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 2}, {67, 130}, {261, 17}};
    struct {
        int grayscale;
        uint8_t order[3];
    } const filters[] = {{0, {0, 1, 2}}, {1, {2, 1, 0}}, {0, {2, 1, 0}}, {0, {1, 2, 0}}, {0, {0, 0, 0}}};
    auto plain_orientation = [](image* img, int slot) {
        if (slot == 0 || slot == 3) rotate_quarter(img, 1);
        if (slot == 1 || slot == 3) flip_image(img, 0);
        if (slot == 5) flip_image(img, 1);
    };
    uint32_t seed = 99;
    for (const auto& size : sizes) {
        const size_t bytes_count = (size_t)size[0] * size[1] * 3;
        bytes picture(bytes_count);
        for (uint8_t& b : picture) {
            seed = seed * 1664525u + 1013904223u;
            b = (uint8_t)(seed >> 24);
        }
        for (int bits : {15, 16, 24, 32}) {
            const channel_layout* layout = find_channel_layout(bits);
            ASSERT_NE(layout, nullptr);
            viewer_state.device_bits = bits;
            viewer_state.device_bytes = layout->pixel_size;
            for (const auto& filter : filters) {
                viewer_state.grayscale = filter.grayscale;
                memcpy(viewer_state.channel_order, filter.order, 3);
                for (int slot = 0; slot < 6; slot++) {
                    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " bits " << bits << " gray "
                                                    << filter.grayscale << " order " << (int)filter.order[0]
                                                    << (int)filter.order[1] << (int)filter.order[2] << " slot "
                                                    << slot);
                    image expected{size[0], size[1], (uint8_t*)malloc(bytes_count)};
                    memcpy(expected.pixels, picture.data(), bytes_count);
                    if (filter.grayscale) {
                        make_gray(&expected);
                    } else {
                        permute_channels(&expected, filter.order[0], filter.order[1], filter.order[2]);
                    }
                    plain_orientation(&expected, slot);
                    bytes expected_device((size_t)expected.width * expected.height * layout->pixel_size);
                    ASSERT_EQ(convert_to_device(&expected, layout->pixel_size, expected_device.data(),
                                                1u << layout->red_shift, layout->levels, 1u << layout->green_shift,
                                                layout->levels, 1u << layout->blue_shift, layout->levels),
                              0);

                    image rgb{size[0], size[1], (uint8_t*)malloc(bytes_count)};
                    memcpy(rgb.pixels, picture.data(), bytes_count);
                    image face{0, 0, nullptr};
                    finish_face(&face, &rgb, slot);
                    EXPECT_EQ(rgb.pixels, nullptr);  // the picture is freed
                    EXPECT_EQ(face.width, expected.width);
                    EXPECT_EQ(face.height, expected.height);
                    ASSERT_NE(face.pixels, nullptr);
                    EXPECT_EQ(bytes(face.pixels, face.pixels + expected_device.size()), expected_device);
                    free_image(&face);
                    free_image(&expected);
                }
            }
        }
    }
}

TEST_F(faces_test, finish_face_without_a_device_layout_keeps_the_turned_size_and_no_pixels) {
    viewer_state.device_bits = 8;
    viewer_state.device_bytes = 1;
    image rgb{3, 2, (uint8_t*)calloc(18, 1)};
    image face{0, 0, nullptr};
    finish_face(&face, &rgb, 0);
    EXPECT_EQ(rgb.pixels, nullptr);
    EXPECT_EQ(face.width, 2);
    EXPECT_EQ(face.height, 3);
    EXPECT_EQ(face.pixels, nullptr);
}

}  // namespace

// The equirectangular path gives each slot exactly what loading the cut faces as six files gives,
// filters and depths included, on faces of one band of the cut's rows and of several with a short
// last one, the turned slots' bands taken into device columns at 24 and 32 bits and their transposed
// rows at 15 and 16, whole or in two steps; the picture is read once and left as the spare, and its
// failures name it.
TEST_F(faces_test, equirect_slots_equal_the_cut_faces_loaded_as_files) {
    std::string pano;
    // 2:1, a whole sphere: faces of 8 (32 / pi, at least 8), 40 and 88 (one band of columns and one
    // short one)
    for (const int width : {32, 136, 300}) {
        const int height = width / 2;
        const int size = equirect_face_size(width);
        SCOPED_TRACE(size);
        bytes rgb((size_t)width * height * 3);
        for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 2654435761u >> 11);
        pano = write("pano.bmp", face_file(BMP, width, height, rgb));
        image picture{width, height, rgb.data()};
        for (int file = 0; file < 6; file++) {
            image cut{0, 0, nullptr};
            ASSERT_TRUE(cut_equirect_face(&picture, file, size, &cut));
            names[file] = write("cut" + std::to_string(file) + ".ppm",
                                face_file(PPM, size, size, bytes(cut.pixels, cut.pixels + size * size * 3)));
            name_pointers[file] = names[file].data();
            free_image(&cut);
        }
        struct filter_case {
            int bits, grayscale;
            uint8_t order[3];
        };
        const filter_case cases[] = {{32, 0, {0, 1, 2}}, {16, 0, {2, 0, 1}}, {24, 1, {1, 1, 0}}, {15, 0, {0, 1, 2}}};
        for (const filter_case& c : cases) {
            SCOPED_TRACE(c.bits);
            auto set_up = [&] {
                free_faces();
                viewer_state = viewer_state_record{};
                viewer_state.grayscale = c.grayscale;
                memcpy(viewer_state.channel_order, c.order, 3);
                headless_set_depth(c.bits);
            };
            set_up();
            ASSERT_EQ(load_faces(name_pointers), 0);
            std::vector<bytes> expected;
            for (const image& face : viewer_state.faces)
                expected.emplace_back(face.pixels, face.pixels + (size_t)face.width * face.height * viewer_state.device_bytes);
            set_up();
            if (c.bits == 16 || c.bits == 24) {
                // In two steps, as the viewer takes it: the slots of its first frame, then the rest.
                ASSERT_EQ(start_equirect(pano.c_str()), 0);
                const unsigned first = c.bits == 16 ? 0x14u : 0x21u;
                ASSERT_EQ(finish_equirect(first), 0);
                for (int slot = 0; slot < 6; slot++)
                    EXPECT_EQ(viewer_state.faces[slot].pixels != nullptr, (first >> slot & 1) != 0) << slot;
                EXPECT_EQ(take_spare_picture(rgb.size()), nullptr);  // the picture is still in use
                ASSERT_EQ(finish_equirect(ALL_SLOTS), 0);
            } else {
                ASSERT_EQ(load_equirect(pano.c_str()), 0);
            }
            EXPECT_NE(viewer_state.span_renderer, nullptr);
            for (int slot = 0; slot < 6; slot++) {
                const image& face = viewer_state.faces[slot];
                ASSERT_EQ(face.width, size);
                ASSERT_EQ(face.height, size);
                EXPECT_EQ(bytes(face.pixels, face.pixels + expected[slot].size()), expected[slot]) << "slot " << slot;
            }
            // The picture is left as the spare, for the caller to let go after the first frame; the
            // pixels it holds are the picture's.
            uint8_t* spare = take_spare_picture(rgb.size());
            ASSERT_NE(spare, nullptr);
            EXPECT_EQ(bytes(spare, spare + rgb.size()), rgb);
            free(spare);
        }
    }

    free_faces();
    viewer_state = viewer_state_record{};
    headless_set_depth(32);
    EXPECT_EQ(load_equirect((folder / "absent.bmp").c_str()), 1);
    EXPECT_EQ(load_equirect(write("short.bmp", bytes(20, 'B')).c_str()), 1);
    EXPECT_EQ(viewer_state.faces[0].pixels, nullptr);
    headless_set_depth(8);
    int refused = load_equirect(pano.c_str());
    EXPECT_TRUE(refused < 1 || refused > 6) << refused;
    EXPECT_EQ(viewer_state.span_renderer, nullptr);
}

// A panorama band's Photo Sphere XMP is held end to end in every container: a WebP, a TIFF and a HEIC
// band carrying the PNG band's packet are placed as it is, and the lossless ones give the same faces.
TEST_F(faces_test, photo_sphere_xmp_of_every_container_places_the_band_alike) {
    const int width = 48, height = 12;
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\""
        " GPano:FullPanoWidthPixels=\"96\" GPano:FullPanoHeightPixels=\"48\""
        " GPano:CroppedAreaImageWidthPixels=\"48\" GPano:CroppedAreaImageHeightPixels=\"12\""
        " GPano:CroppedAreaLeftPixels=\"30\" GPano:CroppedAreaTopPixels=\"14\" GPano:PoseRollDegrees=\"4\""
        " GPano:InitialViewHeadingDegrees=\"100\" GPano:InitialViewPitchDegrees=\"-12\""
        " GPano:InitialHorizontalFOVDegrees=\"80\"/></rdf:RDF></x:xmpmeta>";
    const bytes rgba = varied_rgba(width, height, false);
    bytes rgb;
    png_fixture png = {width, height, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}, false, {0, 0, 0}, false};
    for (int y = 0; y < height; y++) {
        png.samples.emplace_back();
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++) {
                rgb.push_back(rgba[((size_t)y * width + x) * 4 + c]);
                png.samples.back().push_back(rgb.back());
            }
    }
    const std::string plain_png = write("plain.png", write_png(png));
    const std::string band_png = write("band.png", with_itxt(write_png(png), "XML:com.adobe.xmp", false, xmp));
    std::vector<std::string> lossless = {
        write("band.webp", webp_extended(webp_of(rgba, width, height, true), width, height, xmp)),
        write("band.tif", tiff_of_rgb(rgb, width, height, xmp)),
    };
    std::string heic;
    if (heif_codec_present(heif_compression_HEVC))
        heic = write("band.heic", write_heif_apart(heif_compression_HEVC, width, height, 8, false, xmp));

    // The placement of each file's picture, and the start view and faces load_equirect gives it.
    struct loaded {
        panorama_placement placement;
        double yaw, pitch, view_scale;
        std::vector<bytes> faces;
    };
    auto load = [&](const std::string& path) {
        loaded out = {};
        image picture = {0, 0, nullptr};
        EXPECT_TRUE(read_picture(&picture, path.c_str())) << path;
        out.placement = place_picture(&picture, path.c_str());
        free_image(&picture);
        free_faces();
        viewer_state = viewer_state_record{};
        headless_set_depth(32);
        EXPECT_EQ(load_equirect(path.c_str()), 0) << path;
        out.yaw = viewer_state.yaw;
        out.pitch = viewer_state.pitch;
        out.view_scale = viewer_state.view_scale;
        for (const image& face : viewer_state.faces)
            out.faces.emplace_back(face.pixels, face.pixels + (size_t)face.width * face.height * 4);
        return out;
    };
    auto expect_placed_alike = [](const loaded& a, const loaded& b) {
        const panorama_placement &p = a.placement, &q = b.placement;
        EXPECT_EQ(p.centre_longitude, q.centre_longitude);
        EXPECT_EQ(p.top_latitude, q.top_latitude);
        EXPECT_EQ(p.width_degrees, q.width_degrees);
        EXPECT_EQ(p.height_degrees, q.height_degrees);
        EXPECT_EQ(p.pose_pitch, q.pose_pitch);
        EXPECT_EQ(p.pose_roll, q.pose_roll);
        EXPECT_EQ(p.full_width, q.full_width);
        EXPECT_EQ(p.zoom, q.zoom);
        EXPECT_EQ(a.yaw, b.yaw);
        EXPECT_EQ(a.pitch, b.pitch);
        EXPECT_EQ(a.view_scale, b.view_scale);
    };
    const loaded want = load(band_png);
    // The band is posed (rolled): every face of it is cut row by row, and the turned slots take the
    // upright rows into device columns. Each slot holds its file's placed cut finished as a loaded
    // face is.
    image picture = {0, 0, nullptr};
    ASSERT_TRUE(read_picture(&picture, band_png.c_str()));
    const int size = placed_face_size(&want.placement, width, height);
    for (int slot = 0; slot < 6; slot++) {
        image cut = {0, 0, nullptr}, face = {0, 0, nullptr};
        ASSERT_TRUE(cut_placed_face(&picture, &want.placement, slot_file_index[slot], size, &cut));
        finish_face(&face, &cut, slot);
        ASSERT_NE(face.pixels, nullptr);
        EXPECT_EQ(bytes(face.pixels, face.pixels + (size_t)size * size * 4), want.faces[slot]) << "slot " << slot;
        free_image(&face);
    }
    free_image(&picture);
    // The packet matters: without it the band is placed by its shape.
    const loaded plain = load(plain_png);
    EXPECT_NE(want.placement.width_degrees, plain.placement.width_degrees);
    EXPECT_NE(want.yaw, plain.yaw);
    EXPECT_NE(want.faces, plain.faces);
    for (const std::string& path : lossless) {
        SCOPED_TRACE(path);
        const loaded got = load(path);
        expect_placed_alike(got, want);
        EXPECT_EQ(got.faces, want.faces);
    }
    if (heic.empty()) GTEST_SKIP() << "libheif has no HEVC encoder and decoder here: HEIC left out";
    SCOPED_TRACE(heic);
    expect_placed_alike(load(heic), want);
}

// The packed path: each slot gets its file's cell, the remainder left out; a picture with fewer
// pixels than cells, an absent one and a layout that is none are refused, the first two as the picture's.
TEST_F(faces_test, cube_slots_take_their_cells_and_failures_name_the_picture) {
    const int width = 13, height = 2;  // six cells of 2 x 2 and one column over
    bytes rgb((size_t)width * height * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 2654435761u >> 13);
    const std::string strip = write("strip.ppm", face_file(PPM, width, height, rgb));
    headless_set_depth(24);
    ASSERT_EQ(load_cube(strip.c_str(), CUBE_6X1), 0);
    EXPECT_NE(viewer_state.span_renderer, nullptr);
    const image picture{width, height, rgb.data()};
    for (int slot = 0; slot < 6; slot++) {
        image cell{0, 0, nullptr};
        ASSERT_TRUE(cut_cube_face(&picture, CUBE_6X1, slot_file_index[slot], &cell));
        image expected{0, 0, nullptr};
        finish_face(&expected, &cell, slot);
        const image& face = viewer_state.faces[slot];
        ASSERT_EQ(face.width, 2);
        ASSERT_EQ(face.height, 2);
        EXPECT_EQ(bytes(face.pixels, face.pixels + 12), bytes(expected.pixels, expected.pixels + 12)) << "slot " << slot;
        free_image(&expected);
    }

    free_faces();
    viewer_state = viewer_state_record{};
    headless_set_depth(32);
    EXPECT_EQ(load_cube(write("narrow.ppm", face_file(PPM, 5, 2, bytes(30, 7))).c_str(), CUBE_6X1), 1);
    EXPECT_EQ(load_cube((folder / "absent.ppm").c_str(), CUBE_CROSS), 1);
    EXPECT_EQ(viewer_state.faces[0].pixels, nullptr);
    for (int layout : {0, -1, (int)CUBE_CBMP, CUBE_CBMP + 1}) {  // cbmp takes its padding from elsewhere
        int refused = load_cube(strip.c_str(), layout);
        EXPECT_TRUE(refused < 1 || refused > 6) << refused;
    }
    headless_set_depth(8);
    int refused = load_cube(strip.c_str(), CUBE_6X1);
    EXPECT_TRUE(refused < 1 || refused > 6) << refused;
    EXPECT_EQ(viewer_state.span_renderer, nullptr);
}
