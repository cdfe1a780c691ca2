// The wheel and the middle button through real messages and the real nearest renderer: notches as
// Page Up presses, fractions, the wheel's bounds, Ctrl+wheel towards the cursor and the grab, each
// direction checked against the rays the renderer itself casts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/span.h"
#include "render/view.h"
#include "window/window_fixture.h"
#include "window/window_proc.h"

namespace {

// Six 32 x 32 faces of 4-byte pixels, every texel of every face a value of its own.
std::vector<uint8_t> face_pixels[6];

struct pointer_test : window_test {
    // A window of the real renderer on the faces, at a view of its own.
    void open_view(int width, int height, double yaw, double pitch, double roll, double scale) {
        open_window(32, width, height);
        for (int f = 0; f < 6; f++) {
            face_pixels[f].resize(32 * 32 * 4);
            for (size_t i = 0; i < face_pixels[f].size(); i++)
                face_pixels[f][i] = (uint8_t)(i * 7 + (i >> 7) * 13 + f * 41 + 3);
            viewer_state.faces[f] = image{32, 32, face_pixels[f].data()};
        }
        viewer_state.span_renderer = span_render_32;
        viewer_state.yaw = yaw;
        viewer_state.pitch = pitch;
        viewer_state.roll = roll;
        viewer_state.view_scale = scale;
    }
    void TearDown() override {
        for (image& face : viewer_state.faces) face = image{};
        window_test::TearDown();
    }
    std::vector<uint8_t> last_frame() const {
        return headless_frames().empty() ? std::vector<uint8_t>() : headless_frames().back().pixels;
    }
};

// The direction the renderer's ray of pixel (i, j) looks along: its 16.16 set-up, stepped as
// render_frame steps it, of length 1.
void renderer_ray(const view_rays& rays, int i, int j, double out[3]) {
    double n = 0;
    for (int c = 0; c < 3; c++) {
        const int32_t v = (int32_t)((uint32_t)rays.row_start[c] + (uint32_t)i * (uint32_t)rays.column_step[c] +
                                    (uint32_t)j * (uint32_t)rays.row_step[c]);
        out[c] = v / 65536.0;
        n += out[c] * out[c];
    }
    for (int c = 0; c < 3; c++) out[c] /= sqrt(n);
}

// The pixel whose renderer ray in the current view looks nearest to direction w, over the frame.
void nearest_pixel(const double w[3], int* x, int* y) {
    view_rays rays;
    frame_rays(viewer_state, &rays);
    double best = -2;
    for (int j = 0; j < viewer_state.frame_height; j++) {
        for (int i = 0; i < viewer_state.frame_width; i++) {
            double r[3];
            renderer_ray(rays, i, j, r);
            const double d = r[0] * w[0] + r[1] * w[1] + r[2] * w[2];
            if (d > best) best = d, *x = i, *y = j;
        }
    }
}

// Expects the direction w under client pixel (x, y), to within a pixel.
void expect_under(const double w[3], int x, int y) {
    int px = -1, py = -1;
    nearest_pixel(w, &px, &py);
    EXPECT_LE(std::abs(px - x), 1) << "nearest pixel " << px << ", " << py;
    EXPECT_LE(std::abs(py - y), 1) << "nearest pixel " << px << ", " << py;
}

// The renderer's direction of pixel (x, y) in the current view.
void direction_at(int x, int y, double w[3]) {
    view_rays rays;
    frame_rays(viewer_state, &rays);
    renderer_ray(rays, x, y, w);
}

TEST_F(pointer_test, notches_give_the_frames_of_as_many_page_key_presses) {
    for (int n : {1, 3, 10}) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(n * sign);
            struct outcome {
                double scale;
                std::vector<uint8_t> frame;
            } results[3];
            for (int way = 0; way < 3; way++) {
                reset_window_state();
                open_view(96, 72, 30.0, -20.0, 10.0, 1.0);
                if (way == 0) {
                    for (int i = 0; i < n; i++) headless_key(window(), sign > 0 ? VK_PRIOR : VK_NEXT, false, false, false);
                } else if (way == 1) {
                    for (int i = 0; i < n; i++) headless_wheel(window(), sign * WHEEL_DELTA, 40, 30, 0);
                } else {
                    headless_wheel(window(), sign * n * WHEEL_DELTA, 40, 30, 0);  // one message of n notches
                }
                EXPECT_EQ(pump(), 0);
                results[way] = {viewer_state.view_scale, last_frame()};
            }
            ASSERT_FALSE(results[0].frame.empty());
            EXPECT_NE(results[0].scale, 1.0);
            for (int way = 1; way < 3; way++) {
                EXPECT_EQ(results[way].scale, results[0].scale) << way;
                EXPECT_TRUE(results[way].frame == results[0].frame) << way;
            }
        }
    }
}

TEST_F(pointer_test, fractions_of_a_notch_compose) {
    struct fraction_case {
        std::vector<int> deltas;
        double expected;
    } cases[] = {
        {{40, 40, 40}, 1.0 / 1.1},
        {{-40, -40, -40}, 1.1},
        {{60, 60}, 1.0 / 1.1},
        {{30, 90}, 1.0 / 1.1},
        {{1, -1}, 1.0},
        {{60}, 1.0 / sqrt(1.1)},
        {{-240, 120}, 1.1},
    };
    for (const fraction_case& c : cases) {
        SCOPED_TRACE(c.deltas[0]);
        reset_window_state();
        open_view(64, 48, 0.0, 0.0, 0.0, 1.0);
        for (int delta : c.deltas) headless_wheel(window(), delta, 10, 10, 0);
        EXPECT_EQ(pump(), 0);
        EXPECT_NEAR(viewer_state.view_scale, c.expected, 1e-15);
        EXPECT_EQ(viewer_state.yaw, 0.0);
        EXPECT_EQ(viewer_state.pitch, 0.0);
    }
}

TEST_F(pointer_test, the_wheel_stops_at_its_bounds_and_the_page_keys_do_not) {
    struct bound_case {
        const char* name;
        double start;
        std::vector<int> deltas;
        double expected;
        bool renders;
    } cases[] = {
        {"in past 0.01 stops there", 0.0105, {120}, 0.01, true},
        {"thirty notches in stop at 0.01", 0.05, {3600}, 0.01, true},
        {"out past 100 stops there", 95.0, {-120}, 100.0, true},
        {"a fraction past 0.01", 0.01001, {60}, 0.01, true},
        {"a fraction past 100", 99.9, {-60}, 100.0, true},
        {"at 0.01 in does nothing", 0.01, {120, 40}, 0.01, false},
        {"at 100 out does nothing", 100.0, {-120, -1}, 100.0, false},
        {"beyond 100 further out does nothing", 200.0, {-120}, 200.0, false},
        {"beyond 100 in is a Page Up", 200.0, {120}, 200.0 / 1.1, true},
        {"below 0.01 out is a Page Down", 0.005, {-120}, 0.005 * 1.1, true},
        {"below 0.01 further in does nothing", 0.005, {120}, 0.005, false},
        {"at 0.01 out", 0.01, {-120}, 0.01 * 1.1, true},
        {"a zero turn", 1.0, {0}, 1.0, false},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_window_state();
        open_view(64, 48, 0.0, 0.0, 0.0, c.start);
        const size_t frames = headless_frames().size();
        for (int delta : c.deltas) headless_wheel(window(), delta, 10, 10, 0);
        EXPECT_EQ(pump(), 0);
        EXPECT_EQ(viewer_state.view_scale, c.expected);
        EXPECT_EQ(headless_frames().size(), frames + (c.renders ? 1 : 0));
    }
    // Page Up and Page Down go on past either bound.
    reset_window_state();
    open_view(64, 48, 0.0, 0.0, 0.0, 0.01);
    headless_key(window(), VK_PRIOR, false, false, false);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(viewer_state.view_scale, 0.01 / 1.1);
    viewer_state.view_scale = 100.0;
    headless_key(window(), VK_NEXT, false, false, false);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(viewer_state.view_scale, 100.0 * 1.1);
}

TEST_F(pointer_test, ctrl_wheel_keeps_the_direction_under_the_cursor) {
    struct toward_case {
        int x, y;
        double yaw, pitch, roll, scale;
        int delta;
    } cases[] = {
        {150, 30, 0, 0, 0, 1.0, 120},     {20, 130, 0, 0, 0, 1.0, -120},   {199, 0, 40, -30, 0, 1.0, 360},
        {60, 100, -75, 50, 30, 0.8, 120}, {180, 20, 10, 80, -45, 1.5, -240}, {5, 5, 200, -10, 90, 0.5, 60},
        {100, 75, 12, 34, 56, 1.0, 120},  {130, 40, 0, -89, 170, 2.0, -360}, {70, 110, 300, 120, -120, 0.3, 1200},
    };
    for (const toward_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " roll " << c.roll << " delta " << c.delta);
        reset_window_state();
        // A framed window away from the screen's corner: the cursor comes in screen coordinates.
        headless_set_decorations(10, 30);
        open_view(210, 180, c.yaw, c.pitch, c.roll, c.scale);
        ASSERT_TRUE(SetWindowPos(window(), nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
        ASSERT_EQ(viewer_state.frame_width, 200);
        ASSERT_EQ(viewer_state.frame_height, 150);
        double w[3];
        direction_at(c.x, c.y, w);
        headless_wheel(window(), c.delta, c.x, c.y, MK_CONTROL);
        EXPECT_EQ(pump(), 0);
        EXPECT_NE(viewer_state.view_scale, c.scale);
        EXPECT_EQ(viewer_state.roll, c.roll);
        expect_under(w, c.x, c.y);
    }
}

TEST_F(pointer_test, ctrl_wheel_zooms_about_the_centre_where_nothing_holds_the_point) {
    struct centre_case {
        const char* name;
        int x, y;
        double pitch, roll;
        int notches;
        WPARAM keys;
    } cases[] = {
        // Looking 45 degrees up and zoomed out ten notches, the corner's direction would need a
        // sideways component of the new corner ray and an upward one that together pass 1.
        {"no view at this roll", 199, 0, -45.0, 0.0, -10, MK_CONTROL},
        {"no view at a quarter roll", 199, 0, -45.0, 90.0, -10, MK_CONTROL},
        {"cursor outside the frame", 250, 40, 0.0, 0.0, 1, MK_CONTROL},
        {"without ctrl", 150, 30, 0.0, 0.0, 1, 0},
    };
    for (const centre_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_window_state();
        open_view(200, 150, 0.0, c.pitch, c.roll, 1.0);
        headless_wheel(window(), c.notches * WHEEL_DELTA, c.x, c.y, c.keys);
        EXPECT_EQ(pump(), 0);
        double scale = 1.0;
        for (int i = 0; i < (c.notches < 0 ? -c.notches : c.notches); i++) scale = c.notches > 0 ? scale / 1.1 : scale * 1.1;
        EXPECT_EQ(viewer_state.view_scale, scale);
        EXPECT_EQ(viewer_state.yaw, 0.0);
        EXPECT_EQ(viewer_state.pitch, c.pitch);
        EXPECT_EQ(viewer_state.roll, c.roll);
    }
}

TEST_F(pointer_test, middle_drag_keeps_the_pressed_point_under_the_cursor) {
    struct grab_case {
        double yaw, pitch, roll, scale;
        std::vector<POINT> path;  // press at the first point, moves through the rest, release at the last
    } cases[] = {
        {0, 0, 0, 1.0, {{100, 75}, {140, 60}, {180, 20}}},
        {30, -20, 10, 1.0, {{20, 30}, {60, 70}, {190, 140}}},
        {-100, 60, -35, 0.7, {{150, 120}, {100, 80}, {60, 50}}},
        {250, -70, 120, 1.8, {{10, 140}, {40, 100}, {90, 60}, {160, 40}}},
        {0, 89, 0, 1.0, {{100, 10}, {101, 60}, {100, 120}}},
        {45, 10, 0, 0.05, {{50, 50}, {120, 90}}},
    };
    for (const grab_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "roll " << c.roll << " scale " << c.scale);
        reset_window_state();
        open_view(200, 150, c.yaw, c.pitch, c.roll, c.scale);
        const POINT press = c.path.front();
        double w[3];
        direction_at(press.x, press.y, w);
        headless_mouse_keys(window(), WM_MBUTTONDOWN, press.x, press.y, MK_MBUTTON);
        EXPECT_EQ(pump(), 0);
        EXPECT_EQ(viewer_state.yaw, c.yaw);  // a press alone turns nothing
        for (size_t i = 1; i < c.path.size(); i++) {
            headless_mouse_keys(window(), WM_MOUSEMOVE, c.path[i].x, c.path[i].y, MK_MBUTTON);
            EXPECT_EQ(pump(), 0);
            EXPECT_EQ(viewer_state.roll, c.roll);
            EXPECT_EQ(viewer_state.view_scale, c.scale);
            expect_under(w, c.path[i].x, c.path[i].y);
        }
        const POINT release = c.path.back();
        headless_mouse_keys(window(), WM_MBUTTONUP, release.x, release.y, 0);
        EXPECT_EQ(pump(), 0);
        expect_under(w, release.x, release.y);

        // Released, the middle button's moves turn nothing until the next press.
        const double yaw = viewer_state.yaw, pitch = viewer_state.pitch;
        const size_t frames = headless_frames().size();
        headless_mouse_keys(window(), WM_MOUSEMOVE, 5, 5, MK_MBUTTON);
        headless_mouse_keys(window(), WM_MOUSEMOVE, 7, 9, 0);
        EXPECT_EQ(pump(), 0);
        EXPECT_EQ(viewer_state.yaw, yaw);
        EXPECT_EQ(viewer_state.pitch, pitch);
        EXPECT_EQ(headless_frames().size(), frames);
    }
}

TEST_F(pointer_test, a_grab_out_of_reach_leaves_the_view_and_the_left_rule_stays) {
    // Near the zenith, a point pressed there cannot come to the frame's side at no roll: the view
    // stays where it was.
    open_view(200, 150, 0.0, -89.0, 0.0, 1.0);
    headless_mouse_keys(window(), WM_MBUTTONDOWN, 100, 2, MK_MBUTTON);
    headless_mouse_keys(window(), WM_MOUSEMOVE, 199, 75, MK_MBUTTON);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(viewer_state.yaw, 0.0);
    EXPECT_EQ(viewer_state.pitch, -89.0);

    // Both buttons: the left rule turns by pixels, then the grab puts its point under the cursor.
    reset_window_state();
    open_view(200, 150, 0.0, 0.0, 0.0, 1.0);
    double w[3];
    direction_at(100, 75, w);
    headless_mouse_keys(window(), WM_LBUTTONDOWN, 100, 75, MK_LBUTTON | MK_MBUTTON);
    headless_mouse_keys(window(), WM_MBUTTONDOWN, 100, 75, MK_LBUTTON | MK_MBUTTON);
    headless_mouse_keys(window(), WM_MOUSEMOVE, 120, 80, MK_LBUTTON | MK_MBUTTON);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(viewer_state.mouse_x, 120);
    EXPECT_EQ(viewer_state.mouse_y, 80);
    expect_under(w, 120, 80);
}

}  // namespace
