// The image record: a picture's size and its owned pixel buffer.
//
// While a face loads, pixels are 3 bytes (red, green, blue), rows top to bottom, no gap between rows;
// after conversion they are device pixels in the same order. The record owns its buffer (malloc, or
// allocate_pixels; either is released with free).
#pragma once

#include <cstddef>
#include <cstdint>

struct image {
    int width;
    int height;
    uint8_t* pixels;
};

// A face's level pyramid for smooth rendering: level 0 is the face itself (its pixels are shared, not
// owned), level k + 1 the 2 x 2 average of level k, down to 1 x 1. Every level above 0 lies in the one
// owned buffer (allocate_pixels; free_pyramid releases it). count 0: not built.
#define PYRAMID_MAX_LEVELS 32
struct image_pyramid {
    int count;
    image levels[PYRAMID_MAX_LEVELS];
    uint8_t* buffer;
};

// Frees the buffer if present and leaves the pyramid empty (count 0).
void free_pyramid(image_pyramid* pyramid);

// Frees pixels if present and leaves the record empty (0, 0, null).
void free_image(image* img);
// A pixel buffer of bytes for an image record, or null when the memory is not there; free_image (or
// free) releases it. Large buffers are aligned so that huge pages can cover them; elsewhere it is
// plain malloc. Fresh pages are never asked to be huge: such a fault can wait for the kernel to
// compact memory.
uint8_t* allocate_pixels(size_t bytes);
// Marks a buffer from allocate_pixels, written and kept for reading at random (a device face), for
// huge pages where the system offers them: its pages are gathered in the background, with no wait.
void keep_pixels(uint8_t* pixels, size_t bytes);

// A spare RGB picture buffer, kept while a face set loads: the picture of a face that is done is kept
// and handed to the reader of the next face when that picture has the same size, so that it needs no
// fresh, zero-filled pages. There is never more than one picture: a spare of another size is freed
// before a fresh picture is allocated in its place. The three calls below are safe from any thread.
// Moves img's buffer (width x height x 3 bytes) into the spare, freeing any earlier spare, and leaves
// img empty.
void keep_spare_picture(image* img);
// The spare when it is bytes long (the spare is empty afterwards); otherwise null, and a spare of
// another size is freed.
uint8_t* take_spare_picture(size_t bytes);
// Frees the spare, if there is one.
void drop_spare_picture();
