// The vector span renderers against the plain ones, byte for byte: random rows of every kind of ray
// (frame-like, anywhere in the 32-bit range, ties, rays along face edges and corners, extreme zoom),
// quotients that are exact integers or a hair away from one at the largest face size the vector loops
// take, and whole random frames at all four depths, each with every variant this processor runs
// forced in turn. Faces end at a page the process may not read, so a fetch past a face's last byte
// (or before its first) crashes the test rather than passing unseen.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/pyramid.h"
#include "render/smooth.h"
#include "render/span.h"
#include "render/span_cases.h"
#include "render/view.h"
#include "state/viewer_state.h"

namespace {

const span_variant FAST_VARIANTS[] = {SPAN_SSE2, SPAN_AVX2};

const char* variant_name(span_variant variant) {
    return variant == SPAN_AVX2 ? "AVX2" : variant == SPAN_SSE2 ? "SSE2" : "plain";
}

// A face's pixels between two unreadable pages, ending right at the second one. Every texel differs
// from every other of its face and of the other slots' (up to 2^16 texels at 2 bytes).
class guarded_face {
public:
    guarded_face() = default;
    guarded_face(const guarded_face&) = delete;
    guarded_face& operator=(const guarded_face&) = delete;
    ~guarded_face() { release(); }

    uint8_t* make(int width, int height, int pixel_size, int slot) {
        release();
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        const size_t bytes = (size_t)width * height * pixel_size;
        const size_t data_pages = (bytes + page - 1) / page;
        size_ = (data_pages + 2) * page;
        void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        base_ = (uint8_t*)base;
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + (data_pages + 1) * page, page, PROT_NONE);
        uint8_t* pixels = base_ + (data_pages + 1) * page - bytes;
        fill_distinct_texels(pixels, width, height, pixel_size, slot);
        return pixels;
    }

private:
    void release() {
        if (base_) munmap(base_, size_);
        base_ = nullptr;
    }
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

// viewer_state put back after each test; the six faces it installs are guarded.
class span_fast : public testing::Test {
protected:
    void SetUp() override { saved_ = viewer_state; }
    void TearDown() override {
        for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
        viewer_state = saved_;
        span_force_variant(span_variant_runs(SPAN_AVX2) ? SPAN_AVX2 : SPAN_SSE2);
    }

    void install_face(int slot, int width, int height, int pixel_size) {
        uint8_t* pixels = faces_[slot].make(width, height, pixel_size, slot);
        ASSERT_NE(pixels, nullptr);
        viewer_state.faces[slot] = image{width, height, pixels};
        free_pyramid(&viewer_state.pyramids[slot]);
        ASSERT_EQ(build_pyramid(&viewer_state.faces[slot], pixel_size, &viewer_state.pyramids[slot]), 0);
    }

    void random_faces(std::mt19937_64& random, int pixel_size) {
        for (int slot = 0; slot < 6; slot++) {
            int width, height;
            random_face_size(random, &width, &height);
            install_face(slot, width, height, pixel_size);
        }
    }

    // The installed faces' texels replaced by ones whose every channel is 0 or its largest value, at
    // random, and their pyramids built again.
    void extreme_texels(std::mt19937_64& random, int pixel_size) {
        const uint32_t channels[3] = {pixel_size == 2 ? 0x001Fu : 0x0000FFu, pixel_size == 2 ? 0x03E0u : 0x00FF00u,
                                      pixel_size == 2 ? 0x7C00u : 0xFF0000u};
        for (int slot = 0; slot < 6; slot++) {
            image& face = viewer_state.faces[slot];
            for (size_t i = 0; i < (size_t)face.width * face.height; i++) {
                const uint64_t bits = random();
                uint32_t value = 0;
                for (int c = 0; c < 3; c++) value |= bits >> c & 1 ? channels[c] : 0;
                memcpy(face.pixels + i * pixel_size, &value, pixel_size);
            }
            free_pyramid(&viewer_state.pyramids[slot]);
            ASSERT_EQ(build_pyramid(&face, pixel_size, &viewer_state.pyramids[slot]), 0);
        }
    }

    // Draws one row with the plain routine and with fast into buffers with a tail of spare bytes,
    // and compares them whole; false (after reporting) when they differ.
    bool same_row(span_routine plain, span_routine fast, int pixel_size, const int32_t r[6]) {
        const size_t bytes = (size_t)viewer_state.frame_width * pixel_size, spare = 40;
        expected_.assign(bytes + spare, 0xA5);
        got_.assign(bytes + spare, 0xA5);
        plain(r[0], r[1], r[2], r[3], r[4], r[5], expected_.data());
        fast(r[0], r[1], r[2], r[3], r[4], r[5], got_.data());
        if (expected_ == got_) return true;
        size_t at = 0;
        while (expected_[at] == got_[at]) at++;
        ADD_FAILURE() << "row of " << viewer_state.frame_width << " pixels from (" << r[0] << " + " << r[1] << "k, "
                      << r[2] << " + " << r[3] << "k, " << r[4] << " + " << r[5] << "k): first difference at pixel "
                      << at / pixel_size;
        return false;
    }

    // The same for the smooth routines, r holding the row step too.
    bool same_smooth_row(smooth_routine plain, smooth_routine fast, int pixel_size, const int32_t r[9]) {
        const size_t bytes = (size_t)viewer_state.frame_width * pixel_size, spare = 40;
        expected_.assign(bytes + spare, 0xA5);
        got_.assign(bytes + spare, 0xA5);
        plain(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], expected_.data());
        fast(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], got_.data());
        if (expected_ == got_) return true;
        size_t at = 0;
        while (expected_[at] == got_[at]) at++;
        ADD_FAILURE() << "smooth row of " << viewer_state.frame_width << " pixels from (" << r[0] << " + " << r[1]
                      << "k, " << r[2] << " + " << r[3] << "k, " << r[4] << " + " << r[5] << "k), row step (" << r[6]
                      << ", " << r[7] << ", " << r[8] << "): first difference at pixel " << at / pixel_size;
        return false;
    }

    std::vector<uint8_t> expected_, got_;

private:
    viewer_state_record saved_;
    guarded_face faces_[6];
};

TEST_F(span_fast, random_rows_match_the_plain_routine) {
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            SCOPED_TRACE(testing::Message() << variant_name(variant) << ", " << pixel_size << "-byte pixels");
            std::mt19937_64 random(1000 * variant + pixel_size);
            span_routine plain = span_routine_for(SPAN_PLAIN, pixel_size);
            span_routine fast = span_routine_for(variant, pixel_size);
            std::uniform_int_distribution<int> width(1, 200), kind(0, 7);
            const int face_sets = 200, rows_per_set = 1000;
            for (int set = 0; set < face_sets; set++) {
                random_faces(random, pixel_size);
                for (int row = 0; row < rows_per_set; row++) {
                    int32_t r[6];
                    random_ray(random, kind(random), r);
                    viewer_state.frame_width = width(random);
                    if (!same_row(plain, fast, pixel_size, r)) return;
                }
            }
        }
    }
}

// Rows the plain routine answers with black or with one-pixel runs: a zero ray, a dominant component
// of INT32_MIN, steps of INT32_MIN, rays at the 32-bit limits, and a slot without texels.
TEST_F(span_fast, rows_at_the_32_bit_limits_match_the_plain_routine) {
    const int32_t MIN = INT32_MIN, MAX = INT32_MAX;
    const int32_t rays[][6] = {
        {0, 0, 0, 0, 0, 0},           {MIN, 0, 5, 0, 5, 0},         {MAX, MIN, 0, 0, 0, 0},
        {MAX, -1, MAX, -1, MAX, -1},  {-MAX, 1, MAX, -1, -MAX, 1},  {MAX, MIN, MIN, MAX, 7, MIN},
        {1, MAX, 0, 0, 0, 0},         {65536, 0, 0, 0, 70000, 0},   {3, 1, -3, -1, 3, 0},
        {MAX - 100, 1, MAX - 100, 1, 0, 0},
    };
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            SCOPED_TRACE(testing::Message() << variant_name(variant) << ", " << pixel_size << "-byte pixels");
            for (int slot = 0; slot < 6; slot++) install_face(slot, 5 + slot, 9 - slot, pixel_size);
            viewer_state.faces[2] = image{0, 0, nullptr};  // +z has no texels: black from there on
            for (int width : {1, 7, 8, 9, 64, 301}) {
                viewer_state.frame_width = width;
                for (const auto& r : rays) {
                    if (!same_row(span_routine_for(SPAN_PLAIN, pixel_size), span_routine_for(variant, pixel_size),
                                  pixel_size, r)) {
                        return;
                    }
                }
            }
        }
    }
}

// Faces at the vector loops' size limit (16385 texels across, so |q| reaches 2^14) and one beyond it
// (sampled by the plain formula), rays with V near 2^31 whose quotient c * (size - 1) / V is an exact
// integer or within a few units of one in its numerator, the cases a rounded divide would get wrong.
TEST_F(span_fast, quotients_at_and_near_integers_match_the_plain_routine) {
    struct {
        int width, height;
    } const sizes[] = {{16385, 1}, {1, 16385}, {16384, 2}, {2, 16384}, {16386, 1}, {1, 16386}};
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            span_routine plain = span_routine_for(SPAN_PLAIN, pixel_size);
            span_routine fast = span_routine_for(variant, pixel_size);
            for (const auto& size : sizes) {
                SCOPED_TRACE(testing::Message() << variant_name(variant) << ", " << pixel_size << "-byte pixels, face "
                                                << size.width << " x " << size.height);
                for (int slot = 0; slot < 6; slot++) install_face(slot, size.width, size.height, pixel_size);
                std::mt19937_64 random(size.width * 7 + pixel_size);
                auto in = [&](int64_t low, int64_t high) {
                    return std::uniform_int_distribution<int64_t>(low, high)(random);
                };
                const int64_t span = (size.width > size.height ? size.width : size.height) - 1;
                for (int i = 0; i < 20000; i++) {
                    // V a multiple of size - 1 (every m gives an exact quotient) or any large value
                    int64_t V = in(0, 1) ? span * in((1 << 30) / span, INT32_MAX / span) : in(1 << 30, INT32_MAX);
                    int64_t m = in(-span, span);
                    // the c nearest to m * V / (size - 1), moved by a few units
                    int64_t c = m * V / span + in(-2, 2);
                    if (c > V) c = V;
                    if (c < -V) c = -V;
                    int32_t other = (int32_t)in(-V, V);
                    int32_t r[6] = {(int32_t)V, (int32_t)in(-3, 0), (int32_t)c, 0, other, 0};
                    if (size.height > size.width) std::swap(r[2], r[4]);  // the long side is the row
                    viewer_state.frame_width = (int)in(1, 40);
                    if (!same_row(plain, fast, pixel_size, r)) return;
                }
            }
        }
    }
}

// Whole frames through render_frame at 15, 16, 24 and 32 bits, with the variant forced and the
// renderer taken as load_faces takes it: random views, zooms, aspects, frame and face sizes.
TEST_F(span_fast, random_frames_match_the_plain_routine) {
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        ASSERT_TRUE(span_force_variant(variant));
        for (int bits : {15, 16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << variant_name(variant) << ", " << bits << " bits");
            const int pixel_size = (bits + 7) / 8;
            span_routine fast = span_renderer_for(bits);
            ASSERT_EQ(fast, span_routine_for(variant, pixel_size));
            std::mt19937_64 random(100 * variant + bits);
            viewer_state.device_bytes = pixel_size;
            std::vector<uint8_t> expected, got;
            for (int frame = 0; frame < 1000; frame++) {
                if (frame % 10 == 0) random_faces(random, pixel_size);
                random_view(random);
                render_both(fast, pixel_size, expected, got);
                ASSERT_EQ(expected, got) << "frame " << frame << ": " << viewer_state.frame_width << " x "
                                         << viewer_state.frame_height << ", yaw " << viewer_state.yaw << ", pitch "
                                         << viewer_state.pitch << ", roll " << viewer_state.roll << ", view_scale "
                                         << viewer_state.view_scale << ", aspect " << viewer_state.aspect;
            }
        }
    }
}

// The smooth renderers: random rows of every kind of ray with random row steps, on faces of random
// sizes with their pyramids, so that runs land on every level, sides of one texel included; the faces
// of distinct texels, then faces whose every channel is 0 or its largest value, so that the blends
// meet the extremes of their multiply-adds at every weight (a lane that saturated would differ).
TEST_F(span_fast, random_smooth_rows_match_the_plain_routine) {
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            for (bool extreme : {false, true}) {
                SCOPED_TRACE(testing::Message() << variant_name(variant) << ", " << pixel_size << "-byte pixels"
                                                << (extreme ? ", channels 0 or largest" : ""));
                std::mt19937_64 random(3000 * variant + pixel_size + (extreme ? 100 : 0));
                smooth_routine plain = smooth_routine_for(SPAN_PLAIN, pixel_size);
                smooth_routine fast = smooth_routine_for(variant, pixel_size);
                ASSERT_NE(fast, nullptr);
                std::uniform_int_distribution<int> width(1, 200), kind(0, 7);
                for (int set = 0; set < (extreme ? 20 : 100); set++) {
                    random_faces(random, pixel_size);
                    if (extreme) extreme_texels(random, pixel_size);
                    for (int row = 0; row < 500; row++) {
                        int32_t r[9], down[6];
                        random_ray(random, kind(random), r);
                        random_ray(random, kind(random), down);
                        r[6] = down[1], r[7] = down[3], r[8] = down[5];
                        viewer_state.frame_width = width(random);
                        if (!same_smooth_row(plain, fast, pixel_size, r)) return;
                    }
                }
            }
        }
    }
}

// Levels at the vector loops' size limit and one beyond, with positions exactly on a texel's edge of a
// fraction step or a few units off it, where a rounded divide would go wrong, for V on both sides of
// 2^26.
TEST_F(span_fast, smooth_positions_at_and_near_fraction_edges_match_the_plain_routine) {
    struct {
        int width, height;
    } const sizes[] = {{16385, 2}, {2, 16385}, {16386, 2}, {2, 16386}, {12289, 2}, {2, 10001}};
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            smooth_routine plain = smooth_routine_for(SPAN_PLAIN, pixel_size);
            smooth_routine fast = smooth_routine_for(variant, pixel_size);
            for (const auto& size : sizes) {
                SCOPED_TRACE(testing::Message() << variant_name(variant) << ", " << pixel_size << "-byte pixels, face "
                                                << size.width << " x " << size.height);
                for (int slot = 0; slot < 6; slot++) install_face(slot, size.width, size.height, pixel_size);
                std::mt19937_64 random(size.width * 5 + pixel_size);
                auto in = [&](int64_t low, int64_t high) {
                    return std::uniform_int_distribution<int64_t>(low, high)(random);
                };
                const int64_t span = ((size.width > size.height ? size.width : size.height) - 1) * 128;
                for (int i = 0; i < 20000; i++) {
                    // (V + c) span / (2V) an exact integer m, or a few units of c away from one; V large,
                    // or below 2^26, where the AVX2 loop takes its uncorrected quotient
                    const bool low = in(0, 1);
                    const int64_t top = low ? (1 << 26) - 1 : INT32_MAX, bottom = low ? 1 << 20 : 1 << 30;
                    // V = t span / 2 makes V + c = m t give the quotient m exactly
                    const int64_t t = in(bottom / (span / 2) + 1, top / (span / 2));
                    const bool exact = in(0, 1);
                    int64_t V = exact ? t * (span / 2) : in(bottom, top);
                    int64_t m = in(0, span);
                    int64_t c = (exact ? m * t - V : m * 2 * V / span - V) + in(-2, 2);
                    if (c > V) c = V;
                    if (c < -V) c = -V;
                    int32_t other = (int32_t)in(-V, V);
                    // tiny steps keep such faces on level 0
                    int32_t r[9] = {(int32_t)V, (int32_t)in(-3, 0), (int32_t)c, (int32_t)in(-1, 1), other, 0, 0, 0, 0};
                    if (size.height > size.width) std::swap(r[2], r[4]);
                    viewer_state.frame_width = (int)in(1, 40);
                    if (!same_smooth_row(plain, fast, pixel_size, r)) return;
                }
            }
        }
    }
}

// Whole smooth frames through render_frame at every depth, the renderer taken as prepare_smooth takes it.
TEST_F(span_fast, random_smooth_frames_match_the_plain_routine) {
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        ASSERT_TRUE(span_force_variant(variant));
        for (int bits : {15, 16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << variant_name(variant) << ", " << bits << " bits");
            const int pixel_size = (bits + 7) / 8;
            smooth_routine fast = smooth_renderer_for(bits);
            ASSERT_EQ(fast, smooth_routine_for(variant, pixel_size));
            std::mt19937_64 random(200 * variant + bits);
            viewer_state.device_bytes = pixel_size;
            viewer_state.span_renderer = span_routine_for(SPAN_PLAIN, pixel_size);
            viewer_state.smooth = 1;
            std::vector<uint8_t> expected, got;
            for (int frame = 0; frame < 300; frame++) {
                if (frame % 10 == 0) random_faces(random, pixel_size);
                random_view(random);
                const size_t bytes = (size_t)viewer_state.frame_width * viewer_state.frame_height * pixel_size;
                expected.assign(bytes, 0x5A);
                got.assign(bytes, 0x5A);
                viewer_state.smooth_renderer = smooth_routine_for(SPAN_PLAIN, pixel_size);
                viewer_state.frame_buffer = expected.data();
                render_frame();
                viewer_state.smooth_renderer = fast;
                viewer_state.frame_buffer = got.data();
                render_frame();
                viewer_state.frame_buffer = nullptr;
                ASSERT_EQ(expected, got) << "frame " << frame << ": " << viewer_state.frame_width << " x "
                                         << viewer_state.frame_height << ", yaw " << viewer_state.yaw << ", pitch "
                                         << viewer_state.pitch << ", roll " << viewer_state.roll << ", view_scale "
                                         << viewer_state.view_scale << ", aspect " << viewer_state.aspect;
            }
            viewer_state.smooth = 0;
        }
    }
}

TEST(span_choice, picks_avx2_where_it_runs_and_refuses_what_does_not) {
    // whichever was forced last, forcing the processor's best gives what load_faces would get
    const span_variant best = span_variant_runs(SPAN_AVX2) ? SPAN_AVX2 : SPAN_SSE2;
    ASSERT_TRUE(span_force_variant(best));
    EXPECT_EQ(span_chosen_variant(), best);
    EXPECT_EQ(span_renderer_for(32), span_routine_for(best, 4));
    EXPECT_TRUE(span_variant_runs(SPAN_SSE2));
    EXPECT_TRUE(span_force_variant(SPAN_PLAIN));
    EXPECT_EQ(span_renderer_for(24), span_render_24);
    EXPECT_EQ(span_renderer_for(16), span_render_16);
    EXPECT_EQ(span_renderer_for(15), span_render_16);
    EXPECT_EQ(span_renderer_for(8), nullptr);
    if (!span_variant_runs(SPAN_AVX2)) {
        EXPECT_FALSE(span_force_variant(SPAN_AVX2));
    }
    EXPECT_EQ(span_chosen_variant(), SPAN_PLAIN);
    ASSERT_TRUE(span_force_variant(best));
}

}  // namespace
