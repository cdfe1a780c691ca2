// Shared set-up of the window tests: a fresh viewer_state and headless backend per case, a window of
// a chosen depth and size, a span renderer that records the rows it is asked for and fills them with
// a known pattern, and a pump that runs the main loop until the queue has nothing more.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/headless.h"
#include "state/viewer_state.h"
#include "window/motion.h"
#include "window/overlay.h"
#include "window/window.h"

// Rows handed to the span renderer, in call order, as row numbers of frame_buffer.
inline std::vector<long> span_rows;
// Number of frames rendered; part of the pattern, so a re-render changes the frame's bytes.
inline int render_serial = 0;

// The pattern byte i of frame row y holds after the render numbered serial.
inline uint8_t pattern_byte(int serial, long y, size_t i) {
    return (uint8_t)(serial * 101 + y * 31 + (long)i * 7 + 1);
}

// Records which row it was given and writes frame_width device pixels of pattern there.
inline void recording_span(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t* out) {
    size_t row_bytes = (size_t)viewer_state.frame_width * (size_t)viewer_state.device_bytes;
    long y = row_bytes > 0 ? (long)((out - viewer_state.frame_buffer) / (long)row_bytes) : -1;
    if (y == 0) render_serial++;
    span_rows.push_back(y);
    for (size_t i = 0; i < row_bytes; i++) out[i] = pattern_byte(render_serial, y, i);
}

inline void reset_window_state() {
    free(viewer_state.frame_buffer);
    viewer_state = viewer_state_record{};
    overlay_reset();
    headless_reset();
    motion_start();  // forgets what an earlier case left moving
    span_rows.clear();
    render_serial = 0;
}

// Runs the main loop over everything queued so far; with no idle hook it then finds nothing to wait
// for and returns.
inline int pump() {
    return message_loop();
}

// One render: rows 0 to frame_height - 1, each once, in order.
inline std::vector<long> one_render(int height) {
    std::vector<long> rows;
    for (long y = 0; y < height; y++) rows.push_back(y);
    return rows;
}

struct window_test : ::testing::Test {
    void SetUp() override { reset_window_state(); }
    void TearDown() override { reset_window_state(); }

    // Creates the main window at depth bits with the given outer size, then lets the first paint
    // through, and leaves redraw at REDRAW_NONE with nothing recorded yet.
    void open_window(int bits, int outer_width, int outer_height) {
        headless_set_depth(bits);
        viewer_state.device_bits = bits;
        viewer_state.device_bytes = (bits + 7) / 8;
        viewer_state.span_renderer = recording_span;
        viewer_state.frame_width = outer_width;
        viewer_state.frame_height = outer_height;
        ASSERT_EQ(create_main_window(), 0);
        ASSERT_EQ(pump(), 0);
        ASSERT_EQ(viewer_state.redraw, REDRAW_NONE);
        span_rows.clear();
    }

    HWND window() const { return viewer_state.main_window; }
};
