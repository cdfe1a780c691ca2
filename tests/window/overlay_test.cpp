// The overlay through the main loop: frames with every part off are render_frame's alone, each part
// goes into its corner of the frame after the render and stays there when the frame is shown again,
// the message goes when its time is up; the information's text for each kind of panorama; and the S
// key's file: its name, the folder it falls back to, and pixels without the overlay.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/readers.h"
#include "load/levels.h"
#include "load/panorama.h"
#include "load/tile_cache.h"
#include "pixel/convert.h"
#include "render/font.h"
#include "render/overlay_text.h"
#include "render/view.h"
#include "window/overlay.h"
#include "window/save.h"
#include "window/window_fixture.h"
#include "window/window_proc.h"

namespace {

namespace fs = std::filesystem;

// The frame the recording renderer leaves after the render numbered serial.
std::vector<uint8_t> rendered(int serial) {
    const size_t row = (size_t)viewer_state.frame_width * viewer_state.device_bytes;
    std::vector<uint8_t> frame(row * viewer_state.frame_height);
    for (int y = 0; y < viewer_state.frame_height; y++)
        for (size_t i = 0; i < row; i++) frame[y * row + i] = pattern_byte(serial, y, i);
    return frame;
}

// frame with text drawn into the corner, as the overlay places it.
std::vector<uint8_t> with_text(std::vector<uint8_t> frame, text_corner corner, const char* text) {
    const text_frame f = {frame.data(), viewer_state.frame_width, viewer_state.frame_height,
                          (ptrdiff_t)viewer_state.frame_width * viewer_state.device_bytes, viewer_state.device_bits};
    draw_text_in_corner(&f, corner, OVERLAY_MARGIN, text);
    return frame;
}

std::vector<uint8_t> info_text() {
    char text[OVERLAY_INFO_SIZE];
    overlay_info_text(text, sizeof text);
    return std::vector<uint8_t>(text, text + strlen(text) + 1);
}

// The last frame presented, as packed rows.
const std::vector<uint8_t>& shown() { return headless_frames().back().pixels; }

// A message that changes nothing, so that the loop makes a pass for a redraw raised outside it (as
// a timer's message will).
void nudge() { PostMessageA(viewer_state.main_window, WM_LBUTTONUP, 0, 0); }

void press(int key, bool shift = false) {
    headless_key(viewer_state.main_window, key, false, shift, false);
    ASSERT_EQ(pump(), 0);
}

using overlay_test = window_test;

// At every depth, with an odd width (rows padded when shown): I, H and ? put their parts in their
// corners of the rendered frame, a repaint shows the same frame without a render, and with the parts
// off again every frame is the render's own, byte for byte.
TEST_F(overlay_test, parts_go_into_the_rendered_frame_and_leave_it_untouched_when_off) {
    for (int bits : {15, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        reset_window_state();
        open_window(bits, 301, 221);
        press(VK_RIGHT);
        EXPECT_EQ(shown(), rendered(render_serial)) << "every part off";

        press('I');
        const std::vector<uint8_t> info = info_text();
        const std::vector<uint8_t> with_info = with_text(rendered(render_serial), TEXT_TOP_LEFT, (const char*)info.data());
        EXPECT_NE(with_info, rendered(render_serial));
        EXPECT_EQ(shown(), with_info);

        press(VK_OEM_2, true);  // ?
        const std::vector<uint8_t> both =
            with_text(with_text(rendered(render_serial), TEXT_TOP_LEFT, (const char*)info_text().data()),
                      TEXT_TOP_RIGHT, overlay_key_list);
        EXPECT_EQ(shown(), both);

        span_rows.clear();
        headless_invalidate(viewer_state.main_window);
        ASSERT_EQ(pump(), 0);
        EXPECT_TRUE(span_rows.empty()) << "a repaint renders nothing";
        EXPECT_EQ(shown(), both) << "and still shows the overlay";

        press('H');
        press('I');
        EXPECT_EQ(shown(), rendered(render_serial)) << "both off again";
        press(VK_OEM_2, false);  // / alone is no key of ours
        press(VK_LEFT);
        EXPECT_EQ(shown(), rendered(render_serial));
    }
}

// The list is all glyphs of the font (no replacement boxes) and fits the default 640 x 480 window.
TEST(key_list, is_printable_and_fits_the_default_window) {
    for (const char* c = overlay_key_list; *c; c++)
        EXPECT_TRUE(*c == '\n' || (*c >= FONT_FIRST_CHAR && *c <= FONT_LAST_CHAR)) << (int)*c;
    const text_size size = measure_text(overlay_key_list);
    EXPECT_LE(size.width + 2 * OVERLAY_MARGIN, 640);
    EXPECT_LE(size.height + 2 * OVERLAY_MARGIN, 480);
}

TEST_F(overlay_test, a_message_stays_in_its_corner_until_it_expires) {
    open_window(24, 200, 120);
    overlay_message("saved the view to pano0-view-1.png");
    EXPECT_EQ(viewer_state.redraw, REDRAW_FULL);
    nudge();
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(shown(), with_text(rendered(render_serial), TEXT_BOTTOM_LEFT, "saved the view to pano0-view-1.png"));

    overlay_message("a later one takes its place");
    nudge();
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(shown(), with_text(rendered(render_serial), TEXT_BOTTOM_LEFT, "a later one takes its place"));

    // The later message restarted the wait: just before its time it is still shown, then its timer
    // takes it away by itself.
    const uint64_t shown_at = headless_clock();
    headless_sleep_until(shown_at + OVERLAY_MESSAGE_MS - 1);
    ASSERT_EQ(pump(), 0);
    headless_sleep_until(0);
    nudge();
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(shown(), with_text(rendered(render_serial), TEXT_BOTTOM_LEFT, "a later one takes its place"));
    headless_sleep_until(shown_at + OVERLAY_MESSAGE_MS);
    ASSERT_EQ(pump(), 0);
    headless_sleep_until(0);
    EXPECT_EQ(headless_clock(), shown_at + OVERLAY_MESSAGE_MS);
    EXPECT_EQ(shown(), rendered(render_serial));
    EXPECT_FALSE(overlay_expire()) << "nothing left to expire";
    EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);
}

// ---- The information's text ------------------------------------------------------------------

// A folder of its own for one test, removed with it.
struct scratch {
    fs::path dir;
    explicit scratch(const char* name) {
        dir = fs::temp_directory_path() / (std::string("orvex-overlay-") + name + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~scratch() {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// A width x height PPM of one grey.
void write_ppm(const std::string& path, int width, int height, int grey = 90) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height * 3; i++) fputc(grey, f);
    fclose(f);
}

std::string info() {
    char text[OVERLAY_INFO_SIZE];
    overlay_info_text(text, sizeof text);
    return text;
}

struct info_test : window_test {
    void SetUp() override {
        window_test::SetUp();
        headless_set_depth(32);
    }
    void TearDown() override {
        close_pyramid();
        for (image& face : viewer_state.faces) free_image(&face);
        for (image_pyramid& levels : viewer_state.pyramids) free_pyramid(&levels);
        drop_spare_picture();
        pyramid_byte_budget = PYRAMID_DEFAULT_BUDGET;
        window_test::TearDown();
    }
    // Loads names (one, or six) with the options already set in viewer_state.
    void load(std::vector<std::string> names) {
        char buffers[6][FACE_NAME_SIZE];
        char* face_names[6];
        for (int i = 0; i < 6; i++) {
            snprintf(buffers[i], FACE_NAME_SIZE, "%s", names[names.size() == 6 ? i : 0].c_str());
            face_names[i] = buffers[i];
        }
        ASSERT_EQ(load_panorama(face_names), 0);
        overlay_set_file(face_names[0]);
    }
};

TEST_F(info_test, a_face_set_its_place_angles_field_and_mode) {
    scratch s("faces");
    std::vector<std::string> names;
    for (int i = 0; i < 6; i++) {
        names.push_back(s / ("pano" + std::to_string(i) + ".ppm"));
        write_ppm(names.back(), 8, 8);
    }
    load(names);
    EXPECT_EQ(info(), "pano0.ppm  1/1\nfaces 8x8\nyaw 0.0  pitch 0.0  roll 0.0\nfield 90.0  nearest\n");

    overlay_place_routine = [](int* k, int* n) {
        *k = 3;
        *n = 7;
    };
    viewer_state.yaw = 370.0;  // angles are shown within -180 to 180
    viewer_state.pitch = -45.3;
    viewer_state.roll = 190.0;
    viewer_state.view_scale = 0.57735026918962576;  // tan 30 degrees
    viewer_state.smooth = 1;  // asked for, but no levels yet: frames are still nearest
    EXPECT_EQ(info(), "pano0.ppm  3/7\nfaces 8x8\nyaw 10.0  pitch -45.3  roll -170.0\nfield 60.0  nearest\n");
    ASSERT_TRUE(prepare_smooth());
    viewer_state.yaw = -0.01;  // no "-0.0"
    EXPECT_EQ(info(), "pano0.ppm  3/7\nfaces 8x8\nyaw 0.0  pitch -45.3  roll -170.0\nfield 60.0  smooth\n");
}

TEST_F(info_test, a_picture_and_a_packed_cube_name_their_kind_and_size) {
    scratch s("pictures");
    write_ppm(s / "wide.ppm", 64, 32);
    viewer_state.equirect = 1;
    load({s / "wide.ppm"});
    const std::string picture = info();
    EXPECT_EQ(picture.substr(0, picture.find('\n') + 1), "wide.ppm  1/1\n");
    const std::string kind = picture.substr(picture.find('\n') + 1);
    EXPECT_EQ(kind.rfind("picture 64x32, faces " + std::to_string(viewer_state.faces[0].width) + "x", 0), 0u) << kind;

    for (image& face : viewer_state.faces) free_image(&face);  // the loaders fill empty slots
    write_ppm(s / "strip.ppm", 48, 8);
    viewer_state.equirect = 0;
    viewer_state.cube_layout = 1;  // 6x1
    load({s / "strip.ppm"});
    EXPECT_EQ(info(), "strip.ppm  1/1\npacked cube, faces 8x8\nyaw 0.0  pitch 0.0  roll 0.0\nfield 90.0  nearest\n");
}

// A pyramid of 512 texels a face in tiles of 256: level 1 is one tile a face, level 2 four; each
// level a grey of its own.
void write_pyramid(const scratch& s) {
    const char letters[] = "frbldu";
    for (int level = 1; level <= 2; level++) {
        fs::create_directories(s.dir / std::to_string(level));
        for (int face = 0; face < 6; face++)
            for (int row = 0; row < level; row++)
                for (int column = 0; column < level; column++)
                    write_ppm(s / (std::to_string(level) + "/" + letters[face] + std::to_string(row) + "_" +
                                   std::to_string(column) + ".ppm"),
                              256, 256, 60 * level);
    }
    FILE* f = fopen((s / "config.json").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%l/%s%y_%x\", \"extension\": \"ppm\", "
          "\"tileResolution\": 256, \"maxLevel\": 2, \"cubeResolution\": 512}}",
          f);
    fclose(f);
}

TEST_F(info_test, a_pyramid_its_level_drawn_and_tiles_against_the_budget) {
    scratch s("pyramid");
    write_pyramid(s);
    viewer_state.tile_budget_mib = 64;
    viewer_state.frame_width = 320;
    viewer_state.frame_height = 240;
    viewer_state.frame_buffer = (uint8_t*)malloc((size_t)320 * 240 * 4);
    load({s.dir.string()});
    const std::string head = "orvex-overlay-pyramid-" + std::to_string(getpid()) +
                             "  1/1\npyramid, faces 512x512, 2 levels of 256 tiles\n"
                             "yaw 0.0  pitch 0.0  roll 0.0\nfield 90.0  nearest\n";
    // The first frame: the coarsest level's six tiles of 256 KiB.
    render_frame();
    EXPECT_EQ(info(), head + "level 1 of 2  tiles 6, 1.5 of 64.0 MiB\n");

    // Every tile the view wants: the front face's four of level 2 at least, the finest drawn.
    while (fetch_wanted_tiles(64) > 0) render_frame();
    render_frame();  // the loop's last look ended the frame it had drawn
    long long tiles = 0;
    double held = 0, budget = 0;
    const std::string all = info();
    ASSERT_EQ(all.rfind(head + "level 2 of 2  tiles ", 0), 0u) << all;
    ASSERT_EQ(sscanf(all.c_str() + head.size(), "level 2 of 2  tiles %lld, %lf of %lf MiB", &tiles, &held, &budget), 3);
    EXPECT_GE(tiles, 10);
    EXPECT_LE(tiles, 30);
    EXPECT_DOUBLE_EQ(held, tiles * 0.25);
    EXPECT_DOUBLE_EQ(budget, 64.0);
}

// ---- S: the file -------------------------------------------------------------------------------

std::string created(const std::string& first_name) {
    char path[512], reason[128] = "";
    FILE* file = create_view_file(first_name.c_str(), path, sizeof path, reason, sizeof reason);
    if (!file) return std::string("failed: ") + reason;
    fclose(file);
    return path;
}

TEST(save_name, name_number_and_folder) {
    scratch s("names");
    const std::string d = s.dir.string() + "/";
    fs::create_directories(s.dir / "tour");
    fs::create_directories(s.dir / "with.dots");
    struct name_case {
        std::string first_name, file;
    } cases[] = {
        {d + "pano0.bmp", d + "pano0-view-1.png"},
        {d + "pano0.bmp", d + "pano0-view-2.png"},  // K counts up past existing files
        {d + "pano0.jpg", d + "pano0-view-3.png"},  // another extension, the same NAME
        {d + "tour/config.json", d + "tour/config-view-1.png"},
        {d + "tour/", d + "tour-view-1.png"},  // a pyramid named by its folder sits beside it
        {d + "tour", d + "tour-view-2.png"},
        {d + "with.dots/a.b.c", d + "with.dots/a.b-view-1.png"},
        {d + ".hidden", d + ".hidden-view-1.png"},
    };
    for (const name_case& c : cases) EXPECT_EQ(created(c.first_name), c.file) << c.first_name;

    // The first free number, even below one taken.
    fs::remove(d + "pano0-view-2.png");
    EXPECT_EQ(created(d + "pano0.bmp"), d + "pano0-view-2.png");
    EXPECT_EQ(created(d + "pano0.bmp"), d + "pano0-view-4.png");
}

// A folder that cannot take the file: the current folder takes it, numbered on its own.
TEST(save_name, an_unwritable_folder_falls_back_to_the_current_folder) {
    scratch s("fallback");
    fs::create_directories(s.dir / "here");
    fs::create_directories(s.dir / "read-only");
    const fs::path before = fs::current_path();
    fs::current_path(s.dir / "here");
    EXPECT_EQ(created(s / "missing/pano0.bmp"), "pano0-view-1.png");
    EXPECT_EQ(created(s / "missing/pano0.bmp"), "pano0-view-2.png");
    EXPECT_EQ(created("pano0.bmp"), "pano0-view-3.png");  // a bare name: the current folder is its own
    // Permissions bind no superuser: the read-only case runs only for others.
    if (geteuid() != 0) {
        fs::permissions(s.dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(created(s / "read-only/shot.tif"), "shot-view-1.png");
        EXPECT_FALSE(fs::exists(s.dir / "read-only/shot-view-1.png"));
    }
    fs::current_path(before);
}

// S through the key table at 16 and 24 bits, with the information shown: the file holds the frame
// render_frame gives, as RGB, without the overlay; the frame shown afterwards says where it went.
TEST_F(overlay_test, s_writes_the_rendered_frame_without_the_overlay_and_says_where) {
    scratch s("save");
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        reset_window_state();
        open_window(bits, 37, 21);
        overlay_set_file((s / "pano0.ppm").c_str());
        press('I');
        press('S');
        const std::string path = s / (bits == 16 ? "pano0-view-1.png" : "pano0-view-2.png");
        const std::vector<uint8_t> saved_frame = rendered(render_serial - 1);  // S renders its own
        const std::string message = "saved the view to " + path;
        EXPECT_EQ(shown(), with_text(with_text(rendered(render_serial), TEXT_TOP_LEFT, (const char*)info_text().data()),
                                     TEXT_BOTTOM_LEFT, message.c_str()));

        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        image png = {0, 0, nullptr};
        ASSERT_EQ(read_png(&png, f), 0);
        fclose(f);
        ASSERT_EQ(png.width, 37);
        ASSERT_EQ(png.height, 21);
        std::vector<uint8_t> want((size_t)37 * 21 * 3);
        device_to_rgb(saved_frame.data(), (size_t)37 * 21, viewer_state.device_bytes, want.data());
        EXPECT_EQ(std::vector<uint8_t>(png.pixels, png.pixels + want.size()), want);
        free_image(&png);
    }
}

// A pyramid's view is saved as orvex-snap renders it: with every tile the view wants, not the coarser
// stand-ins the frame on screen may still show.
TEST_F(overlay_test, s_of_a_pyramid_saves_the_frame_with_every_tile_it_wants) {
    scratch s("save-pyramid");
    write_pyramid(s);
    open_window(32, 320, 240);
    ASSERT_EQ(load_pyramid(s.dir.c_str()), 0);
    overlay_set_file(s.dir.c_str());
    press(VK_PRIOR);  // a frame of the coarsest tiles alone: no loader runs here
    const std::vector<uint8_t> coarse = shown();
    press('S');
    const std::string path = s.dir.string() + "-view-1.png";
    render_frame();
    const std::vector<uint8_t> complete(viewer_state.frame_buffer, viewer_state.frame_buffer + coarse.size());
    EXPECT_NE(complete, coarse);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    image png = {0, 0, nullptr};
    ASSERT_EQ(read_png(&png, f), 0);
    fclose(f);
    remove(path.c_str());
    std::vector<uint8_t> want((size_t)320 * 240 * 3);
    device_to_rgb(complete.data(), (size_t)320 * 240, 4, want.data());
    ASSERT_EQ(png.width, 320);
    EXPECT_EQ(std::vector<uint8_t>(png.pixels, png.pixels + want.size()), want);
    free_image(&png);
    close_pyramid();
}

}  // namespace
