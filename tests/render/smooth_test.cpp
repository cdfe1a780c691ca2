// Tests of the smooth span renderers and the level rule: whole frames against a per-pixel reference
// written here (the run cut, each run's level, the position with 128-bit arithmetic, the four taps and
// one rounding), taps at texel centres and between them, the minification of fine stripes, and the
// level rule's promise that no pixel step spans more than two texels of its level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/pyramid.h"
#include "render/level.h"
#include "render/render_test_util.h"
#include "render/smooth.h"
#include "render/span_cases.h"
#include "render/view.h"

namespace {

smooth_routine plain_smooth(int pixel_size) {
    return smooth_routine_for(SPAN_PLAIN, pixel_size);
}

// Faces of random sizes and texels with their pyramids, owned here; viewer_state put back afterwards.
class smooth_faces {
public:
    smooth_faces() : saved_(viewer_state) {}
    ~smooth_faces() {
        for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
        viewer_state = saved_;
    }
    smooth_faces(const smooth_faces&) = delete;
    smooth_faces& operator=(const smooth_faces&) = delete;

    // Face slot from texel(column, row), a device value of pixel_size bytes, and its pyramid.
    template <typename TEXEL>
    void face(int slot, int width, int height, int pixel_size, TEXEL texel) {
        std::vector<uint8_t>& bytes = pixels_[slot];
        bytes.assign((size_t)width * height * pixel_size, 0);
        for (int row = 0; row < height; row++) {
            for (int column = 0; column < width; column++) {
                const uint32_t value = texel(column, row);
                memcpy(&bytes[((size_t)row * width + column) * pixel_size], &value, pixel_size);
            }
        }
        viewer_state.faces[slot] = image{width, height, bytes.data()};
        free_pyramid(&viewer_state.pyramids[slot]);
        ASSERT_EQ(build_pyramid(&viewer_state.faces[slot], pixel_size, &viewer_state.pyramids[slot]), 0);
    }

    void random_faces(std::mt19937_64& random, int pixel_size) {
        const uint32_t mask = pixel_size == 2 ? 0x7FFF : pixel_size == 3 ? 0xFFFFFF : 0xFFFFFF;
        for (int slot = 0; slot < 6; slot++) {
            int width, height;
            random_face_size(random, &width, &height);
            face(slot, width, height, pixel_size, [&](int, int) { return (uint32_t)random() & mask; });
        }
    }

private:
    viewer_state_record saved_;
    std::vector<uint8_t> pixels_[6];
};

// The reference. One channel's bilinear value at level image img for ray (V, u, v).
uint32_t reference_pixel(const image& img, int64_t V, int64_t u, int64_t v, int pixel_size) {
    auto position = [&](int64_t c, int size) {  // floor((V + c)(size - 1) 128 / (2V)), in 128 bits
        return (int64_t)((__int128)(V + c) * (size - 1) * 128 / (2 * (__int128)V));
    };
    const int64_t su = position(u, img.width), sv = position(v, img.height);
    const int i0 = (int)(su / 128), j0 = (int)(sv / 128);
    const int i1 = std::min(i0 + 1, img.width - 1), j1 = std::min(j0 + 1, img.height - 1);
    const int64_t fx = su % 128, fy = sv % 128;
    auto texel = [&](int i, int j) {
        uint32_t value = 0;
        memcpy(&value, img.pixels + ((size_t)j * img.width + i) * pixel_size, pixel_size);
        return value;
    };
    const uint32_t t[4] = {texel(i0, j0), texel(i1, j0), texel(i0, j1), texel(i1, j1)};
    const int64_t w[4] = {(128 - fx) * (128 - fy), fx * (128 - fy), (128 - fx) * fy, fx * fy};
    const int bits = pixel_size == 2 ? 5 : 8, count = pixel_size == 2 ? 3 : pixel_size;
    uint32_t out = 0;
    for (int c = 0; c < count; c++) {
        int64_t sum = 0;
        for (int k = 0; k < 4; k++) sum += (int64_t)(t[k] >> (bits * c) & ((1u << bits) - 1)) * w[k];
        out |= (uint32_t)((sum + 8192) / 16384) << (bits * c);
    }
    return out;
}

// One frame row by the reference: runs cut where the face or the face coordinates' range ends (the
// plain renderer's rule, through run_limit), each run's level from run_level, each pixel direct.
std::vector<uint8_t> reference_row(const int32_t r[9], int width, int pixel_size) {
    std::vector<uint8_t> out((size_t)width * pixel_size, 0);
    int64_t x = r[0], y = r[2], z = r[4];
    for (int k = 0; k < width;) {
        const int64_t c[3] = {(int32_t)(uint32_t)x, (int32_t)(uint32_t)y, (int32_t)(uint32_t)z};
        const int64_t d[3] = {r[1], r[3], r[5]}, down[3] = {r[6], r[7], r[8]};
        int axis = std::llabs(c[0]) >= std::llabs(c[1]) && std::llabs(c[0]) >= std::llabs(c[2]) ? 0
                   : std::llabs(c[1]) >= std::llabs(c[2])                                        ? 1
                                                                                                   : 2;
        const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;  // the column and row components
        const int64_t sign = c[axis] < 0 ? -1 : 1;
        const int slot = axis + (sign < 0 ? 3 : 0);
        const image& face = viewer_state.faces[slot];
        const int64_t V = sign * c[axis], dV = sign * d[axis];
        if (V == 0 || V > INT32_MAX || !face.pixels) break;  // black from here
        int n = width - k;
        if (dV > 0 && (INT32_MAX - V) / dV + 1 < n) n = (int)((INT32_MAX - V) / dV + 1);
        if (n > 1) {
            run_limit((int32_t)c[a], (int32_t)d[a], (int32_t)V, (int32_t)dV, &n);
            run_limit((int32_t)c[b], (int32_t)d[b], (int32_t)V, (int32_t)dV, &n);
        }
        const level_run run = {(int32_t)V, (int32_t)c[a], (int32_t)c[b], (int32_t)dV, (int32_t)d[a], (int32_t)d[b],
                               (int32_t)(sign * down[axis]), (int32_t)down[a], (int32_t)down[b], n};
        const image& level = viewer_state.pyramids[slot].levels[run_level(run, viewer_state.pyramids[slot])];
        for (int i = 0; i < n; i++) {
            const uint32_t value = reference_pixel(level, V + i * dV, c[a] + i * d[a], c[b] + i * d[b], pixel_size);
            memcpy(&out[(size_t)(k + i) * pixel_size], &value, pixel_size);
        }
        x = (int32_t)(uint32_t)(x + (int64_t)n * r[1]);
        y = (int32_t)(uint32_t)(y + (int64_t)n * r[3]);
        z = (int32_t)(uint32_t)(z + (int64_t)n * r[5]);
        k += n;
    }
    return out;
}

// The rows render_frame hands to the smooth renderer.
std::vector<std::vector<int32_t>>& smooth_calls() {
    static std::vector<std::vector<int32_t>> calls;
    return calls;
}

void record_smooth(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                   int32_t rz, uint8_t*) {
    smooth_calls().push_back({x, dx, y, dy, z, dz, rx, ry, rz});
}

TEST(smooth_render, random_frames_equal_the_per_pixel_reference) {
    for (int bits : {15, 16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        const int pixel_size = (bits + 7) / 8;
        smooth_faces faces;
        std::mt19937_64 random(bits);
        viewer_state.device_bytes = pixel_size;
        viewer_state.span_renderer = span_for_size(pixel_size);  // render_frame wants one
        viewer_state.smooth = 1;
        for (int frame = 0; frame < 150; frame++) {
            if (frame % 10 == 0) faces.random_faces(random, pixel_size);
            random_view(random);
            const int width = viewer_state.frame_width, height = viewer_state.frame_height;
            std::vector<uint8_t> got((size_t)width * height * pixel_size, 0x5A);
            viewer_state.frame_buffer = got.data();
            viewer_state.smooth_renderer = plain_smooth(pixel_size);
            render_frame();
            smooth_calls().clear();
            viewer_state.smooth_renderer = record_smooth;
            render_frame();
            viewer_state.frame_buffer = nullptr;
            ASSERT_EQ((int)smooth_calls().size(), height);
            for (int row = 0; row < height; row++) {
                const std::vector<uint8_t> expected = reference_row(smooth_calls()[row].data(), width, pixel_size);
                const size_t row_bytes = (size_t)width * pixel_size;
                ASSERT_EQ(std::vector<uint8_t>(got.begin() + row * row_bytes, got.begin() + (row + 1) * row_bytes), expected)
                    << "frame " << frame << ", row " << row << " of " << width << " x " << height << ", yaw "
                    << viewer_state.yaw << ", pitch " << viewer_state.pitch << ", roll " << viewer_state.roll
                    << ", view_scale " << viewer_state.view_scale;
            }
        }
    }
}

// On a 5 x 5 face seen at its centre row, pixel steps of half the face coordinate land on texel
// centres: each pixel is its texel exactly. Half a step later each pixel lies halfway between two
// texels and is their mean, rounded once, halves up. A half-texel offset fails both.
TEST(smooth_render, texel_centres_give_the_texel_and_midpoints_the_mean) {
    for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
        SCOPED_TRACE(testing::Message() << pixel_size << "-byte pixels");
        smooth_faces faces;
        auto texel = [&](int column, int row) {
            const uint32_t value = (uint32_t)(column * 7 + row * 3 + 1);  // channel 0 differs by 7 per column
            return pixel_size == 2 ? value | (uint32_t)(30 - column) << 10 : value | (uint32_t)(200 - column * 40) << 16;
        };
        for (int slot = 0; slot < 6; slot++) faces.face(slot, 5, 5, pixel_size, texel);
        viewer_state.frame_width = 5;
        const int32_t V = 1 << 20;
        std::vector<uint8_t> row(5 * pixel_size);
        plain_smooth(pixel_size)(V, 0, -V, V / 2, 0, 0, 0, 0, 0, row.data());  // +x face, u = -1 .. 1, v = 0
        for (int k = 0; k < 5; k++) {
            uint32_t got = 0;
            memcpy(&got, &row[k * pixel_size], pixel_size);
            EXPECT_EQ(got, texel(k, 2)) << "centre of column " << k;
        }
        viewer_state.frame_width = 4;
        plain_smooth(pixel_size)(V, 0, -V + V / 4, V / 2, 0, 0, 0, 0, 0, row.data());
        for (int k = 0; k < 4; k++) {
            const uint32_t a = texel(k, 2), b = texel(k + 1, 2);
            const int bits = pixel_size == 2 ? 5 : 8, count = pixel_size == 2 ? 3 : pixel_size;
            uint32_t mean = 0;
            for (int c = 0; c < count; c++) {
                const uint32_t m = (1u << bits) - 1;
                mean |= (((a >> (bits * c) & m) + (b >> (bits * c) & m) + 1) / 2) << (bits * c);
            }
            uint32_t got = 0;
            memcpy(&got, &row[k * pixel_size], pixel_size);
            EXPECT_EQ(got, mean) << "between columns " << k << " and " << k + 1;
        }
    }
}

// One-pixel black and white stripes seen so far out that every pixel spans more than two texels: the
// smooth frame is an even gray at every pixel, the nearest frame is not.
TEST(smooth_render, fine_stripes_seen_from_afar_are_an_even_gray) {
    smooth_faces faces;
    for (int slot = 0; slot < 6; slot++) {
        faces.face(slot, 256, 256, 4, [](int column, int) { return column % 2 ? 0xFFFFFFu & 0xFFFFFF : 0u; });
    }
    viewer_state.device_bytes = 4;
    viewer_state.frame_width = 64;
    viewer_state.frame_height = 48;
    viewer_state.aspect = 1.0;
    viewer_state.smooth_renderer = plain_smooth(4);
    viewer_state.span_renderer = span_render_32;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> angle(-180, 180);
    for (int view = 0; view < 20; view++) {
        viewer_state.yaw = angle(random), viewer_state.pitch = angle(random) / 2, viewer_state.roll = angle(random);
        viewer_state.view_scale = 1.0 + view % 3;  // 64 pixels over at least 256 texels a face
        std::vector<uint8_t> smooth(64 * 48 * 4), nearest(64 * 48 * 4);
        viewer_state.frame_buffer = smooth.data();
        viewer_state.smooth = 1;
        render_frame();
        viewer_state.frame_buffer = nearest.data();
        viewer_state.smooth = 0;
        render_frame();
        viewer_state.frame_buffer = nullptr;
        int far_from_gray = 0;
        for (size_t i = 0; i < smooth.size(); i++) {
            if (i % 4 == 3) continue;
            ASSERT_NEAR(smooth[i], 128, 3) << "view " << view << ", pixel " << i / 4;
            if (std::abs(nearest[i] - 128) > 100) far_from_gray++;
        }
        EXPECT_GT(far_from_gray, (int)smooth.size() / 2) << "view " << view;
    }
}

// The level rule at work on random frame-like runs: on the level it picks no pixel step of the run,
// along the row or down to the next, moves more than two texels of that level (the derivative at every
// pixel, from the exact ray values); and where V does not change along the run or down (the bound is
// then exact), the level below moves more than two somewhere.
TEST(run_level, no_pixel_step_spans_more_than_two_texels_and_the_level_is_the_finest) {
    std::mt19937_64 random(3);
    auto in = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
    // a 4096 x 3000 face's level sizes; the rule reads nothing else
    image_pyramid pyramid = {};
    uint8_t texel = 0;
    pyramid.count = pyramid_level_count(4096, 3000);
    for (int k = 0, w = 4096, h = 3000; k < pyramid.count; k++, w = (w + 1) / 2, h = (h + 1) / 2) {
        pyramid.levels[k] = image{w, h, &texel};
    }
    int finest_checked = 0;
    for (int trial = 0; trial < 20000; trial++) {
        const bool flat = trial % 2 == 1;
        level_run run;
        run.V = (int32_t)in(30000, 140000);
        run.n = (int)in(1, 300);
        run.dV = flat ? 0 : (int32_t)in(-100, 100);
        run.rV = flat ? 0 : (int32_t)in(-100, 100);
        const int64_t step = in(1, 1) << in(0, 12);
        run.du = (int32_t)in(-step, step), run.dv = (int32_t)in(-step, step);
        run.ru = (int32_t)in(-step, step), run.rv = (int32_t)in(-step, step);
        // a start that keeps the whole run on the face
        const int64_t Vend = run.V + (int64_t)(run.n - 1) * run.dV;
        if (Vend < 1) continue;
        run.u = (int32_t)in(-run.V, run.V), run.v = (int32_t)in(-run.V, run.V);
        const int64_t uend = run.u + (int64_t)(run.n - 1) * run.du, vend = run.v + (int64_t)(run.n - 1) * run.dv;
        if (std::llabs(uend) > Vend || std::llabs(vend) > Vend) continue;
        const int level = run_level(run, pyramid);
        ASSERT_GE(level, 0);
        ASSERT_LT(level, pyramid.count);
        // the most texels of level k that a step moves at any pixel, to first order
        auto most = [&](int k) {
            const double w = pyramid.levels[k].width - 1, h = pyramid.levels[k].height - 1;
            double m = 0;
            const double steps[2][3] = {{(double)run.dV, (double)run.du, (double)run.dv},
                                        {(double)run.rV, (double)run.ru, (double)run.rv}};
            for (int i = 0; i < run.n; i++) {
                const double V = run.V + (double)i * run.dV, u = run.u + (double)i * run.du, v = run.v + (double)i * run.dv;
                for (const double* s : steps) {
                    m = std::max(m, w * std::fabs(s[1] * V - u * s[0]) / (2 * V * V));
                    m = std::max(m, h * std::fabs(s[2] * V - v * s[0]) / (2 * V * V));
                }
            }
            return m;
        };
        if (level < pyramid.count - 1) {
            ASSERT_LE(most(level), 2.0 + 1e-9) << "trial " << trial << ", level " << level;
        }
        if (flat && level > 0) {
            ASSERT_GT(most(level - 1), 2.0) << "trial " << trial << ", level " << level;
            finest_checked++;
        }
    }
    EXPECT_GT(finest_checked, 1000);
}

TEST(run_level, one_level_or_none_gives_level_0) {
    image_pyramid none = {};
    const level_run run = {65536, 0, 0, 0, 60000, 0, 0, 0, 60000, 10};
    EXPECT_EQ(run_level(run, none), 0);
}

}  // namespace
