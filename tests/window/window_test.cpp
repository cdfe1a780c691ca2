// The main window: creation at the requested outer size, the frame buffer and its header, the
// presentation of packed rows at any width, the main loop's redraw states, resizes and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "window/window_fixture.h"
#include "window/window_proc.h"

namespace {

// Drives the window code through the headless backend: a case opens a window at a chosen depth,
// queues input, paints or sizes, runs the loop with pump, then compares viewer_state, span_rows
// and the frames the backend was shown. All of it shares the global viewer_state, so cases that
// loop over depths or messages reset it before each open_window. open_window clears span_rows but
// not the backend's list of frames, so frame counts are taken relative to a size saved beforehand.
size_t frame_bytes() {
    return (size_t)viewer_state.frame_width * (size_t)viewer_state.device_bytes *
           (size_t)viewer_state.frame_height;
}

// Returns a copy because the next render overwrites the buffer and a resize may replace it.
// frame_buffer must not be null while the frame has a size. Rows are packed, so a match with a
// presented frame also proves that no row padding got into it.
std::vector<uint8_t> frame_copy() {
    return std::vector<uint8_t>(viewer_state.frame_buffer, viewer_state.frame_buffer + frame_bytes());
}

// Queues a message that the window procedure passes on and that changes nothing, so that the loop
// makes one more pass.
void nudge() {
    PostMessageA(viewer_state.main_window, WM_LBUTTONUP, 0, 0);
}

using main_window = window_test;

TEST_F(main_window, outer_size_is_requested_and_frame_is_the_client_area) {
    // Set up by hand, because open_window would pump and move redraw on from REDRAW_BLIT before it
    // could be checked. The decorations take 16 columns and 39 rows, so 800 by 600 outside leaves
    // 784 by 561 for the frame.
    headless_set_decorations(16, 39);
    headless_set_depth(32);
    viewer_state.device_bits = 32;
    viewer_state.device_bytes = 4;
    // Going in, these two hold the outer size to request; creation replaces them with the client
    // area.
    viewer_state.frame_width = 800;
    viewer_state.frame_height = 600;
    ASSERT_EQ(create_main_window(), 0);
    ASSERT_NE(viewer_state.main_window, nullptr);
    ASSERT_NE(viewer_state.accelerators, nullptr);
    int outer_width = 0, outer_height = 0;
    headless_outer_size(viewer_state.main_window, &outer_width, &outer_height);
    EXPECT_EQ(outer_width, 800);
    EXPECT_EQ(outer_height, 600);
    EXPECT_EQ(viewer_state.frame_width, 784);
    EXPECT_EQ(viewer_state.frame_height, 561);
    EXPECT_EQ(viewer_state.frame_header.biWidth, 784);
    // A negative height marks a top-down bitmap, which matches a buffer whose row 0 is the top
    // row.
    EXPECT_EQ(viewer_state.frame_header.biHeight, -561);
    ASSERT_NE(viewer_state.frame_buffer, nullptr);
    // The size message sent during creation found main_window empty and raised nothing.
    EXPECT_EQ(viewer_state.redraw, REDRAW_BLIT);
}

TEST_F(main_window, frame_header_describes_the_buffer_at_every_depth) {
    struct depth_case {
        int bits;
        WORD bit_count;
    } cases[] = {{15, 16}, {16, 16}, {24, 24}, {32, 32}};
    for (const depth_case& c : cases) {
        SCOPED_TRACE(c.bits);
        // A second creation fails while the window class exists, so each depth needs a full reset
        // before open_window.
        reset_window_state();
        open_window(c.bits, 37, 21);
        // Resizing from 37 by 21 checks that the header follows a size change and is not just
        // filled in at creation.
        headless_resize(window(), 45, 23);
        const BITMAPINFOHEADER& header = viewer_state.frame_header;
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, 45);
        EXPECT_EQ(header.biHeight, -23);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, c.bit_count);
        EXPECT_EQ(header.biCompression, (DWORD)BI_RGB);
        EXPECT_EQ(header.biSizeImage, 0u);
        EXPECT_EQ(header.biXPelsPerMeter, 1000);
        EXPECT_EQ(header.biYPelsPerMeter, 1000);
        EXPECT_EQ(header.biClrUsed, 0u);
        EXPECT_EQ(header.biClrImportant, 0u);
    }
}

TEST_F(main_window, second_creation_fails_once_the_class_exists) {
    open_window(32, 40, 30);
    EXPECT_NE(create_main_window(), 0);
}

// Every width at every depth, aligned or not, shows exactly the frame buffer's rows.
TEST_F(main_window, rows_of_any_width_are_presented_unsheared) {
    // Windows bitmaps pad each row to a multiple of 4 bytes, while the frame buffer is packed. At
    // 24 bits, widths 13 to 16 give rows of 39, 42, 45 and 48 bytes, which covers every remainder;
    // 32-bit rows are aligned at any width.
    struct width_case {
        int bits, width;
    } cases[] = {{24, 13}, {24, 14}, {24, 15}, {24, 16}, {24, 1}, {16, 7},
                 {16, 8},  {15, 9},  {15, 1},  {32, 5},  {32, 1}};
    for (const width_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        reset_window_state();
        open_window(c.bits, c.width, 5);
        ASSERT_EQ(viewer_state.frame_width, c.width);
        // Two different frames in turn: the second must not show what the first left behind.
        for (int serial : {7, 8}) {
            // The pattern runs on through the whole frame as if it were one row, so a row shifted
            // by even one byte no longer matches. From serial 7 to 8 every byte moves by 101; byte
            // 0, for instance, goes from 196 to 41.
            for (size_t i = 0; i < frame_bytes(); i++) {
                viewer_state.frame_buffer[i] = pattern_byte(serial, 0, i);
            }
            size_t shown = headless_frames().size();
            present_frame();
            ASSERT_EQ(headless_frames().size(), shown + 1);
            const headless_frame& frame = headless_frames().back();
            EXPECT_EQ(frame.window, window());
            EXPECT_EQ(frame.width, c.width);
            EXPECT_EQ(frame.height, 5);
            EXPECT_EQ(frame.bits_per_pixel, c.bits == 15 ? 16 : c.bits);
            EXPECT_EQ(frame.pixels, frame_copy());
        }
    }
}

TEST_F(main_window, resizing_between_aligned_and_unaligned_widths_keeps_presenting_the_frame) {
    open_window(24, 16, 4);
    // Row lengths go from the opening 48 bytes to 39, 39, 60, 3, 21 and 24, in and out of
    // alignment. 13 comes twice, 13 by 5 both times, so a size message that changes nothing must
    // still ask for a full render.
    const int widths[] = {13, 13, 20, 1, 7, 8};
    for (int width : widths) {
        SCOPED_TRACE(width);
        headless_resize(window(), width, 4 + width % 3);
        EXPECT_EQ(viewer_state.redraw, REDRAW_FULL);
        // The resize has already set redraw, but the loop needs a message to make the pass that
        // acts on it.
        nudge();
        ASSERT_EQ(pump(), 0);
        ASSERT_FALSE(headless_frames().empty());
        EXPECT_EQ(headless_frames().back().width, width);
        EXPECT_EQ(headless_frames().back().pixels, frame_copy());
    }
}

TEST_F(main_window, paint_asks_only_for_a_presentation) {
    open_window(32, 20, 10);
    struct paint_case {
        int before, after;
    } cases[] = {{REDRAW_NONE, REDRAW_BLIT}, {REDRAW_BLIT, REDRAW_BLIT}, {REDRAW_FULL, REDRAW_FULL}};
    // A paint may raise the state but never lower it: if REDRAW_FULL dropped to REDRAW_BLIT, the
    // pending render would be lost and an outdated frame shown.
    for (const paint_case& c : cases) {
        SCOPED_TRACE(c.before);
        viewer_state.redraw = c.before;
        EXPECT_EQ(main_window_proc(window(), WM_PAINT, 0, 0), 0);
        EXPECT_EQ(viewer_state.redraw, c.after);
    }
}

TEST_F(main_window, expose_presents_the_existing_frame_without_rendering) {
    open_window(32, 20, 10);
    // Creation asks only for a presentation, so a render is forced here to give the buffer a known
    // pattern for the expose to show.
    viewer_state.redraw = REDRAW_FULL;
    nudge();
    ASSERT_EQ(pump(), 0);
    std::vector<uint8_t> rendered = frame_copy();
    span_rows.clear();
    size_t shown = headless_frames().size();

    headless_invalidate(window());
    ASSERT_EQ(pump(), 0);  // returns only once the paint request was validated
    EXPECT_TRUE(span_rows.empty());
    ASSERT_EQ(headless_frames().size(), shown + 1);
    EXPECT_EQ(headless_frames().back().pixels, rendered);
    EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);

    // An expose while a full render is pending does not lower it to a presentation.
    headless_key(window(), VK_LEFT, false, false, false);
    headless_invalidate(window());
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(span_rows, one_render(10));
    EXPECT_EQ(headless_frames().size(), shown + 2);
    // The second render has a new render_serial, which shifts every byte, so showing the old frame
    // again would be caught.
    EXPECT_NE(headless_frames().back().pixels, rendered);
    EXPECT_EQ(headless_frames().back().pixels, frame_copy());
}

TEST_F(main_window, burst_of_queued_input_costs_one_render) {
    open_window(16, 30, 12);
    size_t shown = headless_frames().size();
    for (int i = 0; i < 7; i++) headless_key(window(), VK_RIGHT, false, false, false);
    headless_key(window(), VK_DOWN, false, false, false);
    headless_mouse(window(), WM_LBUTTONDOWN, 10, 10, true);
    headless_mouse(window(), WM_MOUSEMOVE, 13, 10, true);
    headless_mouse(window(), WM_MOUSEMOVE, 15, 8, true);
    headless_invalidate(window());
    ASSERT_EQ(pump(), 0);
    // Seven right keys at 10 degrees give 70 and the drag from x 10 to 15 adds 5. The down key
    // gives a pitch of 10 and the drag from y 10 to 8 takes off 2. The loop applies all of this
    // before its single render.
    EXPECT_EQ(viewer_state.yaw, 75.0);
    EXPECT_EQ(viewer_state.pitch, 8.0);
    EXPECT_EQ(span_rows, one_render(12));
    EXPECT_EQ(headless_frames().size(), shown + 1);
    EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);
}

TEST_F(main_window, minimised_frame_is_empty_and_restore_renders_at_the_new_size) {
    open_window(24, 50, 40);
    size_t shown = headless_frames().size();
    headless_resize(window(), 0, 0);
    EXPECT_EQ(viewer_state.frame_width, 0);
    EXPECT_EQ(viewer_state.frame_height, 0);
    EXPECT_EQ(viewer_state.redraw, REDRAW_FULL);
    // An empty frame still has a buffer; a null one stands for a failed allocation, as in the next
    // case.
    ASSERT_NE(viewer_state.frame_buffer, nullptr);
    EXPECT_EQ(viewer_state.frame_header.biWidth, 0);
    EXPECT_EQ(viewer_state.frame_header.biHeight, 0);
    headless_key(window(), VK_LEFT, false, false, false);
    headless_invalidate(window());
    ASSERT_EQ(pump(), 0);
    // recording_span would log -1 for an empty row, so an empty list proves it was not called at
    // all.
    EXPECT_TRUE(span_rows.empty());
    EXPECT_EQ(headless_frames().size(), shown);
    EXPECT_EQ(viewer_state.yaw, -10.0);  // input still applies while minimised

    headless_resize(window(), 31, 17);
    EXPECT_EQ(viewer_state.redraw, REDRAW_FULL);
    nudge();
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(span_rows, one_render(17));
    ASSERT_EQ(headless_frames().size(), shown + 1);
    EXPECT_EQ(headless_frames().back().width, 31);
    EXPECT_EQ(headless_frames().back().height, 17);
    EXPECT_EQ(headless_frames().back().pixels, frame_copy());
}

TEST_F(main_window, without_a_frame_buffer_nothing_is_drawn_and_paint_is_only_validated) {
    open_window(32, 20, 10);
    // As after an allocation that failed on a resize.
    free(viewer_state.frame_buffer);
    // The pointer has to be cleared as well, since reset_window_state frees it again in TearDown.
    viewer_state.frame_buffer = nullptr;
    size_t shown = headless_frames().size();

    headless_invalidate(window());
    ASSERT_EQ(pump(), 0);  // the paint request does not come back
    // The request is dropped even though nothing could be shown, so it does not stay pending.
    EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);

    headless_key(window(), VK_RIGHT, false, false, false);
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(viewer_state.yaw, 10.0);
    EXPECT_TRUE(span_rows.empty());
    EXPECT_EQ(headless_frames().size(), shown);

    // The next size change brings the frame back.
    headless_resize(window(), 22, 11);
    ASSERT_NE(viewer_state.frame_buffer, nullptr);
    nudge();
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(span_rows, one_render(11));
    EXPECT_EQ(headless_frames().size(), shown + 1);
}

TEST_F(main_window, size_messages_before_the_window_is_stored_are_ignored) {
    viewer_state.device_bits = 32;
    viewer_state.device_bytes = 4;
    viewer_state.redraw = REDRAW_NONE;
    // WM_SIZE carries the width in the low word and the height in the high word. CreateWindow
    // sends it before returning the handle, while main_window is still null. The width of 640
    // checked below is that of a fresh viewer_state, so 64 was not taken over.
    EXPECT_EQ(main_window_proc(nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(64, 48)), 0);
    EXPECT_EQ(viewer_state.frame_buffer, nullptr);
    EXPECT_EQ(viewer_state.frame_width, 640);
    EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);
}

// Closing and destroying end the loop through the quit message, before it ever waits idle again.
TEST_F(main_window, close_and_destroy_end_the_loop_with_zero) {
    const UINT messages[] = {WM_CLOSE, WM_DESTROY};
    for (UINT message : messages) {
        SCOPED_TRACE(message);
        reset_window_state();
        open_window(32, 20, 10);
        bool waited_idle = false;
        // If the loop did wait, this key would turn yaw back from 10 to 0, so both the flag and
        // the angle would show it.
        headless_set_idle([&] {
            waited_idle = true;
            headless_key(window(), VK_LEFT, false, false, false);
        });
        // Queued ahead of the closing message, so it must still be applied.
        headless_key(window(), VK_RIGHT, false, false, false);
        PostMessageA(window(), message, 0, 0);
        EXPECT_EQ(message_loop(), 0);
        EXPECT_FALSE(waited_idle);
        EXPECT_EQ(viewer_state.yaw, 10.0);
        // The hook refers to the local waited_idle and must be removed before that goes out of
        // scope.
        headless_set_idle(nullptr);
    }
}

TEST_F(main_window, loop_returns_the_quit_code) {
    open_window(32, 20, 10);
    // A code other than 0 tells a real quit from a loop that merely ran out of messages, which
    // also returns 0.
    PostQuitMessage(7);
    EXPECT_EQ(message_loop(), 7);
}

}  // namespace
