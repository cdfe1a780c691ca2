// Tests of the colour filters, the quarter turns and flips.
#include <gtest/gtest.h>

#include <functional>

#include "image/transforms.h"
#include "image_test_util.h"

namespace {

// Checks quarter turns, flips, gray conversion and channel reordering on tiny pictures whose right
// answers are written out by hand, then checks that a pixel walk agrees with the moved pixels. For
// the moves, a string of letters becomes an image, a transform changes it in place, and the result
// is read back as letters to compare. The last test relies on those moves being right: it applies
// the same operations to an image and to a walk over an untouched copy, and both must give the
// same letters.
struct transform_case {
    const char* name;
    int width, height;
    // Letters row by row, exactly width x height of them; letter_image reports a test failure when
    // the length differs.
    const char* input;
    std::function<void(image*)> apply;
    int out_width, out_height;
    const char* output;
};

// A direction of 1 brings the right-hand column to the top: abc/def becomes cf/be/ad.
void ccw(image* img) { rotate_quarter(img, 1); }
void cw(image* img) { rotate_quarter(img, 0); }

TEST(transforms, move_whole_pixels_to_their_places) {
    const transform_case cases[] = {
        {"3x2 counter-clockwise", 3, 2, "abcdef", ccw, 2, 3, "cfbead"},
        {"3x2 clockwise", 3, 2, "abcdef", cw, 2, 3, "daebfc"},
        {"3x2 clockwise, negative direction", 3, 2, "abcdef", [](image* i) { rotate_quarter(i, -5); }, 2, 3,
         "daebfc"},
        {"3x2 counter-clockwise, large direction", 3, 2, "abcdef", [](image* i) { rotate_quarter(i, 7); }, 2,
         3, "cfbead"},
        {"4x3 counter-clockwise", 4, 3, "abcdefghijkl", ccw, 3, 4, "dhlcgkbfjaei"},
        {"4x3 clockwise", 4, 3, "abcdefghijkl", cw, 3, 4, "ieajfbkgclhd"},
        {"turn then row flip transposes", 3, 2, "abcdef",
         [](image* i) {
             // The turn gives cf/be/ad and reversing the rows gives ad/be/cf, so the columns of
             // abc/def have become rows.
             rotate_quarter(i, 1);
             flip_image(i, 0);
         },
         2, 3, "adbecf"},
        {"3x3 row order", 3, 3, "abcdefghi", [](image* i) { flip_image(i, 0); }, 3, 3, "ghidefabc"},
        {"3x3 mirror", 3, 3, "abcdefghi", [](image* i) { flip_image(i, 1); }, 3, 3, "cbafedihg"},
        {"any non-zero mode mirrors", 3, 3, "abcdefghi", [](image* i) { flip_image(i, -2); }, 3, 3,
         "cbafedihg"},
        {"2x4 row order, even height", 2, 4, "abcdefgh", [](image* i) { flip_image(i, 0); }, 2, 4, "ghefcdab"},
        {"4x2 mirror, even width", 4, 2, "abcdefgh", [](image* i) { flip_image(i, 1); }, 4, 2, "dcbahgfe"},
        {"one row keeps its row order", 4, 1, "abcd", [](image* i) { flip_image(i, 0); }, 4, 1, "abcd"},
        {"one column keeps its mirror", 1, 4, "abcd", [](image* i) { flip_image(i, 1); }, 1, 4, "abcd"},
        {"four counter-clockwise turns", 4, 3, "abcdefghijkl",
         [](image* i) {
             // Width and height swap on each turn, 4x3 to 3x4 and back, so an error in the swapped
             // size would carry into the next turn.
             for (int k = 0; k < 4; k++) rotate_quarter(i, 1);
         },
         4, 3, "abcdefghijkl"},
        {"one turn each way", 4, 3, "abcdefghijkl",
         [](image* i) {
             rotate_quarter(i, 1);
             rotate_quarter(i, 0);
         },
         4, 3, "abcdefghijkl"},
        {"1x1 under every transform", 1, 1, "q",
         [](image* i) {
             rotate_quarter(i, 1);
             rotate_quarter(i, 0);
             flip_image(i, 0);
             flip_image(i, 1);
         },
         1, 1, "q"},
    };
    for (const transform_case& c : cases) {
        SCOPED_TRACE(c.name);
        image img = letter_image(c.width, c.height, c.input);
        // Taken before the transform runs, since a replaced buffer could not be noticed
        // afterwards.
        uint8_t* buffer = img.pixels;
        c.apply(&img);
        EXPECT_EQ(img.width, c.out_width);
        EXPECT_EQ(img.height, c.out_height);
        EXPECT_EQ(img.pixels, buffer);  // transforms work in the record's own buffer
        EXPECT_EQ(letters_of(img), c.output);
        free_image(&img);
    }
}

// Pure green tells truncation from rounding: 0.587 x 255 is 149.685 and 149 is expected. White and
// (1, 1, 1) must stay 255 and 1, so a weighted sum falling just short of a whole number would
// fail.
TEST(transforms, gray_is_the_truncated_luma) {
    struct {
        uint8_t rgb[3];
        uint8_t gray;
    } const cases[] = {
        {{255, 0, 0}, 76},     {{0, 255, 0}, 149},     {{0, 0, 255}, 29},  {{255, 255, 255}, 255},
        {{128, 128, 128}, 128}, {{100, 150, 200}, 140}, {{1, 1, 1}, 1},     {{0, 0, 0}, 0},
    };
    const int count = sizeof cases / sizeof cases[0];
    image img{count, 1, (uint8_t*)malloc(count * 3)};
    for (int i = 0; i < count; i++) memcpy(img.pixels + i * 3, cases[i].rgb, 3);
    make_gray(&img);
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(i);
        // The gray value has to land in all three channels, as the image stays RGB.
        for (int channel = 0; channel < 3; channel++) EXPECT_EQ(img.pixels[i * 3 + channel], cases[i].gray);
    }
    free_image(&img);
}

TEST(transforms, output_channel_i_takes_input_channel_ci) {
    struct {
        int order[3];
        uint8_t first[3], second[3];
    } const cases[] = {
        {{0, 1, 2}, {10, 20, 30}, {40, 50, 60}},
        {{2, 1, 0}, {30, 20, 10}, {60, 50, 40}},
        {{1, 1, 1}, {20, 20, 20}, {50, 50, 50}},
        {{0, 0, 0}, {10, 10, 10}, {40, 40, 40}},
        // Not its own inverse: tells "output i takes input ci" from "input i goes to output ci".
        {{1, 2, 0}, {20, 30, 10}, {50, 60, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.order[0] << c.order[1] << c.order[2]);
        const uint8_t input[6] = {10, 20, 30, 40, 50, 60};
        image img{2, 1, (uint8_t*)malloc(6)};
        memcpy(img.pixels, input, 6);
        // With order 1, 2, 0 the pixel 10, 20, 30 becomes 20, 30, 10. Writing channel by channel
        // without keeping the old values would give 20, 30, 20. The second pixel shows that the
        // order is applied afresh to each one.
        permute_channels(&img, c.order[0], c.order[1], c.order[2]);
        EXPECT_EQ(bytes(img.pixels, img.pixels + 3), bytes(c.first, c.first + 3));
        EXPECT_EQ(bytes(img.pixels + 3, img.pixels + 6), bytes(c.second, c.second + 3));
        free_image(&img);
    }
}

// A walk changed by the walk_ operations reads the pixels where the transforms put them: every
// sequence of up to three turns and flips, on pictures with one row, one column, odd and even sides.
TEST(transforms, walks_follow_the_transforms) {
    const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {3, 2}, {4, 4}, {5, 3}};
    // Operation k: 0 counter-clockwise, 1 clockwise, 2 row order, 3 mirror.
    auto transform = [](image* img, int op) {
        if (op < 2) {
            rotate_quarter(img, op == 0 ? 1 : 0);
        } else {
            flip_image(img, op - 2);
        }
    };
    auto walk_step = [](pixel_walk* walk, int op) {
        if (op < 2) {
            walk_rotate_quarter(walk, op == 0 ? 1 : 0);
        } else {
            walk_flip(walk, op - 2);
        }
    };
    for (const auto& size : sizes) {
        std::string letters;
        // Every pixel gets a different letter, up to 'P' for 4x4, so a wrong position cannot pass
        // unnoticed.
        for (int i = 0; i < size[0] * size[1]; i++) letters += (char)('A' + i);
        for (int sequence = 0; sequence < 4 * 4 * 4 + 4 * 4 + 4; sequence++) {
            // Sequences of length 1 (0 .. 3), 2 (4 .. 19) and 3 (20 .. 83).
            int length = sequence < 4 ? 1 : sequence < 20 ? 2 : 3;
            // The operations are the base-4 digits of code, lowest first. Sequence 27 has length 3
            // and code 7, which runs 3, 1, 0: mirror, clockwise, counter-clockwise. Length is kept
            // apart because 0 is an operation too, so leading zeros count.
            int code = sequence < 4 ? sequence : sequence < 20 ? sequence - 4 : sequence - 20;
            image moved = letter_image(size[0], size[1], letters);
            image source = letter_image(size[0], size[1], letters);
            // Source is never transformed; only the walk's size, origin and steps change.
            pixel_walk walk = walk_of(&source);
            std::string ops;
            for (int k = 0; k < length; k++, code /= 4) {
                transform(&moved, code % 4);
                walk_step(&walk, code % 4);
                ops += (char)('0' + code % 4);
            }
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " ops " << ops);
            ASSERT_EQ(walk.width, moved.width);
            ASSERT_EQ(walk.height, moved.height);
            std::string walked;
            for (int y = 0; y < walk.height; y++) {
                for (int x = 0; x < walk.width; x++) {
                    // Counts pixels, not bytes, in the original order. Steps can be negative: a
                    // mirrored 3x2 picture needs origin 2, column step -1 and row step 3, which
                    // visits 2, 1, 0, 5, 4, 3.
                    ptrdiff_t index = walk.origin + x * walk.column_step + y * walk.row_step;
                    // Must come before the lookup, where a negative index cast to size_t would
                    // become huge.
                    ASSERT_GE(index, 0);
                    ASSERT_LT(index, (ptrdiff_t)letters.size());
                    walked += letters[(size_t)index];
                }
            }
            EXPECT_EQ(walked, letters_of(moved));
            free_image(&moved);
            free_image(&source);
        }
    }
}

}  // namespace
