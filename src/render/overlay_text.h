// Text on a finished frame: lines of the overlay font drawn in device pixels, light on a darkened
// band, after render_frame has filled the frame and before it is presented.
//
// A text is a 0-terminated string of lines separated by '\n'; a final '\n' ends the last line and
// starts no new one, so "" has no lines. Every byte other than '\n' is a character: codes 32 to 126
// draw their own glyph, all others the replacement glyph. The block of a text is its band: TEXT_PAD
// pixels, then the lines one under the other, FONT_CELL_HEIGHT pixels each, then TEXT_PAD pixels;
// across, TEXT_PAD pixels, the longest line's cells of FONT_CELL_WIDTH pixels, TEXT_PAD pixels. A text
// with no lines has no block.
//
// Drawing halves every channel of each pixel of the band (rounding down, so 5-bit channels stay exact
// with no dither), then sets the channels of the glyphs' lit pixels to full; the bits a depth leaves
// unused (the top bit of a 2-byte pixel, the fourth byte of a 4-byte one) are kept as they were. Only
// the pixels of the block that lie inside the frame are touched, at any position and any frame size,
// 0 x 0 included; a frame nothing is drawn on stays as render_frame left it.
#pragma once

#include <cstddef>
#include <cstdint>

#define TEXT_PAD 2

// A frame of device pixels: width x height pixels of a depth's size (15 and 16 bits: 5-5-5 words,
// 24: blue, green, red, 32: blue, green, red, 0), rows top to bottom, row_bytes apart.
struct text_frame {
    uint8_t* pixels;
    int width;
    int height;
    ptrdiff_t row_bytes;
    int device_bits;
};

// The frame render_frame fills: viewer_state's frame buffer, its size and depth, rows packed.
text_frame viewer_text_frame();

// The block's size in pixels; 0 x 0 for a text with no lines. A size too large for an int is held at
// INT32_MAX (drawing takes the block's true size).
struct text_size {
    int width;
    int height;
};
text_size measure_text(const char* text);

// Draws text with its block's top-left pixel at (left, top) of the frame, either of which may lie
// outside it. Returns 0, or -1 for a depth that is not 15, 16, 24 or 32 (nothing drawn then).
int draw_text(const text_frame* frame, int left, int top, const char* text);

enum text_corner { TEXT_TOP_LEFT, TEXT_TOP_RIGHT, TEXT_BOTTOM_LEFT, TEXT_BOTTOM_RIGHT };
// Draws text with its block margin pixels in from the frame's two edges at corner; a block larger
// than the frame is clipped at the far edges. Returns as draw_text.
int draw_text_in_corner(const text_frame* frame, text_corner corner, int margin, const char* text);
