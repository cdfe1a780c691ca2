// Tests of the image record's release and of the spare picture buffer.
#include <gtest/gtest.h>

#include "image/image_test_util.h"
#include "state/image.h"

namespace {

TEST(transforms, free_image_leaves_an_empty_record_and_may_repeat) {
    image img = letter_image(2, 2, "abcd");
    free_image(&img);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
    EXPECT_EQ(img.pixels, nullptr);
    free_image(&img);  // a second release must not free again
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.pixels, nullptr);
}

// The spare is handed out once and only for its own size; another size frees it; an empty record
// keeps nothing, and a second kept picture replaces the first.
TEST(spare_picture, taken_once_for_its_size_and_dropped_otherwise) {
    image img = letter_image(2, 3, "abcdef");
    uint8_t* const pixels = img.pixels;
    keep_spare_picture(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(take_spare_picture(18), pixels);
    EXPECT_EQ(take_spare_picture(18), nullptr);  // gone once taken
    free(pixels);

    img = letter_image(2, 3, "abcdef");
    keep_spare_picture(&img);
    EXPECT_EQ(take_spare_picture(17), nullptr);  // another size: freed
    EXPECT_EQ(take_spare_picture(18), nullptr);

    image empty = {0, 0, nullptr};
    keep_spare_picture(&empty);
    EXPECT_EQ(take_spare_picture(0), nullptr);

    image first = letter_image(1, 1, "a"), second = letter_image(2, 1, "ab");
    uint8_t* const second_pixels = second.pixels;
    keep_spare_picture(&first);
    keep_spare_picture(&second);  // the first is freed in its place
    EXPECT_EQ(take_spare_picture(6), second_pixels);
    free(second_pixels);

    image last = letter_image(1, 1, "a");
    keep_spare_picture(&last);
    drop_spare_picture();
    EXPECT_EQ(take_spare_picture(3), nullptr);
}

}  // namespace
