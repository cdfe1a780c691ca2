// Fifty opens in a row through the viewer's own keys, between a face set and a pyramid whose loader
// has tiles in flight at each switch: every time the face set is back on screen, the blocks and bytes
// our code holds are what they were the first time, and the pyramid's loader thread is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "app/app_test_util.h"
#include "platform/headless.h"
#include "platform/win32.h"
#include "state/viewer_state.h"
#include "thread_count.h"

namespace {

namespace fs = std::filesystem;

void write_ppm(const fs::path& file, int width, int height, int seed) {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; i++) {
        const unsigned char rgb[3] = {(unsigned char)(seed * 40), (unsigned char)i, (unsigned char)(i / width)};
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
}

// A pyramid of two levels (8 and 16 texels, 8-texel tiles), so that a frame asks the loader for tiles.
void write_pyramid(const fs::path& folder) {
    const std::string letters = "frbldu";
    for (int level = 1; level <= 2; level++) {
        fs::create_directories(folder / std::to_string(level));
        for (int face = 0; face < 6; face++)
            for (int row = 0; row < level; row++)
                for (int column = 0; column < level; column++)
                    write_ppm(folder / std::to_string(level) /
                                  (letters.substr(face, 1) + std::to_string(row) + "_" + std::to_string(column) + ".ppm"),
                              8, 8, face);
    }
    FILE* f = fopen((folder / "config.json").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%l/%s%y_%x\", \"extension\": \"ppm\", "
          "\"tileResolution\": 8, \"maxLevel\": 2, \"cubeResolution\": 16}}",
          f);
    fclose(f);
}

TEST(BrowseWalk, FiftyOpensHoldNoMoreThanOne) {
    std::string pattern = (fs::temp_directory_path() / "orvex_walk_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    for (int i = 0; i < 6; i++) write_ppm(dir / ("a" + std::to_string(i) + ".ppm"), 64, 64, i);
    write_pyramid(dir / "b");

    reset_app_state();
    headless_set_frame_history(1);
    const int OPENS = 50;
    int opens = 0;
    const size_t threads = thread_count();
    std::vector<long> blocks, bytes;  // with the face set on screen, after each return to it
    blocks.reserve(OPENS);
    bytes.reserve(OPENS);
    std::vector<size_t> threads_at_face_set, threads_at_pyramid;
    threads_at_face_set.reserve(OPENS);
    threads_at_pyramid.reserve(OPENS);
    headless_set_idle([&] {
        const HWND window = viewer_state.main_window;
        const bool at_pyramid = opens % 2 == 1;
        if (at_pyramid) {
            threads_at_pyramid.push_back(thread_count());
        } else {
            threads_at_face_set.push_back(thread_count_settled(threads));
            if (opens > 0) {  // the first time, the list is still to be read
                blocks.push_back(alloc_live_blocks());
                bytes.push_back(alloc_live_bytes());
            }
        }
        if (opens == OPENS) {
            headless_key(window, 'Q', false, false, false);
            return;
        }
        opens++;
        headless_key(window, at_pyramid ? 'P' : 'N', false, false, false);
    });
    std::string line = "-w 96x72 " + (dir / "a0.ppm").string();
    static char module;
    const int code = WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, line.data(), 10);
    headless_set_idle(nullptr);
    fs::remove_all(dir);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(opens, OPENS);
    EXPECT_TRUE(headless_boxes().empty());
    ASSERT_EQ(blocks.size(), (size_t)OPENS / 2);
    printf("blocks (bytes) held with the face set on screen:");
    for (size_t i = 0; i < blocks.size(); i++) {
        printf(" %ld (%ld)", blocks[i], bytes[i]);
        // Every block comes back; the bytes may differ by a container's room, which a busy machine can
        // make grow once (the window's queue, when the loader posted more messages at once than before).
        EXPECT_EQ(blocks[i], blocks[0]) << i;
        EXPECT_LE(bytes[i], bytes[0] + 1024) << i;
    }
    printf("\n");
    for (size_t count : threads_at_face_set) EXPECT_EQ(count, threads);
    for (size_t count : threads_at_pyramid) EXPECT_EQ(count, threads + 1);
    EXPECT_EQ(thread_count_settled(threads), threads);

    reset_app_state();
}

}  // namespace
