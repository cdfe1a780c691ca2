// Conversion of RGB images into device pixels, error-diffused where a channel has 32 levels, and of
// device pixels back to RGB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/image.h"

struct channel_layout {
    int device_bits;
    int pixel_size;
    int red_shift;
    int green_shift;
    int blue_shift;
    int levels;
};

// One row per supported display depth: 15, 16, 24, 32.
extern const channel_layout channel_layouts[4];
// The row for device_bits, or null when the depth has no layout.
const channel_layout* find_channel_layout(int device_bits);

// Writes source->width x source->height device pixels of pixel_size bytes to destination, least
// significant byte first. Returns 0 on success, -1 when the error lines cannot be allocated, pixel_size
// is not 1 to 4 or a level count is below 2 (nothing is written then).
int convert_to_device(const image* source, int pixel_size, uint8_t* destination, uint32_t red_multiplier,
                      int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                      int blue_levels);

// A picture seen through a quarter turn or flips without moving its pixels: oriented pixel (x, y),
// 0 <= x < width and 0 <= y < height, is pixel number origin + x * column_step + y * row_step of the
// RGB buffer rgb (3 bytes a pixel). Every such index must lie inside the buffer.
struct oriented_source {
    const uint8_t* rgb;
    int width;
    int height;
    ptrdiff_t origin;
    ptrdiff_t column_step;
    ptrdiff_t row_step;
};

// The same device pixels as convert_to_device on the oriented picture, written in one pass straight
// from the unmoved source; the same arguments and results otherwise. Turned pictures are read in
// small blocks, and 32 levels in every channel take a shorter error-diffusion loop.
int convert_oriented(const oriented_source* source, int pixel_size, uint8_t* destination, uint32_t red_multiplier,
                     int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                     int blue_levels);

// The oriented conversion taken a band of rows at a time, for pictures made row by row: begin with
// the layout and the rows' width, then hand over each band of the oriented picture's rows from the
// top (rows is a walk over the band alone; destination is where the band's first device row goes),
// then end. The bands together get exactly the device pixels convert_oriented gives the whole
// picture. begin_conversion returns -1 as convert_oriented does (its state is then empty);
// convert_next_rows -1 for a band of another width or when the memory is not there, 0 otherwise;
// end_conversion frees the state and may be called on an empty one.
struct conversion_state;
struct device_conversion {
    conversion_state* state;
    int width;
};
int begin_conversion(device_conversion* conversion, int width, int pixel_size, uint32_t red_multiplier,
                     int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                     int blue_levels);
int convert_next_rows(device_conversion* conversion, const oriented_source* rows, uint8_t* destination);
void end_conversion(device_conversion* conversion);

// An exact conversion (256 levels in every channel) also takes a band of rows into columns: pixel
// (x, y) of rows goes to destination + y x pixel_size + x x row_bytes, so that the band's row y is
// column y of a device picture whose rows lie row_bytes apart, its pixel x in that picture's row x.
// Returns 0, or -1 for a band of another width and for a dithered conversion; an empty state takes
// every band and writes nothing, as convert_next_rows. The plain variant is the definition, which the
// other (the processor's fastest) equals byte for byte.
int convert_rows_into_columns(device_conversion* conversion, const oriented_source* rows, uint8_t* destination,
                              ptrdiff_t row_bytes);
int convert_rows_into_columns_plain(device_conversion* conversion, const oriented_source* rows,
                                    uint8_t* destination, ptrdiff_t row_bytes);

// The count device pixels of pixel_size bytes (2: 5-5-5 words, 3: blue, green, red, 4: blue, green,
// red, unused) at device as 8-bit red, green, blue at rgb (3 x count bytes). 5-bit levels widen by
// repeating their high bits, so that 0 and 31 become 0 and 255. What orvex-snap writes and the S key
// saves.
void device_to_rgb(const uint8_t* device, size_t count, int pixel_size, uint8_t* rgb);
