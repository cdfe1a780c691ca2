// The overlay's text: every glyph drawn as the font table says at every depth, the band's exact
// darkened values, the block's layout and size, clipping at any frame size, corners, and frames left
// alone when there is nothing to draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/font.h"
#include "render/overlay_text.h"
#include "render_test_util.h"

namespace {

// A background pixel of a depth, and what the band and a lit glyph pixel make of it (worked out by
// hand: each channel halved rounding down, or set to full; the unused bits kept).
struct depth_case {
    int bits;
    std::vector<uint8_t> background, dark, light;
};

const depth_case depth_cases[] = {
    {15, {0x1F, 0x7C}, {0x0F, 0x3C}, {0xFF, 0x7F}},  // red 31, blue 31 -> 15, 15
    {15, {0xE1, 0x03}, {0xE0, 0x01}, {0xFF, 0x7F}},  // green 31, blue 1 -> 15, 0
    {16, {0xFF, 0xFF}, {0xEF, 0xBD}, {0xFF, 0xFF}},  // all 31 and the top bit -> 15s, top bit kept
    {16, {0x21, 0x84}, {0x00, 0x80}, {0xFF, 0xFF}},  // all 1 and the top bit -> 0s
    {24, {0x01, 0x80, 0xFF}, {0x00, 0x40, 0x7F}, {0xFF, 0xFF, 0xFF}},
    {32, {0xFF, 0x03, 0x80, 0x00}, {0x7F, 0x01, 0x40, 0x00}, {0xFF, 0xFF, 0xFF, 0x00}},
    {32, {0x10, 0x21, 0x30, 0x5A}, {0x08, 0x10, 0x18, 0x5A}, {0xFF, 0xFF, 0xFF, 0x5A}},
};

const uint8_t guard_byte = 0xA5;

// A frame of width x height pixels filled with one background pixel; each row ends in 3 guard
// bytes, and 4 more follow the last row, so that a write outside the frame shows.
struct test_frame {
    std::vector<uint8_t> bytes;
    text_frame frame;

    test_frame(int width, int height, int bits, const std::vector<uint8_t>& background) {
        int pixel = (int)background.size();
        ptrdiff_t row_bytes = (ptrdiff_t)width * pixel + 3;
        bytes.assign((size_t)(row_bytes * height + 4), guard_byte);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                memcpy(&bytes[(size_t)(y * row_bytes + x * pixel)], background.data(), pixel);
        frame = text_frame{bytes.data(), width, height, row_bytes, bits};
    }

    std::vector<uint8_t> pixel(int x, int y) const {
        int size = frame.device_bits == 24 ? 3 : frame.device_bits == 32 ? 4 : 2;
        const uint8_t* p = &bytes[(size_t)(y * frame.row_bytes + x * size)];
        return std::vector<uint8_t>(p, p + size);
    }
};

// "" for equal buffers, else where they first differ (a whole frame is too long to print).
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
    return "";
}

bool glyph_bit(const uint8_t* glyph, int column, int row) { return (glyph[row] & (0x80u >> column)) != 0; }

// The cell at (left, top): its lit pixels as the glyph's bits, every other pixel dark.
void expect_cell(const test_frame& f, int left, int top, const uint8_t* glyph, const depth_case& c,
                 const std::string& what) {
    for (int y = 0; y < FONT_CELL_HEIGHT; y++) {
        for (int x = 0; x < FONT_CELL_WIDTH; x++) {
            ASSERT_EQ(f.pixel(left + x, top + y), glyph_bit(glyph, x, y) ? c.light : c.dark)
                << what << " at cell pixel (" << x << ", " << y << ")";
        }
    }
}

TEST(FontTable, PrintableGlyphsAreDistinctAndKeepTheirSpacing) {
    const uint8_t* replacement = font_glyph(0);
    std::vector<const uint8_t*> glyphs;
    for (int c = FONT_FIRST_CHAR; c <= FONT_LAST_CHAR; c++) glyphs.push_back(font_glyph((unsigned char)c));
    glyphs.push_back(replacement);
    for (size_t i = 0; i < glyphs.size(); i++) {
        int lit = 0;
        for (int row = 0; row < FONT_CELL_HEIGHT; row++) {
            // Row 0 and the last column are the gaps between lines and cells; no bit below the cell.
            EXPECT_EQ(glyphs[i][row] & (row == 0 ? 0xFF : 0xFF >> (FONT_CELL_WIDTH - 1)), 0) << "glyph " << i;
            lit += glyphs[i][row] != 0;
        }
        EXPECT_EQ(lit == 0, i == 0) << "glyph " << i << " (only the blank is empty)";
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(memcmp(glyphs[i], glyphs[j], FONT_CELL_HEIGHT), 0) << "glyphs " << j << " and " << i;
    }
    for (int c : {0, 1, 9, 31, 127, 128, 200, 255}) EXPECT_EQ(font_glyph((unsigned char)c), replacement) << c;
}

// Every byte that is a character, alone in a frame the size of its block, at every depth: the lit
// pixels are exactly the table's bits and the rest of the block is the darkened background.
TEST(OverlayText, EveryGlyphAtEveryDepthIsItsTableOnTheDarkenedBand) {
    for (const depth_case& c : depth_cases) {
        for (int code = 1; code < 256; code++) {
            if (code == '\n') continue;
            const char text[2] = {(char)code, 0};
            text_size size = measure_text(text);
            ASSERT_EQ(size.width, FONT_CELL_WIDTH + 2 * TEXT_PAD);
            ASSERT_EQ(size.height, FONT_CELL_HEIGHT + 2 * TEXT_PAD);
            test_frame f(size.width, size.height, c.bits, c.background);
            ASSERT_EQ(draw_text(&f.frame, 0, 0, text), 0);
            const uint8_t* glyph = font_glyph((unsigned char)code);
            for (int y = 0; y < size.height; y++) {
                for (int x = 0; x < size.width; x++) {
                    int gx = x - TEXT_PAD, gy = y - TEXT_PAD;
                    bool lit = gx >= 0 && gx < FONT_CELL_WIDTH && gy >= 0 && gy < FONT_CELL_HEIGHT &&
                               glyph_bit(glyph, gx, gy);
                    ASSERT_EQ(f.pixel(x, y), lit ? c.light : c.dark)
                        << "depth " << c.bits << ", code " << code << ", pixel (" << x << ", " << y << ")";
                }
            }
        }
    }
}

TEST(OverlayText, MeasuresLinesAndTheLongestLine) {
    struct {
        const char* text;
        int width, height;
    } cases[] = {
        {"", 0, 0},          {"A", 10, 14},          {"AB\nC", 16, 24},    {"a\n", 10, 14},
        {"\n", 4, 14},       {"A\n\nBCD", 22, 34},   {"\t\x7f\xff", 22, 14},
    };
    for (const auto& c : cases) {
        text_size size = measure_text(c.text);
        EXPECT_EQ(size.width, c.width) << c.text;
        EXPECT_EQ(size.height, c.height) << c.text;
    }
}

// Lines stack a cell apart, cells sit side by side, and the band is the whole block: a short line's
// missing cells are dark too, and nothing outside the block changes.
TEST(OverlayText, LaysOutCellsAndLinesInsideOneBand) {
    const depth_case& c = depth_cases[5];
    test_frame f(30, 40, c.bits, c.background);
    ASSERT_EQ(draw_text(&f.frame, 3, 4, "AB\nC"), 0);
    int x = 3 + TEXT_PAD, y = 4 + TEXT_PAD;
    expect_cell(f, x, y, font_glyph('A'), c, "A");
    expect_cell(f, x + FONT_CELL_WIDTH, y, font_glyph('B'), c, "B");
    expect_cell(f, x, y + FONT_CELL_HEIGHT, font_glyph('C'), c, "C");
    expect_cell(f, x + FONT_CELL_WIDTH, y + FONT_CELL_HEIGHT, font_glyph(' '), c, "the short line's end");
    for (int py = 0; py < 40; py++) {
        for (int px = 0; px < 30; px++) {
            bool inside = px >= 3 && px < 3 + 16 && py >= 4 && py < 4 + 24;
            if (!inside) {
                ASSERT_EQ(f.pixel(px, py), c.background) << "(" << px << ", " << py << ")";
            }
        }
    }
}

// A frame of any size shows exactly its window of the block drawn whole on a large canvas, and no
// byte outside its pixels changes.
TEST(OverlayText, ClipsToTheFrameAtEveryEdgeAndSize) {
    const char* text = "Hi\n~\x01";  // a 16 x 24 block
    const int margin = 40;
    struct {
        int width, height, left, top;
    } cases[] = {
        {40, 30, -5, -7},  {20, 20, 10, 3},   {20, 15, 1, 6},  {10, 8, -3, -4},  {1, 1, -2, -2},
        {3, 2, -10, -3},   {20, 20, 20, 0},   {20, 20, -16, 0}, {20, 20, 0, -24}, {20, 20, 4, 20},
        {15, 23, 0, 0},    {0, 0, 0, 0},      {5, 0, 0, 0},    {0, 5, 0, 0},
    };
    for (const depth_case& c : depth_cases) {
        for (const auto& k : cases) {
            test_frame canvas(k.width + 2 * margin, k.height + 2 * margin, c.bits, c.background);
            ASSERT_EQ(draw_text(&canvas.frame, k.left + margin, k.top + margin, text), 0);
            test_frame f(k.width, k.height, c.bits, c.background);
            test_frame untouched = f;
            ASSERT_EQ(draw_text(&f.frame, k.left, k.top, text), 0);
            for (int y = 0; y < k.height; y++) {
                for (int x = 0; x < k.width; x++) {
                    ASSERT_EQ(f.pixel(x, y), canvas.pixel(x + margin, y + margin))
                        << "depth " << c.bits << ", frame " << k.width << " x " << k.height << " at (" << k.left
                        << ", " << k.top << "), pixel (" << x << ", " << y << ")";
                    memcpy(&untouched.bytes[(size_t)(y * f.frame.row_bytes + x * c.background.size())],
                           &f.bytes[(size_t)(y * f.frame.row_bytes + x * c.background.size())], c.background.size());
                }
            }
            EXPECT_EQ(first_difference(f.bytes, untouched.bytes), "")
                << "bytes outside a " << k.width << " x " << k.height << " frame";
        }
    }
}

TEST(OverlayText, CornersPlaceTheBlockMarginPixelsFromTheirEdges) {
    const depth_case& c = depth_cases[4];
    const char* text = "AB\nC";  // 16 x 24
    struct {
        int width, height;
        text_corner corner;
        int left, top;
    } cases[] = {
        {50, 40, TEXT_TOP_LEFT, 3, 3},     {50, 40, TEXT_TOP_RIGHT, 31, 3},
        {50, 40, TEXT_BOTTOM_LEFT, 3, 13}, {50, 40, TEXT_BOTTOM_RIGHT, 31, 13},
        {10, 10, TEXT_BOTTOM_RIGHT, -9, -17},
    };
    for (const auto& k : cases) {
        test_frame placed(k.width, k.height, c.bits, c.background);
        test_frame expected(k.width, k.height, c.bits, c.background);
        ASSERT_EQ(draw_text_in_corner(&placed.frame, k.corner, 3, text), 0);
        ASSERT_EQ(draw_text(&expected.frame, k.left, k.top, text), 0);
        EXPECT_EQ(first_difference(placed.bytes, expected.bytes), "")
            << "corner " << k.corner << " of " << k.width << " x " << k.height;
    }
}

// With nothing to draw, or a depth with no pixel layout, every byte stays as it was.
TEST(OverlayText, LeavesTheFrameUntouchedWithoutText) {
    for (const depth_case& c : depth_cases) {
        test_frame f(12, 9, c.bits, c.background);
        std::vector<uint8_t> before = f.bytes;
        EXPECT_EQ(draw_text(&f.frame, 0, 0, ""), 0);
        EXPECT_EQ(draw_text_in_corner(&f.frame, TEXT_BOTTOM_RIGHT, 2, ""), 0);
        EXPECT_EQ(first_difference(f.bytes, before), "") << "depth " << c.bits;
    }
    for (int bits : {0, 8, 17, 33}) {
        test_frame f(12, 9, bits, {0x12, 0x34});
        std::vector<uint8_t> before = f.bytes;
        EXPECT_EQ(draw_text(&f.frame, 0, 0, "A"), -1) << bits;
        EXPECT_EQ(first_difference(f.bytes, before), "") << "depth " << bits;
    }
}

TEST(OverlayText, ViewerFrameIsTheRenderedFrameBuffer) {
    render_state saved;
    uint8_t buffer[7 * 5 * 3];
    viewer_state.frame_buffer = buffer;
    viewer_state.frame_width = 7;
    viewer_state.frame_height = 5;
    viewer_state.device_bits = 24;
    viewer_state.device_bytes = 3;
    text_frame frame = viewer_text_frame();
    EXPECT_EQ(frame.pixels, buffer);
    EXPECT_EQ(frame.width, 7);
    EXPECT_EQ(frame.height, 5);
    EXPECT_EQ(frame.row_bytes, 21);
    EXPECT_EQ(frame.device_bits, 24);
}

}  // namespace
