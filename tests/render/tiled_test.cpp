// Tests of the tiled renderers through their tile source alone, built here with no file and no cache:
// faces cut into tiles that do not divide them draw the face set's frames, nearest and smooth; a tile
// that is not there draws black where no level stands in and is wanted once, unless it cannot come; a
// source that is not open draws black.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/render_test_util.h"
#include "render/smooth.h"
#include "render/tiled.h"
#include "render/view.h"

namespace {

const int SIZE = 7, TILE = 3, TILES = 3, BITS = 3;  // three tiles a side, the last one texel wide
const int FRAME_W = 48, FRAME_H = 36;

// One level of six faces, each face file that of the same slot with no turn, in tiles of TILE.
class tiled_faces : public testing::Test {
protected:
    void install(int pixel_size) {
        pixel_size_ = pixel_size;
        faces_.encoded_faces(SIZE, pixel_size, BITS);
        source_ = {};
        source_.levels = 1;
        source_.tile_size = TILE;
        source_.level_size[1] = SIZE;
        source_.level_tiles[1] = TILES;
        source_.level_first[1] = 0;
        source_.run_sizes[0] = SIZE;
        const int64_t count = 6 * TILES * TILES;
        tiles_.assign(count, {});
        pointers_.assign(count, nullptr);
        failed_.assign(count, 0);
        last_used_.assign(count, 0);
        wanted_.assign(count, 0);
        wanted_list_.assign(TILED_WANTED_MAX, 0);
        for (int slot = 0; slot < 6; slot++) {
            source_.mapping[1][slot] = {0, 0, 1, 0, 0, 1};
            source_.slot_file[slot] = slot;
            for (int ty = 0; ty < TILES; ty++) {
                for (int tx = 0; tx < TILES; tx++) {
                    const int width = SIZE - tx * TILE < TILE ? SIZE - tx * TILE : TILE;
                    const int height = SIZE - ty * TILE < TILE ? SIZE - ty * TILE : TILE;
                    std::vector<uint8_t>& tile = tiles_[index(slot, ty, tx)];
                    tile.resize((size_t)width * height * pixel_size);
                    const uint8_t* face = viewer_state.faces[slot].pixels;
                    for (int row = 0; row < height; row++)
                        memcpy(&tile[(size_t)row * width * pixel_size],
                               face + ((size_t)(ty * TILE + row) * SIZE + tx * TILE) * pixel_size,
                               (size_t)width * pixel_size);
                    pointers_[index(slot, ty, tx)] = tile.data();
                }
            }
        }
        source_.tiles = pointers_.data();
        source_.failed = failed_.data();
        source_.last_used = last_used_.data();
        source_.wanted = wanted_.data();
        source_.wanted_list = wanted_list_.data();
        source_.frame = 1;
        source_.open = true;
        tiled_source = &source_;
        frame_.assign((size_t)FRAME_W * FRAME_H * pixel_size, 0);
        viewer_state.frame_width = FRAME_W;
        viewer_state.frame_height = FRAME_H;
        viewer_state.frame_buffer = frame_.data();
        viewer_state.device_bytes = pixel_size;
    }
    void TearDown() override { tiled_source = nullptr; }

    static int64_t index(int file, int ty, int tx) { return (int64_t)file * TILES * TILES + ty * TILES + tx; }

    // A frame of the view (yaw, pitch, scale), by the face set's plain renderers or the tiled ones.
    std::vector<uint8_t> frame(double yaw, double pitch, double scale, bool smooth, bool tiled) {
        viewer_state.yaw = yaw, viewer_state.pitch = pitch, viewer_state.roll = 0;
        viewer_state.view_scale = scale;
        viewer_state.smooth = smooth;
        if (tiled) {
            viewer_state.span_renderer = tile_span_routine_for(pixel_size_);
            viewer_state.tiled_renderer = tile_routine_for(pixel_size_, false);
            viewer_state.smooth_renderer = tile_routine_for(pixel_size_, true);
            source_.frame_row = 0;
        } else {
            viewer_state.span_renderer = span_for_size(pixel_size_);
            viewer_state.tiled_renderer = nullptr;
            viewer_state.smooth_renderer = smooth_routine_for(SPAN_PLAIN, pixel_size_);
        }
        memset(frame_.data(), 0x5A, frame_.size());  // so that a row left undrawn shows
        render_frame();
        return frame_;
    }

    render_state faces_;
    tile_source source_;
    int pixel_size_ = 0;
    std::vector<std::vector<uint8_t>> tiles_;
    std::vector<uint8_t*> pointers_;
    std::vector<uint8_t> failed_;
    std::vector<uint32_t> last_used_, wanted_;
    std::vector<int64_t> wanted_list_;
    std::vector<uint8_t> frame_;
};

struct view_case {
    double yaw, pitch, scale;
};
const view_case views[] = {{0, 0, 1}, {37, -20, 0.3}, {-120, 65, 2.5}, {200, -89, 0.8}, {45, 35.26, 4}};

TEST_F(tiled_faces, AllTilesThereDrawTheFaceSetsFramesNearestAndSmooth) {
    for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
        install(pixel_size);
        for (const view_case& v : views) {
            for (bool smooth : {false, true}) {
                SCOPED_TRACE(testing::Message() << pixel_size << "-byte pixels, yaw " << v.yaw << ", pitch " << v.pitch
                                                << ", scale " << v.scale << (smooth ? ", smooth" : ""));
                EXPECT_EQ(frame(v.yaw, v.pitch, v.scale, smooth, true), frame(v.yaw, v.pitch, v.scale, smooth, false));
                EXPECT_EQ(source_.wanted_count, 0);
            }
        }
    }
}

TEST_F(tiled_faces, AMissingTileDrawsBlackAndIsWantedUnlessItCannotCome) {
    install(4);
    const std::vector<uint8_t> whole = frame(37, -20, 0.3, false, false);
    // the tile that the frame's centre pixel draws from
    const size_t centre = ((size_t)FRAME_H / 2 * FRAME_W + FRAME_W / 2) * 4;
    const texel_id id = decode_texel(read_pixel(&whole[centre], 4), BITS);
    ASSERT_GE(id.slot, 0);
    const int64_t missing = index(id.slot, id.row / TILE, id.column / TILE);
    pointers_[missing] = nullptr;
    for (bool can_come : {true, false}) {
        SCOPED_TRACE(can_come ? "the tile can come" : "the tile cannot come");
        failed_[missing] = can_come ? 0 : 1;
        source_.wanted_count = 0;
        wanted_.assign(wanted_.size(), 0);
        const std::vector<uint8_t> drawn = frame(37, -20, 0.3, false, true);
        EXPECT_EQ(read_pixel(&drawn[centre], 4), 0u);
        for (size_t p = 0; p < drawn.size(); p += 4) {
            const uint32_t value = read_pixel(&drawn[p], 4);
            if (value != 0) {
                ASSERT_EQ(value, read_pixel(&whole[p], 4)) << "pixel " << p / 4;
            }
        }
        if (can_come) {
            ASSERT_EQ(source_.wanted_count, 1);
            EXPECT_EQ(wanted_list_[0], missing);
            EXPECT_GT(wanted_[missing], 0u);
        } else {
            EXPECT_EQ(source_.wanted_count, 0);
        }
    }
}

TEST_F(tiled_faces, ASourceNotOpenDrawsBlack) {
    install(3);
    source_.open = false;
    const std::vector<uint8_t> drawn = frame(0, 0, 1, false, true);
    EXPECT_EQ(drawn, std::vector<uint8_t>(drawn.size(), 0));
    EXPECT_EQ(frame(0, 0, 1, true, true), drawn);
    tiled_source = nullptr;
    EXPECT_EQ(frame(0, 0, 1, false, true), drawn);
}

}  // namespace
