// The overlay's bitmap font: one glyph for each printable ASCII character (32 to 126) and one that
// stands in for every other byte, each a cell of FONT_CELL_WIDTH x FONT_CELL_HEIGHT pixels.
//
// A glyph is FONT_CELL_HEIGHT bytes, one a row from the top; bit 7 of a row is the cell's leftmost
// column, bit 6 the next, down to bit 8 - FONT_CELL_WIDTH; the bits below are 0. A set bit is a lit
// pixel. Row 0 and the last column stay clear, so that cells set side by side and line under line
// keep a pixel between them; capitals and digits take rows 1 to 7, descenders rows 8 and 9.
#pragma once

#include <cstdint>

#define FONT_CELL_WIDTH 6
#define FONT_CELL_HEIGHT 10
#define FONT_FIRST_CHAR 32
#define FONT_LAST_CHAR 126

// The rows of the glyph of character code c: its own for 32 to 126, the replacement glyph (a hollow
// box) for every other code.
const uint8_t* font_glyph(unsigned char c);
