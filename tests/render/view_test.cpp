// Tests of the view matrix and the ray set-up: the 16.16 vectors of known views as the span renderer
// receives them, the rounding into 16.16, and frames at extreme zoom and aspect.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/render_test_util.h"
#include "render/view.h"

namespace {

// Holds 32-bit ray components in 64 bits, so that the differences and the products with a frame
// size taken in these tests do not wrap and hide an overflow.
struct vec3 {
    int64_t x, y, z;
    bool operator==(const vec3&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a vec3 in failure
// messages, so it has to stay in the namespace of vec3.
void PrintTo(const vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

// The frame vectors as render_frame handed them over, read back from the recorded calls.
struct captured_frame {
    vec3 column_step;
    // Not passed to the renderer directly: it is the difference between the starts of the first
    // two rows.
    vec3 row_step;
    vec3 row_start;  // of the top row
    vec3 forward;    // row_start + (W x column_step + H x row_step) / 2, halved toward zero
};

vec3 start_of(const span_call& call) {
    return vec3{call.x, call.y, call.z};
}

// Renders the current view with the recording renderer into a buffer of its own, checks the calling
// contract (one call per row, top first, rows frame_width x device_bytes apart, one column_step, one
// row_step) and returns the vectors.
captured_frame capture_frame() {
    const int width = viewer_state.frame_width, height = viewer_state.frame_height;
    std::vector<uint8_t> frame((size_t)width * height * 4);
    viewer_state.frame_buffer = frame.data();
    viewer_state.device_bytes = 4;
    viewer_state.span_renderer = record_span;
    // The list keeps the calls of earlier frames, and some tests capture several frames in a row;
    // without clearing, the count below would be too high.
    recorded_calls().clear();
    render_frame();
    // frame is destroyed on return, so viewer_state must not keep a pointer into it.
    viewer_state.frame_buffer = nullptr;

    const std::vector<span_call>& calls = recorded_calls();
    captured_frame f{};
    EXPECT_EQ(calls.size(), (size_t)height);
    // The row step needs two rows. With a single row all vectors come back zero without a failure,
    // so callers need a height of at least 2 to learn anything.
    if (calls.size() < 2 || calls.size() != (size_t)height) return f;
    f.column_step = vec3{calls[0].dx, calls[0].dy, calls[0].dz};
    f.row_start = start_of(calls[0]);
    vec3 second = start_of(calls[1]);
    f.row_step = vec3{second.x - f.row_start.x, second.y - f.row_start.y, second.z - f.row_start.z};
    for (int j = 0; j < height; j++) {
        const span_call& call = calls[j];
        EXPECT_EQ(call.out, frame.data() + (size_t)j * width * 4) << "row " << j;
        EXPECT_EQ((vec3{call.dx, call.dy, call.dz}), f.column_step) << "row " << j;
        // Each start is compared with the first one plus j whole steps in 64 bits, so neither
        // drift from row to row nor a wrapped sum goes unnoticed.
        vec3 expected{f.row_start.x + j * f.row_step.x, f.row_start.y + j * f.row_step.y,
                      f.row_start.z + j * f.row_step.z};
        EXPECT_EQ(start_of(call), expected) << "row " << j;
    }
    // Adds back the half frame by which the first ray lies off the centre. In the start view 640 *
    // 205 / 2 = 65600 and 480 * 205 / 2 = 49200, which turns (-65600, -49200, 65536) into (0, 0,
    // 65536). The products are summed before the halving, and the integer division cuts toward
    // zero; rounding any other way would be off by one for odd sums.
    f.forward = vec3{f.row_start.x + (width * f.column_step.x + height * f.row_step.x) / 2,
                     f.row_start.y + (width * f.column_step.y + height * f.row_step.y) / 2,
                     f.row_start.z + (width * f.column_step.z + height * f.row_step.z) / 2};
    return f;
}

// Sets the view and the frame size alone; the buffer, device_bytes and the span renderer are up to
// the caller. The angles are in degrees.
void set_view(double yaw, double pitch, double roll, double view_scale, double aspect, int width,
              int height) {
    viewer_state.yaw = yaw;
    viewer_state.pitch = pitch;
    viewer_state.roll = roll;
    viewer_state.view_scale = view_scale;
    viewer_state.aspect = aspect;
    viewer_state.frame_width = width;
    viewer_state.frame_height = height;
}

struct view_case {
    const char* name;
    double yaw, pitch, roll, view_scale, aspect;
    int width, height;
    vec3 column_step, row_step, forward, row_start;
};

// A column step is view_scale * 2 / width in 16.16: 2 / 640 * 65536 = 204.8, rounded to 205, and
// at half scale 102.4, rounded to 102. The row step has the aspect as a further factor but still
// divides by the width: 1.25 * 2 / 320 * 65536 = 512. In the odd frame 641 * 205 = 131405 halves
// to 65702, not 65703.
const view_case VIEW_CASES[] = {
    {"start view", 0, 0, 0, 1, 1, 640, 480, {205, 0, 0}, {0, 205, 0}, {0, 0, 65536}, {-65600, -49200, 65536}},
    {"yaw 90", 90, 0, 0, 1, 1, 640, 480, {0, 0, -205}, {0, 205, 0}, {65536, 0, 0}, {65536, -49200, 65600}},
    {"pitch 90", 0, 90, 0, 1, 1, 640, 480, {205, 0, 0}, {0, 0, -205}, {0, 65536, 0}, {-65600, 65536, 49200}},
    {"roll 90", 0, 0, 90, 1, 1, 640, 480, {0, -205, 0}, {205, 0, 0}, {0, 0, 65536}, {-49200, 65600, 65536}},
    {"yaw 30 pitch 20 roll 10", 30, 20, 10, 1, 1, 640, 480, {175, -31, -102}, {-1, 196, -61},
     {34216, 16727, 53333}, {-21544, -20393, 100613}},
    {"zoomed in", 0, 0, 0, 0.5, 1, 640, 480, {102, 0, 0}, {0, 102, 0}, {0, 0, 65536}, {-32640, -24480, 65536}},
    {"aspect 1.25", 0, 0, 0, 1, 1.25, 320, 240, {410, 0, 0}, {0, 512, 0}, {0, 0, 65536}, {-65600, -61440, 65536}},
    {"odd frame, halvings toward zero", 180, 0, 0, 1.003, 1, 641, 481, {-205, 0, 0}, {0, 205, 0}, {0, 0, -65536},
     {65702, -49302, -65536}},
};

TEST(render_frame, known_views_give_their_16_16_vectors) {
    for (const view_case& c : VIEW_CASES) {
        SCOPED_TRACE(c.name);
        render_state state;
        set_view(c.yaw, c.pitch, c.roll, c.view_scale, c.aspect, c.width, c.height);
        captured_frame f = capture_frame();
        EXPECT_EQ(f.column_step, c.column_step);
        EXPECT_EQ(f.row_step, c.row_step);
        EXPECT_EQ(f.row_start, c.row_start);
        EXPECT_EQ(f.forward, c.forward);
    }
}

// The slots a frame samples are exactly the faces its pixels come from, so that with those faces alone
// every view renders the frame it renders with all six; a view well inside a face needs that one.
TEST(frame_slots, are_the_faces_the_frame_shows) {
    struct slots_case {
        const char* name;
        double yaw, pitch, roll, view_scale, aspect;
        int width, height;
    } const cases[] = {
        {"inside one face", 10, -5, 0, 0.5, 1, 64, 48}, {"start view", 0, 0, 0, 1, 1, 640, 480},
        {"an edge", 45, 0, 0, 1, 1, 320, 240},          {"a corner", 45, 35, 0, 1, 1, 320, 240},
        {"turned and rolled", 30, 20, 10, 1, 1, 200, 150}, {"the pole, wide", 0, 90, 0, 2, 1, 160, 120},
        {"very wide, odd size", 123, -60, 45, 4, 1.25, 97, 61},
    };
    // The same bit count has to be used for encoding the faces and for decoding the pixels.
    const int size = 32, bits = 6;
    for (const slots_case& c : cases) {
        SCOPED_TRACE(c.name);
        render_state state;
        state.encoded_faces(size, 4, bits);
        viewer_state.device_bytes = 4;
        viewer_state.span_renderer = span_render_32;
        set_view(c.yaw, c.pitch, c.roll, c.view_scale, c.aspect, c.width, c.height);
        // all receives the frame drawn with six faces, some the one drawn with just the faces that
        // frame_slots names.
        std::vector<uint8_t> all((size_t)c.width * c.height * 4), some(all.size());
        viewer_state.frame_buffer = all.data();
        render_frame();
        unsigned shown = 0;
        for (size_t i = 0; i < all.size(); i += 4) {
            const texel_id id = decode_texel(read_pixel(&all[i], 4), bits);
            // Black decodes to slot -1, and shifting by a negative count is undefined.
            if (id.slot >= 0) shown |= 1u << id.slot;
        }
        // frame_slots takes no arguments, so it has to be asked while viewer_state still holds the
        // view just rendered, and before faces are emptied below.
        const unsigned slots = frame_slots();
        // Equality checks both directions: a missing bit would mean a face the frame needs, an
        // extra one a face it does not show.
        EXPECT_EQ(slots, shown);
        // The scale 0.5 occurs in the first case alone, the view inside one face.
        if (c.view_scale == 0.5) {
            EXPECT_EQ(std::popcount(slots), 1);
        }
        // Faces outside the set become empty images, which sample as black. If the frame did need
        // one of them, the second rendering would differ from the first.
        for (int slot = 0; slot < 6; slot++)
            if (!(slots >> slot & 1)) viewer_state.faces[slot] = image{0, 0, nullptr};
        viewer_state.frame_buffer = some.data();
        render_frame();
        EXPECT_EQ(some, all);
        viewer_state.frame_buffer = nullptr;
    }
}

TEST(render_frame, draws_nothing_without_a_frame_or_renderer) {
    // Each case spoils the width, the height, the buffer or the renderer; {0, 0} spoils both sizes
    // at once.
    struct {
        int width, height;
        bool buffer, renderer;
    } cases[] = {
        {0, 480, true, true}, {640, 0, true, true}, {0, 0, true, true}, {-1, 480, true, true},
        {640, -3, true, true}, {640, 480, false, true}, {640, 480, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " buffer " << c.buffer
                                        << " renderer " << c.renderer);
        render_state state;
        // The buffer has the full 640 x 480 size whatever the case says, and its nonzero fill
        // would reveal even a frame that was merely cleared to black.
        std::vector<uint8_t> frame(640 * 480 * 4, 0x5a);
        set_view(0, 0, 0, 1, 1, c.width, c.height);
        viewer_state.device_bytes = 4;
        viewer_state.frame_buffer = c.buffer ? frame.data() : nullptr;
        // With a null renderer no call can be recorded anyway; what this case shows is that
        // render_frame returns without calling through the pointer.
        viewer_state.span_renderer = c.renderer ? record_span : nullptr;
        recorded_calls().clear();
        render_frame();
        EXPECT_TRUE(recorded_calls().empty());
        EXPECT_EQ(frame, std::vector<uint8_t>(640 * 480 * 4, 0x5a));
    }
}

TEST(to_fixed, rounds_half_away_from_zero_and_saturates) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values written as n / 65536 are n units of the last 16.16 place, so 204.5 and -204.5 are
    // exact halves and go to 205 and -205. The limits are not symmetric: -32768.0 is exactly
    // INT32_MIN, while 32768.0 would be 2^31, one more than INT32_MAX, and saturates. NaN gives 0.
    struct {
        double value;
        int32_t expected;
    } cases[] = {
        {204.8 / 65536, 205},   {-204.5 / 65536, -205}, {0.4999 / 65536, 0},        {-0.4999 / 65536, 0},
        {204.5 / 65536, 205},   {-204.4 / 65536, -204}, {1.0, 65536},               {-1.0, -65536},
        {0.0, 0},               {-0.0, 0},              {32767.0, 2147418112},      {-32768.0, INT32_MIN},
        {32768.0, INT32_MAX},   {1e300, INT32_MAX},     {-1e300, INT32_MIN},        {inf, INT32_MAX},
        {-inf, INT32_MIN},      {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(to_fixed(c.value), c.expected) << "value " << c.value;
}

TEST(axis_rotation, multiplies_by_the_rotation_on_the_right) {
    // Starting from a matrix with distinct rows shows both the rotation's layout and its side.
    const double start[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double c = cos(30 * 3.141592653589793 / 180), s = sin(30 * 3.141592653589793 / 180);
    // Stored by rows, element (row, col) at 3 * row + col, for the axes 0, 1 and 2.
    const double rotations[3][9] = {
        {1, 0, 0, 0, c, -s, 0, s, c},
        {c, 0, -s, 0, 1, 0, s, 0, c},
        {c, -s, 0, s, c, 0, 0, 0, 1},
    };
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(testing::Message() << "axis " << axis);
        double m[9];
        // axis_rotation changes the matrix in place, so each axis begins with a new copy.
        memcpy(m, start, sizeof m);
        axis_rotation(m, 30, axis);
        const double* r = rotations[axis];
        for (int row = 0; row < 3; row++) {
            for (int col = 0; col < 3; col++) {
                // Element (row, col) of start times rotation. For axis 0, element (0, 1) is 1 * 0
                // + 2 * c + 3 * s, about 3.23; with the rotation on the left it would stay 2.
                double expected = start[3 * row] * r[col] + start[3 * row + 1] * r[3 + col] +
                                  start[3 * row + 2] * r[6 + col];
                // Allows a difference of 4 units in the last place, since the sines and sums may
                // be rounded differently here and in axis_rotation.
                EXPECT_DOUBLE_EQ(m[3 * row + col], expected) << "element " << row << ", " << col;
            }
        }
    }
}

TEST(axis_rotation, other_axes_leave_the_matrix_as_it_was) {
    // The values just outside 0 to 2 and one far below. An angle of 37 degrees would visibly
    // change the matrix if any of them were taken for an axis.
    for (int axis : {-1, 3, 4, 100, INT32_MIN}) {
        double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5};
        axis_rotation(m, 37, axis);
        const double expected[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5};
        for (int i = 0; i < 9; i++) EXPECT_EQ(m[i], expected[i]) << "axis " << axis << ", element " << i;
    }
}

// The largest |frame_width x column_step.c + frame_height x row_step.c| over the components.
int64_t largest_across(const captured_frame& f, int width, int height) {
    // The two products are added with their signs, so they may cancel; this is the full distance
    // from the first corner of the frame to the opposite one.
    int64_t sums[3] = {width * f.column_step.x + height * f.row_step.x, width * f.column_step.y + height * f.row_step.y,
                       width * f.column_step.z + height * f.row_step.z};
    int64_t largest = 0;
    for (int64_t sum : sums) largest = std::max(largest, std::abs(sum));
    return largest;
}

TEST(render_frame, scale_within_range_is_used_as_given) {
    // At the start view the matrix is exactly the identity, so the steps are the plain conversions.
    for (double view_scale : {1e-9, 0.001, 1.0, 100.0, 9000.0, -9000.0}) {
        SCOPED_TRACE(testing::Message() << "view_scale " << view_scale);
        render_state state;
        set_view(0, 0, 0, view_scale, 1, 640, 480);
        captured_frame f = capture_frame();
        // At scale 9000 the step is 1843200, and 640 of them make 1179648000, still below
        // INT32_MAX. At 1e-9 the step rounds to 0, and all pixels share one ray.
        EXPECT_EQ(f.column_step.x, to_fixed(view_scale * (2.0 / 640)));
        EXPECT_EQ(f.row_step.y, to_fixed(view_scale * 1.0 * 480 / 640 * (2.0 / 480)));
    }
}

TEST(render_frame, scale_beyond_range_renders_at_the_largest_safe_scale) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double aspect : {1.0, -1.0, 1e6}) {
        SCOPED_TRACE(testing::Message() << "aspect " << aspect);
        render_state state;
        // 0.75 is 480 / 640. The division keeps the width and height extents together at 9000
        // units for each aspect; a fixed scale would leave the range at aspect 1e6.
        set_view(0, 0, 0, 9000 / (1 + std::fabs(aspect) * 0.75), aspect, 640, 480);
        captured_frame in_range = capture_frame();
        set_view(0, 0, 0, 1e5, aspect, 640, 480);
        captured_frame beyond = capture_frame();
        EXPECT_LE(largest_across(beyond, 640, 480), INT32_MAX);
        // Larger than any scale within range, and the same for every larger scale.
        EXPECT_GT(beyond.column_step.x, in_range.column_step.x);
        // Magnitudes are compared because the aspect -1 makes the row step negative.
        EXPECT_GT(std::abs(beyond.row_step.y), std::abs(in_range.row_step.y));
        for (double view_scale : {1e9, inf}) {
            // Nothing else changes, so angles, aspect and frame size carry over from set_view
            // above.
            viewer_state.view_scale = view_scale;
            captured_frame same = capture_frame();
            EXPECT_EQ(same.column_step, beyond.column_step);
            EXPECT_EQ(same.row_step, beyond.row_step);
            EXPECT_EQ(viewer_state.view_scale, view_scale);  // left as it was
        }
        // A negative scale keeps its mirror image.
        viewer_state.view_scale = -1e9;
        captured_frame mirrored = capture_frame();
        EXPECT_EQ(mirrored.column_step.x, -beyond.column_step.x);
        EXPECT_EQ(mirrored.row_step.y, -beyond.row_step.y);
    }
}

// Forwards to the real span renderer and records the call.
span_routine forward_to = nullptr;
// The renderer is a plain function pointer and cannot carry the target with it, hence the variable
// forward_to, which must be set before a frame is rendered with this function.
void record_and_render(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    record_span(x, dx, y, dy, z, dz, out);
    forward_to(x, dx, y, dy, z, dz, out);
}

TEST(render_frame, extreme_zoom_and_aspect_stay_in_range) {
    const double inf = std::numeric_limits<double>::infinity();
    // The width spans about view_scale * 2 * 65536, so 16384 gives 2^31, just past INT32_MAX,
    // while 16000 gives 2097152000 and fits. Larger scales have to be reduced by the set-up.
    const double scales[] = {1e-9, 1e-3, 1, 1e3, 16000, 16384, 1e5, 1e9, -1e9, inf};
    // An aspect of 0 makes the row step zero, so that all rows repeat the first.
    const double aspects[] = {-1e6, -1, 0, 1e-6, 1, 1e3, 1e6};
    struct {
        double yaw, pitch, roll;
    } views[] = {{0, 0, 0}, {45, 0, 45}, {30, 20, 10}, {-135, 60, -30}};
    struct {
        int width, height;
    } frames[] = {{23, 17}, {1, 40}, {40, 1}};
    for (int pixel_size : {2, 4}) {
        render_state state;
        // Widths run from 3 to 8 and heights are 6, 6, 5, 5, 4, 4. No face is empty, so a black
        // pixel cannot be blamed on a face without texels.
        for (int slot = 0; slot < 6; slot++) state.encoded_face(slot, 3 + slot, 6 - slot / 2, pixel_size, 6);
        forward_to = span_for_size(pixel_size);
        for (const auto& frame_size : frames) {
            const int width = frame_size.width, height = frame_size.height;
            std::vector<uint8_t> frame((size_t)width * height * pixel_size);
            for (double view_scale : scales) {
                for (double aspect : aspects) {
                    for (const auto& view : views) {
                        SCOPED_TRACE(testing::Message() << "scale " << view_scale << " aspect " << aspect << " view "
                                                        << view.yaw << "/" << view.pitch << "/" << view.roll
                                                        << " frame " << width << "x" << height);
                        set_view(view.yaw, view.pitch, view.roll, view_scale, aspect, width, height);
                        viewer_state.frame_buffer = frame.data();
                        viewer_state.device_bytes = pixel_size;
                        viewer_state.span_renderer = record_and_render;
                        recorded_calls().clear();
                        // The buffer is shared by all views of this frame size. Zeroing it makes a
                        // pixel that was not written fail the check for black below, instead of
                        // passing with an older value.
                        std::fill(frame.begin(), frame.end(), 0);
                        render_frame();

                        const std::vector<span_call>& calls = recorded_calls();
                        // An assertion that ends the test, because the code below indexes the
                        // first two calls.
                        ASSERT_EQ(calls.size(), (size_t)height);
                        // Every ray of every row, with the row advance the span renderer makes at its
                        // end, computed without wrapping, stays within 32 bits.
                        for (const span_call& call : calls) {
                            // Each component changes linearly along the row, so its values lie
                            // between the start, which is 32-bit by type, and this end, one step
                            // past the last pixel. Checking the end therefore covers every pixel
                            // between them.
                            for (int64_t end : {call.x + (int64_t)width * call.dx, call.y + (int64_t)width * call.dy,
                                                call.z + (int64_t)width * call.dz}) {
                                ASSERT_LE(std::abs(end), INT32_MAX);
                            }
                        }
                        // The rows advance by one row_step each without wrapping.
                        if (height > 1) {
                            // The starts are widened to 64 bits here, so a later row that wrapped
                            // would differ from its expected start by 2^32.
                            vec3 first = start_of(calls[0]), second = start_of(calls[1]);
                            for (size_t j = 1; j < calls.size(); j++) {
                                vec3 expected{first.x + (int64_t)j * (second.x - first.x),
                                              first.y + (int64_t)j * (second.y - first.y),
                                              first.z + (int64_t)j * (second.z - first.z)};
                                ASSERT_EQ(start_of(calls[j]), expected) << "row " << j;
                            }
                            // The set-up's own 32-bit products and sums.
                            const int64_t across[3][2] = {{width * (int64_t)calls[0].dx, height * (second.x - first.x)},
                                                          {width * (int64_t)calls[0].dy, height * (second.y - first.y)},
                                                          {width * (int64_t)calls[0].dz, height * (second.z - first.z)}};
                            for (const auto& terms : across) {
                                ASSERT_LE(std::abs(terms[0]), INT32_MAX);
                                ASSERT_LE(std::abs(terms[1]), INT32_MAX);
                                // Needed besides the two checks above, since two terms of 1.5e9
                                // each fit in 32 bits while their sum of 3e9 does not.
                                ASSERT_LE(std::abs(terms[0] + terms[1]), INT32_MAX);
                            }
                        }
                        // No ray is ever zero, so no pixel is black.
                        for (int i = 0; i < width * height; i++) {
                            ASSERT_NE(read_pixel(&frame[(size_t)i * pixel_size], pixel_size), 0u) << "pixel " << i;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// Our own sine and cosine of degrees: exact at every multiple of 90 (far from 0 too), and within a
// few units in the last place of the long-double library values over a dense sweep (the old set-up,
// the library sine of angle x pi / 180, rounds its argument as this one does).
TEST(degree_sin_cos, exact_at_right_angles_and_close_to_the_library_elsewhere) {
    // 90 * (4e12 + 1) is about 3.6e14, below 2^53, so even this angle is an exact double and the
    // result must be exact too.
    for (double k : {0.0, 1.0, 2.0, 3.0, 4.0, -1.0, -2.0, -3.0, 1001.0, -777.0, 4e12 + 1}) {
        double s, c;
        degree_sin_cos(90.0 * k, &s, &c);
        // Brings k to a quarter turn from 0 to 3, negative k included: for -777 the inner fmod
        // gives -1, adding 4 makes 3, and the sine is -1. The outer fmod turns the 4 that k = 0
        // produces back into 0.
        const long q = (long)fmod(fmod(k, 4.0) + 4.0, 4.0);
        const double want_s[4] = {0, 1, 0, -1}, want_c[4] = {1, 0, -1, 0};
        EXPECT_EQ(s, want_s[q]) << 90.0 * k;
        EXPECT_EQ(c, want_c[q]) << 90.0 * k;
    }
    double worst = 0;
    for (int i = -2000000; i <= 2000000; i += 7) {
        // Covers -722 to 722 degrees, a little over two turns each way. The small second term
        // shifts the angles off a regular grid.
        const double angle = i * 0.000361 + (i % 3) * 1e-9;
        double s, c;
        degree_sin_cos(angle, &s, &c);
        // fmod is exact, so dropping whole turns adds no error, and the reference is then computed
        // in long double from a small angle.
        const long double theta = (long double)fmod(angle, 360.0) * 3.14159265358979323846264338327950288L / 180;
        worst = std::max(worst, (double)fabsl(s - sinl(theta)));
        worst = std::max(worst, (double)fabsl(c - cosl(theta)));
    }
    EXPECT_LT(worst, 6e-16);  // under 3 units in the last place of 1
    double s, c;
    // An angle that is not finite counts as no rotation: a sine of 0 and a cosine of 1 leave a
    // matrix as it was.
    degree_sin_cos(std::numeric_limits<double>::quiet_NaN(), &s, &c);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(c, 1);
    degree_sin_cos(-std::numeric_limits<double>::infinity(), &s, &c);
    EXPECT_EQ(c, 1);
}

}  // namespace
