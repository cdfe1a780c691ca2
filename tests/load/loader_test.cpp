// The background tile loader against the synchronous path: random views while tiles arrive from the
// loader thread, with a roomy and a tight byte budget; every settled frame must equal the frame the
// synchronous loop gives for the same view. Run under ThreadSanitizer too (make test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "load/levels.h"
#include "load/loader.h"
#include "load/panorama.h"
#include "load/tile_cache.h"
#include "platform/headless.h"
#include "platform/win32.h"
#include "render/view.h"
#include "state/viewer_state.h"
#include "thread_count.h"

namespace {

namespace fs = std::filesystem;

// A 32-texel cube in 8-texel tiles: levels of 8, 16 and 32, each tile's colour telling its level,
// face and texel apart, so that a tile in the wrong place or at the wrong level changes the frame.
const int CUBE = 32, TILE = 8;

void write_tile(const fs::path& file, int level, int face, int x0, int y0, int width, int height) {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const unsigned char rgb[3] = {(unsigned char)(level * 70), (unsigned char)(face * 40 + (x0 + x) * 3),
                                          (unsigned char)((y0 + y) * 7)};
            fwrite(rgb, 1, 3, f);
        }
    fclose(f);
}

fs::path make_pyramid() {
    const fs::path dir = fs::temp_directory_path() / ("orvex-loader-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const char letters[] = "frbldu";
    for (int level = 1, size = CUBE / 4; level <= 3; level++, size *= 2) {
        fs::create_directories(dir / std::to_string(level));
        for (int face = 0; face < 6; face++)
            for (int row = 0; row * TILE < size; row++)
                for (int column = 0; column * TILE < size; column++) {
                    std::string name = std::string(1, letters[face]) + std::to_string(row) + "_" + std::to_string(column) + ".ppm";
                    write_tile(dir / std::to_string(level) / name, level, face, column * TILE, row * TILE, TILE, TILE);
                }
    }
    FILE* f = fopen((dir / "config.json").c_str(), "w");
    fprintf(f, "{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%%l/%%s%%y_%%x\", \"extension\": \"ppm\", "
               "\"tileResolution\": %d, \"maxLevel\": 3, \"cubeResolution\": %d}}",
            TILE, CUBE);
    fclose(f);
    return dir;
}

struct view {
    double yaw, pitch, scale;
};

void set_view(const view& v) {
    viewer_state.yaw = v.yaw;
    viewer_state.pitch = v.pitch;
    viewer_state.view_scale = v.scale;
}

std::vector<uint8_t> frame() {
    const size_t bytes = (size_t)viewer_state.frame_width * viewer_state.frame_height * viewer_state.device_bytes;
    return std::vector<uint8_t>(viewer_state.frame_buffer, viewer_state.frame_buffer + bytes);
}

// Draws until a frame wants no tile and none is on its way.
void settle() {
    if (!settle_with_loader(100)) ADD_FAILURE() << "the frame never settled";
}

// The tiles held beyond the budget are only ones the last frame drew or that arrived since.
void expect_within_budget() {
    int64_t evictable = 0;
    for (int64_t i = pyramid.config.level_first[2]; i < pyramid.config.tile_count; i++)
        if (pyramid.tiles[i] && pyramid.frame - pyramid.last_used[i] > 1) evictable += TILE * TILE * 4;
    EXPECT_TRUE(pyramid.bytes <= pyramid_byte_budget || evictable == 0) << pyramid.bytes;
}

class Loader : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = make_pyramid();
        headless_reset();
        headless_set_depth(32);
        viewer_state.frame_width = 48;
        viewer_state.frame_height = 36;
        viewer_state.frame_buffer = (uint8_t*)malloc((size_t)48 * 36 * 4);
    }
    void TearDown() override {
        stop_loader();
        close_pyramid();
        free(viewer_state.frame_buffer);
        viewer_state.frame_buffer = nullptr;
        pyramid_byte_budget = PYRAMID_DEFAULT_BUDGET;
        viewer_state.smooth = 0;
        set_view({0, 0, 1});
        fs::remove_all(dir);
    }
    // The frame the synchronous loop (orvex-snap's) gives for v, from a freshly opened pyramid.
    std::vector<uint8_t> reference(const view& v) {
        pyramid_record kept = pyramid;
        const viewer_state_record kept_state = viewer_state;  // the renderers the close takes away
        pyramid = {};
        EXPECT_EQ(load_pyramid(dir.c_str()), 0);
        set_view(v);
        render_frame();
        while (fetch_wanted_tiles(64) > 0) render_frame();
        std::vector<uint8_t> out = frame();
        close_pyramid();
        pyramid = kept;
        viewer_state = kept_state;
        return out;
    }
    // Random views while tiles arrive: no frame has a hole (every tile's red is its level's, never 0),
    // and every settled frame is the synchronous one.
    void soak(int64_t budget, bool smooth = false) {
        pyramid_byte_budget = budget;
        viewer_state.smooth = smooth;
        ASSERT_EQ(load_pyramid(dir.c_str()), 0);
        ASSERT_TRUE(start_loader(nullptr));
        std::mt19937 random(budget & 0xffff);
        std::uniform_real_distribution<double> angle(-180, 180), zoom(0.05, 1.5);
        for (int i = 0; i < 300; i++) {
            const view v = {angle(random), angle(random) / 2, zoom(random)};
            set_view(v);
            render_frame();
            const std::vector<uint8_t> drawn = frame();
            for (size_t p = 0; p < drawn.size(); p += 4)
                ASSERT_NE(drawn[p + 2], 0) << "view " << i << " pixel " << p / 4;
            request_wanted_tiles();
            // Whatever has arrived; the loader keeps working meanwhile. Storing frees past the budget.
            if (take_posted_tiles()) expect_within_budget();
            if (i % 30 == 29) {
                settle();
                const std::vector<uint8_t> got = frame();
                ASSERT_EQ(got, reference(v)) << "view " << i;
            }
        }
    }
};

TEST_F(Loader, RandomViewsSettleToTheSynchronousFrame) {
    soak(PYRAMID_DEFAULT_BUDGET);
}

// Smooth frames ask for the tiles of every tap, and draw from a coarser level until all are in.
TEST_F(Loader, SmoothRandomViewsSettleToTheSynchronousFrame) {
    soak(PYRAMID_DEFAULT_BUDGET, true);
}

TEST_F(Loader, ATightBudgetFreesTheOldestTilesAndStillSettles) {
    soak(6 * TILE * TILE * 4);  // six finer tiles: fewer than most frames draw
    EXPECT_GT(pyramid.bytes, 0);
}

// Smooth mode on a tiled cube (-s, the A key) draws from the tiles: no face pyramid is built, and the
// frame changes with the mode.
TEST_F(Loader, SmoothModeNeedsNoFacePyramids) {
    ASSERT_EQ(load_pyramid(dir.c_str()), 0);
    set_view({20, 10, 0.3});
    render_frame();
    while (fetch_wanted_tiles(64) > 0) render_frame();
    const std::vector<uint8_t> nearest = frame();
    viewer_state.smooth = 1;
    ASSERT_TRUE(prepare_smooth());
    for (const image_pyramid& p : viewer_state.pyramids) EXPECT_EQ(p.count, 0);
    render_frame();
    while (fetch_wanted_tiles(64) > 0) render_frame();
    EXPECT_NE(frame(), nearest);
    viewer_state.smooth = 0;
    render_frame();
    EXPECT_EQ(frame(), nearest);
}

// Requests withdrawn by a new frame and tiles never taken are freed by the stop (the sanitizer
// build's leak check holds this), and a second loader starts after it.
TEST_F(Loader, StopsWithRequestsAndTilesOutstanding) {
    ASSERT_EQ(load_pyramid(dir.c_str()), 0);
    for (int round = 0; round < 3; round++) {
        ASSERT_TRUE(start_loader(nullptr));
        set_view({45.0 * round, 10, 0.1});
        render_frame();
        EXPECT_GT(pyramid.wanted_count, 0);
        request_wanted_tiles();
        stop_loader();
        for (int64_t i = 0; i < pyramid.config.tile_count; i++) ASSERT_EQ(pyramid.pending[i], 0) << i;
    }
    take_posted_tiles();  // a message for tiles already freed finds nothing
    EXPECT_FALSE(take_loaded_tiles());
}

// Opening panorama after panorama: each unload, and each pyramid set aside for another, stops and
// joins the loader while it has tiles in flight (under ThreadSanitizer too); a pyramid put back
// after another failed to load starts a loader again and settles to the synchronous frame.
TEST_F(Loader, UnloadsJoinTheLoaderEveryTime) {
    const size_t alone = thread_count();
    for (int round = 0; round < 50; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(load_pyramid(dir.c_str()), 0);
        ASSERT_TRUE(start_loader(nullptr));
        EXPECT_EQ(thread_count(), alone + 1);
        const view v = {7.0 * round, 5, 0.1};
        set_view(v);
        render_frame();
        request_wanted_tiles();
        if (round % 2 == 0) {
            unload_panorama();
        } else {
            held_panorama held = {};
            set_panorama_aside(&held);
            EXPECT_EQ(thread_count_settled(alone), alone);
            EXPECT_FALSE(pyramid.open);
            EXPECT_EQ(viewer_state.tiled_renderer, nullptr);
            EXPECT_NE(load_pyramid((dir / "missing").c_str()), 0);  // the next one fails
            restore_panorama(&held);
            ASSERT_TRUE(pyramid.open);
            ASSERT_TRUE(start_loader(nullptr));
            settle();
            ASSERT_EQ(frame(), reference(v));
            unload_panorama();
        }
        EXPECT_EQ(thread_count_settled(alone), alone);
        EXPECT_FALSE(pyramid.open);
        EXPECT_EQ(viewer_state.span_renderer, nullptr);
        take_posted_tiles();  // the messages of a loader gone find nothing
    }
}

}  // namespace
