// SetDIBitsToDevice: rows read at the bitmap's 4-byte stride, top-down and bottom-up, clipped to the
// client area, as the headless backend records them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/recorder.h"

namespace {

const uint8_t PADDING = 0xEE;

// A bitmap of exactly `rows` rows at its stride: pixel bytes from a per-row pattern, PADDING after
// each row. The vector holds nothing more, so a read past the last row is an address-sanitizer error.
struct test_dib {
    BITMAPINFO info;
    std::vector<uint8_t> bits;
    int row_bytes;
    int stride;
};

uint8_t pattern(int memory_row, int byte) {
    return static_cast<uint8_t>(memory_row * 37 + byte * 5 + 1);
}

test_dib make_dib(int width, int height, int bits_per_pixel, bool top_down) {
    test_dib dib = {};
    dib.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    dib.info.bmiHeader.biWidth = width;
    dib.info.bmiHeader.biHeight = top_down ? -height : height;
    dib.info.bmiHeader.biPlanes = 1;
    dib.info.bmiHeader.biBitCount = static_cast<WORD>(bits_per_pixel);
    dib.info.bmiHeader.biCompression = BI_RGB;
    dib.row_bytes = width * bits_per_pixel / 8;
    dib.stride = (dib.row_bytes + 3) & ~3;
    dib.bits.assign(static_cast<size_t>(dib.stride) * static_cast<size_t>(height), PADDING);
    for (int row = 0; row < height; ++row)
        for (int byte = 0; byte < dib.row_bytes; ++byte)
            dib.bits[static_cast<size_t>(row * dib.stride + byte)] = pattern(row, byte);
    return dib;
}

// What the window should show: `height` rows of `width` pixels from the top-left of the picture.
std::vector<uint8_t> expected_rows(const test_dib& dib, int width, int height, int bits_per_pixel, bool top_down) {
    const int picture_height = top_down ? -dib.info.bmiHeader.biHeight : dib.info.bmiHeader.biHeight;
    std::vector<uint8_t> rows;
    for (int row = 0; row < height; ++row) {
        const int memory_row = top_down ? row : picture_height - 1 - row;
        for (int byte = 0; byte < width * bits_per_pixel / 8; ++byte) rows.push_back(pattern(memory_row, byte));
    }
    return rows;
}

int present(HWND window, const test_dib& dib, int width, int height) {
    return SetDIBitsToDevice(GetDC(window), 0, 0, width, height, 0, 0, 0, height, dib.bits.data(), &dib.info,
                             DIB_RGB_COLORS);
}

using present_test = platform_test;

TEST_F(present_test, rows_are_read_at_the_stride_for_odd_widths) {
    const HWND window = create_window("test", 64, 64);
    for (int bits_per_pixel : {16, 24, 32}) {
        for (int width : {1, 3, 5, 7}) {
            for (bool top_down : {true, false}) {
                SCOPED_TRACE(testing::Message() << bits_per_pixel << " bits, width " << width
                                                << (top_down ? " top-down" : " bottom-up"));
                const int height = 3;
                const test_dib dib = make_dib(width, height, bits_per_pixel, top_down);
                const size_t before = headless_frames().size();
                EXPECT_EQ(present(window, dib, width, height), height);
                ASSERT_EQ(headless_frames().size(), before + 1);
                const headless_frame& frame = headless_frames().back();
                EXPECT_EQ(frame.window, window);
                EXPECT_EQ(frame.width, width);
                EXPECT_EQ(frame.height, height);
                EXPECT_EQ(frame.bits_per_pixel, bits_per_pixel);
                EXPECT_EQ(frame.pixels, expected_rows(dib, width, height, bits_per_pixel, top_down));
            }
        }
    }
}

TEST_F(present_test, copy_is_clipped_to_the_client_area) {
    const HWND window = create_window("test", 4, 3);
    for (bool top_down : {true, false}) {
        const test_dib dib = make_dib(6, 5, 24, top_down);
        EXPECT_EQ(present(window, dib, 6, 5), 5);
        const headless_frame& frame = headless_frames().back();
        EXPECT_EQ(frame.width, 4);
        EXPECT_EQ(frame.height, 3);
        // The top-left of the picture lands at the top-left of the client area.
        EXPECT_EQ(frame.pixels, expected_rows(dib, 4, 3, 24, top_down)) << top_down;
    }
    // A smaller client after a resize clips further; a minimised window shows nothing.
    headless_resize(window, 1, 1);
    const test_dib dib = make_dib(6, 5, 32, true);
    present(window, dib, 6, 5);
    EXPECT_EQ(headless_frames().back().pixels, expected_rows(dib, 1, 1, 32, true));
    headless_resize(window, 0, 0);
    present(window, dib, 6, 5);
    EXPECT_EQ(headless_frames().back().width, 0);
    EXPECT_TRUE(headless_frames().back().pixels.empty());
}

TEST_F(present_test, rectangle_and_scan_lines_outside_the_bitmap_are_not_read) {
    const HWND window = create_window("test", 16, 16);
    // Asking for more rows and columns than the bitmap has, with only part of the scan lines supplied.
    const test_dib dib = make_dib(3, 4, 16, true);
    EXPECT_EQ(SetDIBitsToDevice(GetDC(window), 0, 0, 10, 10, 0, 0, 0, 2, dib.bits.data(), &dib.info,
                                DIB_RGB_COLORS),
              2);
    const headless_frame& frame = headless_frames().back();
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.pixels, expected_rows(dib, 3, 2, 16, true));
}

TEST_F(present_test, destination_and_source_offsets_move_the_rectangle) {
    const HWND window = create_window("test", 16, 16);
    const test_dib dib = make_dib(5, 4, 32, true);
    // Source column 1, row 2 goes to client position (3, 4); two columns and two rows remain.
    SetDIBitsToDevice(GetDC(window), 3, 4, 2, 2, 1, 2, 0, 4, dib.bits.data(), &dib.info, DIB_RGB_COLORS);
    std::vector<uint8_t> expected;
    for (int row = 2; row < 4; ++row)
        for (int byte = 4; byte < 12; ++byte) expected.push_back(pattern(row, byte));
    const headless_frame& frame = headless_frames().back();
    EXPECT_EQ(frame.width, 2);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.pixels, expected);
}

TEST_F(present_test, unsupported_bitmaps_and_contexts_show_nothing) {
    const HWND window = create_window("test", 16, 16);
    const test_dib good = make_dib(2, 2, 32, true);
    struct bad_case {
        const char* what;
        void (*spoil)(BITMAPINFOHEADER*);
    };
    const bad_case cases[] = {
        {"8 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 8; }},
        {"bit fields", [](BITMAPINFOHEADER* h) { h->biCompression = 3; }},
        {"zero width", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }},
        {"negative width", [](BITMAPINFOHEADER* h) { h->biWidth = -2; }},
        {"zero height", [](BITMAPINFOHEADER* h) { h->biHeight = 0; }},
        {"short header", [](BITMAPINFOHEADER* h) { h->biSize = 12; }},
    };
    for (const bad_case& c : cases) {
        test_dib dib = good;
        c.spoil(&dib.info.bmiHeader);
        EXPECT_EQ(present(window, dib, 2, 2), 0) << c.what;
    }
    EXPECT_EQ(SetDIBitsToDevice(GetDC(window), 0, 0, 2, 2, 0, 0, 0, 2, good.bits.data(), &good.info, 1), 0);
    EXPECT_EQ(SetDIBitsToDevice(GetDC(window), 0, 0, 2, 2, 0, 0, 0, 2, nullptr, &good.info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(GetDC(nullptr), 0, 0, 2, 2, 0, 0, 0, 2, good.bits.data(), &good.info,
                                DIB_RGB_COLORS),
              0);
    EXPECT_TRUE(headless_frames().empty());
}

}  // namespace
