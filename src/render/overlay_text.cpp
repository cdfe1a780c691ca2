// Text on a finished frame: the block measured line by line, its band darkened, its glyphs lit.
#include "render/overlay_text.h"

#include <cstdint>

#include "render/font.h"
#include "state/viewer_state.h"

text_frame viewer_text_frame() {
    const viewer_state_record& s = viewer_state;
    return text_frame{s.frame_buffer, s.frame_width, s.frame_height,
                      (ptrdiff_t)s.frame_width * s.device_bytes, s.device_bits};
}

// The end of the line that starts at line: its '\n' or the text's terminating 0.
static const char* line_end(const char* line) {
    while (*line != '\0' && *line != '\n') line++;
    return line;
}

// The line after the one ending at end (end itself at the text's end).
static const char* next_line(const char* end) { return *end == '\n' ? end + 1 : end; }

static int clamp_to_int(int64_t value) { return value > INT32_MAX ? INT32_MAX : (int)value; }

// The block's width and height in 64 bits: a text in memory has fewer than 2^60 bytes, so neither
// product wraps.
static void measure_block(const char* text, int64_t* width, int64_t* height) {
    int64_t lines = 0, columns = 0;
    for (const char* line = text; *line != '\0';) {
        const char* end = line_end(line);
        if (end - line > columns) columns = end - line;
        lines++;
        line = next_line(end);
    }
    *width = lines == 0 ? 0 : 2 * TEXT_PAD + columns * FONT_CELL_WIDTH;
    *height = lines == 0 ? 0 : 2 * TEXT_PAD + lines * FONT_CELL_HEIGHT;
}

text_size measure_text(const char* text) {
    int64_t width, height;
    measure_block(text, &width, &height);
    return text_size{clamp_to_int(width), clamp_to_int(height)};
}

static int pixel_bytes_of(int device_bits) {
    switch (device_bits) {
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Halves the three channels of a pixel of bytes bytes, keeping the unused bits.
static void darken_pixel(uint8_t* p, int bytes) {
    if (bytes == 2) {
        // 5-5-5 in a little-endian word: shifting the word right moves each channel's low bit into
        // the next channel's top bit; the mask clears those three bits and the top bit.
        unsigned word = p[0] | (unsigned)p[1] << 8;
        word = (word & 0x8000u) | (word >> 1 & 0x3DEFu);
        p[0] = (uint8_t)word;
        p[1] = (uint8_t)(word >> 8);
        return;
    }
    for (int i = 0; i < 3; i++) p[i] = (uint8_t)(p[i] >> 1);
}

// Sets the three channels of a pixel to full, keeping the unused bits.
static void light_pixel(uint8_t* p, int bytes) {
    if (bytes == 2) {
        p[0] = 0xFF;
        p[1] = (uint8_t)(p[1] | 0x7F);
        return;
    }
    for (int i = 0; i < 3; i++) p[i] = 0xFF;
}

// draw_text with the block's top-left pixel anywhere in 64 bits, so that corner placement needs no
// clamping.
static int draw_block(const text_frame* frame, int64_t left, int64_t top, const char* text) {
    int bytes = pixel_bytes_of(frame->device_bits);
    if (bytes == 0) return -1;
    if (frame->pixels == nullptr || frame->width <= 0 || frame->height <= 0) return 0;
    int64_t width, height;
    measure_block(text, &width, &height);

    // The band, clipped to the frame.
    int64_t x0 = left < 0 ? 0 : left, y0 = top < 0 ? 0 : top;
    int64_t x1 = left + width, y1 = top + height;
    if (x1 > frame->width) x1 = frame->width;
    if (y1 > frame->height) y1 = frame->height;
    for (int64_t y = y0; y < y1; y++) {
        uint8_t* row = frame->pixels + y * frame->row_bytes;
        for (int64_t x = x0; x < x1; x++) darken_pixel(row + x * bytes, bytes);
    }

    // The glyphs, line by line; a cell's lit pixels inside the frame are set, the rest skipped.
    int64_t line_top = top + TEXT_PAD;
    for (const char* line = text; *line != '\0' && line_top < frame->height; line_top += FONT_CELL_HEIGHT) {
        const char* end = line_end(line);
        for (int gy = 0; gy < FONT_CELL_HEIGHT; gy++) {
            int64_t y = line_top + gy;
            if (y < 0 || y >= frame->height) continue;
            uint8_t* row = frame->pixels + y * frame->row_bytes;
            int64_t cell_left = left + TEXT_PAD;
            for (const char* c = line; c < end && cell_left < frame->width; c++, cell_left += FONT_CELL_WIDTH) {
                uint8_t bits = font_glyph((unsigned char)*c)[gy];
                for (int gx = 0; gx < FONT_CELL_WIDTH; gx++) {
                    int64_t x = cell_left + gx;
                    if ((bits & (0x80u >> gx)) != 0 && x >= 0 && x < frame->width) light_pixel(row + x * bytes, bytes);
                }
            }
        }
        line = next_line(end);
    }
    return 0;
}

int draw_text(const text_frame* frame, int left, int top, const char* text) {
    return draw_block(frame, left, top, text);
}

int draw_text_in_corner(const text_frame* frame, text_corner corner, int margin, const char* text) {
    int64_t width, height;
    measure_block(text, &width, &height);
    int64_t right = (int64_t)frame->width - margin - width;
    int64_t bottom = (int64_t)frame->height - margin - height;
    int64_t x = corner == TEXT_TOP_RIGHT || corner == TEXT_BOTTOM_RIGHT ? right : margin;
    int64_t y = corner == TEXT_BOTTOM_LEFT || corner == TEXT_BOTTOM_RIGHT ? bottom : margin;
    return draw_block(frame, x, y, text);
}
