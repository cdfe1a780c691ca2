// Tests of the span renderers: texel coordinates, run limits, the face choice and its ties, the runs of
// the start view, and rows whose rays give nothing to sample or lie anywhere in the 32-bit range.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/render_test_util.h"
#include "render/view.h"

namespace {

// The cases with |c| at most V all fit (c * (size - 1) / V + size) / 2, both divisions cut toward
// zero. With V 65536 and size 512, c = -129 gives -1, then 511 / 2 = 255, while c = -128 gives 0,
// then 512 / 2 = 256.
TEST(texel_coord, maps_the_face_coordinate_to_a_texel) {
    const int32_t V = 65536;
    struct {
        int32_t c, V;
        int size, expected;
    } cases[] = {
        {-V, V, 512, 0},   {V, V, 512, 511},  {0, V, 512, 256},    {129, V, 512, 256},     {-128, V, 512, 256},
        {-129, V, 512, 255}, {-V, V, 1, 0},   {0, V, 1, 0},        {V, V, 1, 0},           {12345, V, 1, 0},
        {0, V, 2, 1},      {-V, V, 2, 0},     {V, V, 2, 1},        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX - 1},
        {-INT32_MAX, INT32_MAX, INT32_MAX, 0},
        // Outside a run's conditions: no division by zero, and still a texel of the face.
        {5, 0, 512, 0},    {5, -7, 512, 0},   {3, V, 0, 0},        {2 * V, V, 512, 511},  {INT32_MIN, V, 512, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texel_coord(c.c, c.V, c.size), c.expected) << "c " << c.c << ", V " << c.V << ", size " << c.size;
    }
}

// n goes in as the pixels wanted and comes back as the length of the run. The distance to an edge,
// V - c or V + c, is divided by what it loses per step: in the first case 65600 - 49200 = 16400,
// at 205 per step, gives 80. In the second, 64 / 205 is 0, yet the run keeps 1 pixel, so a row
// still moves forward.
TEST(run_limit, lowers_the_run_to_where_the_face_ends) {
    struct {
        const char* name;
        int32_t c, dc, V, dV;
        int n, expected;
    } cases[] = {
        // The three runs of the start view's top row.
        {"first run, column", -49200, 0, 65600, -205, 640, 80},
        {"first run, row: edge less than a step ahead", 65536, 0, 65600, -205, 80, 1},
        {"second run, column", -65395, 205, 65536, 0, 639, 638},
        {"second run, row: no edge ahead", -49200, 0, 65536, 0, 638, 638},
        {"upper edge", 0, 10, 100, 0, 50, 10},
        {"lower edge", 0, -10, 100, 0, 50, 10},
        {"both edges, the nearer one", 50, 10, 100, -10, 50, 2},
        {"edge further than the run", 0, 1, 100, 0, 50, 50},
        {"moving away from both edges", 0, 0, 100, 5, 50, 50},
        {"on the edge already", 100, 1, 100, 0, 50, 1},
        // Steps near the 32-bit limits: the differences exceed 32 bits.
        {"huge steps", 0, INT32_MAX, INT32_MAX, INT32_MIN + 1, 50, 1},
        {"on the lower edge, a huge step outward", -INT32_MAX, INT32_MIN, INT32_MAX, -INT32_MAX, 9, 1},
        {"a span of 2^32 - 2 to cross", -INT32_MAX, 1, INT32_MAX, -1, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        int n = c.n;
        run_limit(c.c, c.dc, c.V, c.dV, &n);
        EXPECT_EQ(n, c.expected) << c.name;
    }
}

// The texel that one pixel of a row from (x, y, z) reads, at frame_width 1.
texel_id sample_ray(int32_t x, int32_t y, int32_t z) {
    // All steps are zero because one pixel needs just the start ray. The faces must already be
    // encoded with 4-byte pixels and 10 bits, which the decoding below assumes.
    uint8_t out[4] = {};
    viewer_state.frame_width = 1;
    span_render_32(x, 0, y, 0, z, 0, out);
    return decode_texel(read_pixel(out, 4), 10);
}

TEST(span_render, face_choice_ties_go_to_x_then_y) {
    render_state state;
    state.encoded_faces(512, 4, 10);
    // The slot is the number of the winning axis, plus 3 when that component is negative. Signs do
    // not affect ties: (100, 65536, -65536) ties y with z and gives 1, and (0, -65536, -65536)
    // gives 4. In (1, 1, -2) the tie is between the smaller components and decides nothing.
    struct {
        int32_t x, y, z;
        int slot;
    } cases[] = {
        {65536, 65536, 65536, 0}, {-65536, 65536, 65536, 3}, {100, 65536, -65536, 1}, {100, -200, -65536, 5},
        {-65536, -65536, 65536, 3}, {0, -65536, -65536, 4}, {1, 1, -2, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sample_ray(c.x, c.y, c.z).slot, c.slot) << "ray " << c.x << ", " << c.y << ", " << c.z;
    }
}

TEST(span_render, negative_side_samples_like_the_positive_side) {
    render_state state;
    state.encoded_faces(512, 4, 10);
    const int32_t rays[][3] = {{65536, 1000, -30000}, {40000, -39999, 39999}, {3, -1, 2}};
    for (const auto& r : rays) {
        for (int axis = 0; axis < 3; axis++) {
            // The dominant component r[0] on the axis, the two others in the order x, y, z.
            int32_t ray[3];
            // These three writes fill the whole ray; for axis 1 they set elements 1, 0 and 2. The
            // lower free axis gives the column and the higher one the row, as the expectations
            // below require.
            ray[axis] = r[0];
            ray[axis == 0 ? 1 : 0] = r[1];
            ray[axis == 2 ? 1 : 2] = r[2];
            texel_id positive = sample_ray(ray[0], ray[1], ray[2]);
            // Just the dominant component changes sign, yet the same column and row are expected:
            // the face on the negative side is not mirrored.
            ray[axis] = -r[0];
            texel_id negative = sample_ray(ray[0], ray[1], ray[2]);
            SCOPED_TRACE(testing::Message() << "axis " << axis << " ray " << r[0] << ", " << r[1] << ", " << r[2]);
            EXPECT_EQ(positive.slot, axis);
            EXPECT_EQ(negative.slot, axis + 3);
            EXPECT_EQ(positive.column, texel_coord(r[1], r[0], 512));
            EXPECT_EQ(positive.row, texel_coord(r[2], r[0], 512));
            EXPECT_EQ(negative.column, positive.column);
            EXPECT_EQ(negative.row, positive.row);
        }
    }
}

TEST(span_render, start_view_rows_run_from_the_left_face_onto_the_front) {
    render_state state;
    state.encoded_faces(512, 4, 10);
    const int width = 640, height = 480;
    std::vector<uint8_t> frame((size_t)width * height * 4);
    // Angles, scale and aspect are not set here, so the test relies on render_state leaving the
    // start view in force.
    viewer_state.frame_width = width;
    viewer_state.frame_height = height;
    viewer_state.frame_buffer = frame.data();
    viewer_state.device_bytes = 4;
    viewer_state.span_renderer = span_render_32;
    render_frame();

    auto pixel = [&](int row, int column) {
        return decode_texel(read_pixel(&frame[((size_t)row * width + column) * 4], 4), 10);
    };
    // The values are slot, row, column. The first ray is (-65600, -49200, 65536), where |x|
    // exceeds z by 64, so it falls on slot 3. One step of 205 makes x -65395, smaller than z, and
    // the row continues on slot 2.
    EXPECT_EQ(pixel(0, 0), (texel_id{3, 511, 64}));
    EXPECT_EQ(pixel(0, 1), (texel_id{2, 64, 1}));
    EXPECT_EQ(pixel(0, 638), (texel_id{2, 64, 510}));
    EXPECT_EQ(pixel(0, 639), (texel_id{2, 64, 510}));
    // Every row: one pixel of the left face, the rest from the front face, columns growing.
    for (int row = 0; row < height; row++) {
        ASSERT_EQ(pixel(row, 0).slot, 3) << "row " << row;
        for (int column = 1; column < width; column++) {
            texel_id id = pixel(row, column);
            ASSERT_EQ(id.slot, 2) << "row " << row << ", column " << column;
            // Along a row of this view just x changes, so y / z and with it the texel row stay
            // fixed.
            ASSERT_EQ(id.row, pixel(row, 1).row) << "row " << row << ", column " << column;
            if (column > 1) {
                ASSERT_GE(id.column, pixel(row, column - 1).column) << "row " << row << ", column " << column;
            }
        }
    }
}

// Nonzero, so that black written past the row is noticed too, and within the range of a byte, so
// that it can equal an element of the buffer.
const int SENTINEL = 0xab;

// Renders one row of frame_width pixels into a buffer with sentinel bytes after it; checks the
// sentinel and returns the slots read (-1 for black).
std::vector<int> render_row(int pixel_size, int frame_width, const int32_t ray[6]) {
    // A negative width counts as an empty row here, while the renderer still gets it as given.
    // Cast to size_t directly, -3 would start the sentinel check far beyond the buffer, and
    // nothing would be checked.
    const int pixels = frame_width > 0 ? frame_width : 0;
    std::vector<uint8_t> out((size_t)(pixels + 4) * pixel_size, SENTINEL);
    viewer_state.frame_width = frame_width;
    span_for_size(pixel_size)(ray[0], ray[1], ray[2], ray[3], ray[4], ray[5], out.data());
    for (size_t i = (size_t)pixels * pixel_size; i < out.size(); i++) {
        EXPECT_EQ(out[i], SENTINEL) << "byte " << i << " written past the row";
    }
    std::vector<int> slots;
    // The 6 must match the bits the caller gave to encoded_faces.
    for (int i = 0; i < pixels; i++) slots.push_back(decode_texel(read_pixel(&out[(size_t)i * pixel_size], pixel_size), 6).slot);
    return slots;
}

TEST(span_render, rays_and_faces_without_texels_give_black_for_the_rest_of_the_row) {
    const int32_t MIN = INT32_MIN;
    // Black lasts to the end of the row even if later rays would hit a face: x = 2 with step -1
    // runs 2, 1, 0, -1, -2 and gives 0, 0, -1, -1, -1. A step of INT32_MIN wraps: -5 goes to
    // 2147483643 and back to -5, hence the slots 3, 0, 3, 0.
    struct {
        const char* name;
        int32_t ray[6];
        int frame_width;
        int empty_slot;  // -1: every face present
        int empty_kind;  // 0: width 0, 1: height 0, 2: no pixels
        std::vector<int> slots;
    } cases[] = {
        {"zero ray", {0, 0, 0, 0, 0, 0}, 4, -1, 0, {-1, -1, -1, -1}},
        {"zero ray reached in the row", {2, -1, 0, 0, 0, 0}, 5, -1, 0, {0, 0, -1, -1, -1}},
        {"INT32_MIN in x", {MIN, 0, 0, 0, 0, 0}, 3, -1, 0, {-1, -1, -1}},
        {"INT32_MIN in y", {0, 0, MIN, 0, 5, 0}, 3, -1, 0, {-1, -1, -1}},
        {"INT32_MIN in z", {1, 0, 2, 0, MIN, 0}, 3, -1, 0, {-1, -1, -1}},
        {"INT32_MIN everywhere", {MIN, MIN, MIN, MIN, MIN, MIN}, 3, -1, 0, {-1, -1, -1}},
        {"INT32_MIN reached in the row", {-INT32_MAX + 1, -1, 0, 0, 0, 0}, 4, -1, 0, {3, 3, -1, -1}},
        {"step of INT32_MIN on the negative side", {-5, MIN, 0, 0, 0, 0}, 4, -1, 0, {3, 0, 3, 0}},
        {"front face of width 0", {-65600, 205, -49200, 0, 65536, 0}, 4, 2, 0, {3, -1, -1, -1}},
        {"front face of height 0", {-65600, 205, -49200, 0, 65536, 0}, 4, 2, 1, {3, -1, -1, -1}},
        {"front face without pixels", {-65600, 205, -49200, 0, 65536, 0}, 4, 2, 2, {3, -1, -1, -1}},
        {"no pixels wanted", {1, 1, 1, 1, 1, 1}, 0, -1, 0, {}},
        {"negative frame width", {1, 1, 1, 1, 1, 1}, -3, -1, 0, {}},
    };
    for (int pixel_size : {2, 3, 4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << pixel_size << "-byte pixels");
            // Each case encodes its faces anew, so a face emptied for one case is whole again in
            // the next. The emptying has to follow the encoding, which would otherwise undo it.
            render_state state;
            state.encoded_faces(8, pixel_size, 6);
            if (c.empty_slot >= 0) {
                image& face = viewer_state.faces[c.empty_slot];
                if (c.empty_kind == 0) face.width = 0;
                if (c.empty_kind == 1) face.height = 0;
                if (c.empty_kind == 2) face.pixels = nullptr;
            }
            EXPECT_EQ(render_row(pixel_size, c.frame_width, c.ray), c.slots);
        }
    }
}

int32_t random_component(std::mt19937& rng, bool step) {
    uint32_t r = rng();
    // Five of the seven values aim at zero, tiny numbers, ordinary view sizes and the two ends of
    // the range; the other two use all 32 bits of r. INT32_MIN itself can come up, since r % 300
    // may be 0.
    switch (rng() % 7) {
    case 0: return 0;
    case 1: return (int32_t)(r % 7) - 3;
    case 2: return step ? (int32_t)(r % 601) - 300 : (int32_t)(r % 140001) - 70000;
    case 3: return INT32_MAX - (int32_t)(r % 300);
    case 4: return INT32_MIN + (int32_t)(r % 300);
    default: return (int32_t)r;
    }
}

int32_t wrapped(int32_t x, int k, int32_t dx) {
    // Overflow of signed integers is undefined, whereas unsigned arithmetic wraps modulo 2^32.
    // From INT32_MAX with step 1, pixel 1 gets INT32_MIN.
    return (int32_t)((uint32_t)x + (uint32_t)k * (uint32_t)dx);
}

// Any ray and steps: pixel k follows the ray x + k*dx in 32-bit wrapping arithmetic. Each pixel is
// black from the first ray that is zero or has a component INT32_MIN on; before that it comes from a face
// whose axis dominates the pixel's ray, on the side of its sign, at the texel of that ray.
TEST(span_render, any_ray_reads_only_inside_the_faces) {
    std::mt19937 rng(20240611);
    for (int pixel_size : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << pixel_size << "-byte pixels");
        render_state state;
        for (int trial = 0; trial < 3000; trial++) {
            if (trial % 100 == 0) {
                for (int slot = 0; slot < 6; slot++) {
                    // Width and height are drawn separately, so confusing the two shows up as a
                    // wrong texel.
                    state.encoded_face(slot, 1 + (int)(rng() % 7), 1 + (int)(rng() % 7), pixel_size, 6);
                }
            }
            int32_t ray[6];
            for (int i = 0; i < 6; i++) ray[i] = random_component(rng, i % 2 == 1);
            const int width = 1 + (int)(rng() % 48);
            std::vector<uint8_t> out((size_t)(width + 2) * pixel_size, SENTINEL);
            viewer_state.frame_width = width;
            span_for_size(pixel_size)(ray[0], ray[1], ray[2], ray[3], ray[4], ray[5], out.data());

            SCOPED_TRACE(testing::Message() << "trial " << trial << " ray " << ray[0] << " " << ray[1] << " "
                                            << ray[2] << " " << ray[3] << " " << ray[4] << " " << ray[5]);
            bool black = false;
            for (int k = 0; k < width; k++) {
                uint32_t value = read_pixel(&out[(size_t)k * pixel_size], pixel_size);
                int32_t r[3] = {wrapped(ray[0], k, ray[1]), wrapped(ray[2], k, ray[3]), wrapped(ray[4], k, ray[5])};
                if (!black && ((r[0] == 0 && r[1] == 0 && r[2] == 0) || r[0] == INT32_MIN || r[1] == INT32_MIN ||
                               r[2] == INT32_MIN)) {
                    black = true;
                }
                if (black) {
                    ASSERT_EQ(value, 0u) << "pixel " << k;
                    continue;
                }
                // This depends on the encoded faces holding no zero pixel, which is what sets a
                // texel apart from black.
                ASSERT_NE(value, 0u) << "pixel " << k;
                texel_id id = decode_texel(value, 6);
                ASSERT_GE(id.slot, 0);
                ASSERT_LT(id.slot, 6);
                const int axis = id.slot % 3;
                // Rays with a component INT32_MIN were handled above, so V fits in 32 bits and the
                // casts below keep its value.
                const int64_t V = std::abs((int64_t)r[axis]);
                const int32_t u = r[axis == 0 ? 1 : 0], v = r[axis == 2 ? 1 : 2];
                // Not a strict comparison: with equal components either face passes here, and
                // face_choice_ties_go_to_x_then_y checks which one is taken.
                ASSERT_GE(V, std::abs((int64_t)u)) << "pixel " << k;
                ASSERT_GE(V, std::abs((int64_t)v)) << "pixel " << k;
                ASSERT_EQ(r[axis] < 0, id.slot >= 3) << "pixel " << k;
                const image& face = viewer_state.faces[id.slot];
                ASSERT_EQ(id.column, texel_coord(u, (int32_t)V, face.width)) << "pixel " << k;
                ASSERT_EQ(id.row, texel_coord(v, (int32_t)V, face.height)) << "pixel " << k;
            }
            for (size_t i = (size_t)width * pixel_size; i < out.size(); i++) ASSERT_EQ(out[i], SENTINEL);
        }
    }
}

}  // namespace
