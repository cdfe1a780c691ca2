// Level pyramids of device-format faces for smooth rendering: each level the 2 x 2 average of the one
// before, per channel, in the device format itself.
#pragma once

#include <cstddef>

#include "state/image.h"

// Levels of a width x height face, the face included: sides halved, rounding up, until both are 1.
// 0 when a side is below 1.
int pyramid_level_count(int width, int height);
// Bytes that the levels above 0 take at pixel_size bytes a pixel; 0 when there are none or the sum
// does not fit in a size_t.
size_t pyramid_bytes(int width, int height, int pixel_size);
// Builds face's pyramid into pyramid (empty on entry). Level k + 1 is the 2 x 2 average of level k, per
// channel, rounded to the nearest with halves up; an odd last row or column averages what exists.
// pixel_size 2 holds three 5-bit channels at bits 10, 5 and 0 (bit 15 stays 0); at 3 and 4 every byte
// is a channel. 0 on success; -1 when the face has no pixels, pixel_size is not 2 to 4 or the memory is
// not there (pyramid left empty).
int build_pyramid(const image* face, int pixel_size, image_pyramid* pyramid);
