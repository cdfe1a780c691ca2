// Tests of the image record's release.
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

}  // namespace
