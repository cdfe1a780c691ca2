// Browsing: the folder's list by its rules on a temporary folder (face sets, pictures, pyramids, files
// it leaves out), the place of the name on screen in it and the steps through it; then the viewer
// walking such a folder with its keys and side buttons: forward and back, the ends, a set that fails
// and stays off the screen, the reload, and the quit keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/browse.h"
#include "app_test_util.h"
#include "platform/headless.h"
#include "platform/win32.h"
#include "thread_count.h"
#include "render/overlay_text.h"
#include "window/overlay.h"
#include "window/window_proc.h"

namespace {

namespace fs = std::filesystem;

// A PPM picture of one colour.
void write_ppm(const fs::path& file, int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; i++) {
        const unsigned char rgb[3] = {r, g, b};
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
}

void write_face(const fs::path& file, unsigned char r, unsigned char g, unsigned char b) {
    write_ppm(file, 2, 2, r, g, b);
}

void write_text(const fs::path& file, const std::string& text) {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
}

// Six faces prefix0.ppm .. prefix5.ppm of one colour.
void write_set(const fs::path& dir, const std::string& prefix, unsigned char r, unsigned char g, unsigned char b) {
    for (int i = 0; i < 6; i++) write_face(dir / (prefix + std::to_string(i) + ".ppm"), r, g, b);
}

// A pyramid of one level, one 8-texel tile a face, every tile of one colour.
void write_pyramid(const fs::path& folder, unsigned char r, unsigned char g, unsigned char b) {
    fs::create_directories(folder / "1");
    for (char letter : std::string("frbldu")) write_ppm(folder / "1" / (std::string(1, letter) + "0_0.ppm"), 8, 8, r, g, b);
    write_text(folder / "config.json",
               "{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%l/%s%y_%x\", \"extension\": \"ppm\", "
               "\"tileResolution\": 8, \"maxLevel\": 1, \"cubeResolution\": 8}}");
}

class Browse : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        reset_app_state();
        std::string pattern = (fs::temp_directory_path() / "orvex_browse_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        reset_app_state();
        fs::remove_all(dir);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }

    // The list's entries, folder included, in their order.
    static std::vector<std::string> entries(const browse_list& list) {
        std::vector<std::string> names;
        char name[FACE_NAME_SIZE];
        for (int place = 0; place < list.count; place++) {
            EXPECT_TRUE(browse_entry_name(&list, place, name, sizeof name));
            names.push_back(name);
        }
        return names;
    }

    // A folder of every kind the rules tell apart.
    void write_mixed_folder() {
        write_set(dir, "b", 10, 20, 30);
        write_set(dir, "B", 10, 20, 30);  // capitals sort first, in byte order
        for (int i : {0, 1, 2, 4, 5}) write_face(dir / ("gap" + std::to_string(i) + ".ppm"), 1, 2, 3);
        write_face(dir / "x18.ppm", 1, 2, 3);  // the index digit is the last 0..5: set x08.ppm
        write_face(dir / "sky.jpg", 1, 2, 3);  // no index digit: a picture, not a face
        write_text(dir / "notes4.txt", "not a picture");
        write_text(dir / "broken3.tga", "not a TGA either");
        write_pyramid(dir / "tour", 1, 2, 3);
        fs::create_directories(dir / "plain2.ppm");  // a folder without config.json
        write_face(dir / (std::string(246, 'l') + "0.ppm"), 1, 2, 3);
    }
};

TEST_F(Browse, TheFolderListsWhatTheModeOpensInByteOrder) {
    write_mixed_folder();
    // The one long name: its path does not fit with the folder, and is left out.
    ASSERT_GE(at(std::string(246, 'l') + "0.ppm").size(), (size_t)FACE_NAME_SIZE);
    struct mode_case {
        bool pictures;
        std::vector<std::string> expected;
    } cases[] = {
        {false, {"B0.ppm", "b0.ppm", "broken0.tga", "gap0.ppm", "tour", "x08.ppm"}},
        {true,
         {"B0.ppm", "B1.ppm", "B2.ppm", "B3.ppm", "B4.ppm", "B5.ppm", "b0.ppm", "b1.ppm", "b2.ppm", "b3.ppm", "b4.ppm",
          "b5.ppm", "broken3.tga", "gap0.ppm", "gap1.ppm", "gap2.ppm", "gap4.ppm", "gap5.ppm", "sky.jpg", "tour",
          "x18.ppm"}},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.pictures);
        browse_list list;
        ASSERT_TRUE(list_folder_of(at("b0.ppm").c_str(), c.pictures, &list));
        std::vector<std::string> expected;
        for (const std::string& name : c.expected) expected.push_back(at(name));
        EXPECT_EQ(entries(list), expected);
        free_browse_list(&list);
    }
}

TEST_F(Browse, TheNameOnScreenIsPlacedInItsFolder) {
    write_mixed_folder();
    const std::string current = fs::current_path().string();
    struct place_case {
        std::string name;
        bool pictures;
        int place;
        bool on_entry;
    } cases[] = {
        {at("b0.ppm"), false, 1, true},
        {at("b3.ppm"), false, 1, true},  // a face of the set stands for its set
        {at("b3.ppm"), true, 9, true},
        {at("tour"), false, 4, true},
        {at("tour/"), false, 4, true},
        {at("tour/config.json"), true, 19, true},
        {at("front.ppm"), false, 3, false},  // one of six names given: where it would sort
        {at("zz.ppm"), true, 21, false},
        {at("A.ppm"), true, 0, false},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.name);
        browse_list list;
        ASSERT_TRUE(list_folder_of(c.name.c_str(), c.pictures, &list));
        EXPECT_EQ(list.place, c.place);
        EXPECT_EQ(list.on_entry, c.on_entry);
        free_browse_list(&list);
    }
    // A name without a folder lists the current folder, by bare names; the long name now fits.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    browse_list list;
    EXPECT_TRUE(list_folder_of("gap2.ppm", false, &list));
    EXPECT_EQ(list.place, 3);
    EXPECT_EQ(list.count, 7);
    EXPECT_EQ(std::string(list.folder), "");
    char name[FACE_NAME_SIZE];
    EXPECT_TRUE(browse_entry_name(&list, 5, name, sizeof name));
    EXPECT_EQ(std::string(name), "tour");
    free_browse_list(&list);
    ASSERT_EQ(chdir(current.c_str()), 0);
    // A folder that cannot be read gives an empty list.
    EXPECT_FALSE(list_folder_of(at("gone/a0.ppm").c_str(), false, &list));
    EXPECT_EQ(list.count, 0);
}

TEST_F(Browse, StepsGoForwardAndBackAndStopAtTheEnds) {
    const char* names[] = {"p", "q", "r"};
    browse_list list;
    ASSERT_TRUE(list_names(names, 3, &list));
    struct step_case {
        int place;
        bool on_entry;
        int step;
        int expected;
    } cases[] = {
        {0, true, 1, 1},   {0, true, -1, -1}, {2, true, 1, -1},  {2, true, -1, 1},
        {0, false, 1, 0},  {0, false, -1, -1}, {2, false, 1, 2}, {2, false, -1, 1},
        {3, false, 1, -1}, {3, false, -1, 2},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place << " " << c.on_entry << " " << c.step);
        list.place = c.place;
        list.on_entry = c.on_entry;
        EXPECT_EQ(browse_step_place(&list, c.step), c.expected);
    }
    free_browse_list(&list);
}

TEST_F(Browse, NamesGivenTogetherKeepTheirOrderAndDropWhatIsTooLong) {
    const std::string long_name(FACE_NAME_SIZE, 'a');
    const char* names[] = {"z b.ppm", long_name.c_str(), "a b.ppm"};
    browse_list list;
    ASSERT_TRUE(list_names(names, 3, &list));
    EXPECT_EQ(entries(list), (std::vector<std::string>{"z b.ppm", "a b.ppm"}));
    EXPECT_EQ(list.place, 0);
    EXPECT_TRUE(list.on_entry);
    free_browse_list(&list);
}

TEST_F(Browse, AHundredThousandEntriesAreListed) {
    const int count = 100000;
    for (int i = 0; i < count; i++) {
        char name[32];
        snprintf(name, sizeof name, "p%06d.%s", (i * 7919) % count, i % 2 ? "tga" : "txt");
        FILE* f = fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    browse_list list;
    ASSERT_TRUE(list_folder_of(at("p000000.txt").c_str(), true, &list));
    ASSERT_EQ(list.count, count / 2);
    for (int place = 1; place < list.count; place++)
        ASSERT_LT(strcmp(list.text + list.names[place - 1], list.text + list.names[place]), 0);
    free_browse_list(&list);
    // Without -e the sets: p....0 to p....5 of a tenth of the names each counted once.
    ASSERT_TRUE(list_folder_of(at("p000000.txt").c_str(), false, &list));
    EXPECT_GT(list.count, 0);
    EXPECT_LT(list.count, count / 2);
    free_browse_list(&list);
}

// The viewer on a folder of three face sets (the second with a broken face) and a pyramid, each of
// one colour, driven by a script: each step runs when the queue has run dry, checks what the last
// step did and queues the next input.
class BrowseViewer : public Browse {
protected:
    std::vector<std::function<void()>> steps;
    size_t next_step = 0;

    void SetUp() override {
        Browse::SetUp();
        write_set(dir, "a", 200, 0, 0);
        write_set(dir, "b", 0, 0, 0);
        write_text(dir / "b3.ppm", "P6\n2 2\n255\n");  // ends before its pixels
        write_set(dir, "c", 0, 200, 0);
        write_pyramid(dir / "tour", 0, 0, 200);
        write_text(dir / "readme.txt", "not a panorama");
    }

    HWND window() const { return viewer_state.main_window; }
    void key(int vk, bool ctrl = false) { ASSERT_TRUE(headless_key(window(), vk, ctrl, false, false)); }
    void side_button(WORD button) { ASSERT_TRUE(PostMessageA(window(), WM_XBUTTONDOWN, MAKEWPARAM(0, button), 0)); }

    // The last frame shown is all of one colour (32-bit pixels: blue, green, red, 0) above the rows
    // where the overlay's message line goes (a failure's text lies there).
    static void expect_colour(int r, int g, int b) {
        ASSERT_FALSE(headless_frames().empty());
        const headless_frame& frame = headless_frames().back();
        const std::vector<uint8_t>& pixels = frame.pixels;
        ASSERT_FALSE(pixels.empty());
        const int message_rows = measure_text("x").height + OVERLAY_MARGIN;
        ASSERT_LT(message_rows, frame.height);
        const size_t end = (size_t)(frame.height - message_rows) * frame.width * 4;
        size_t other = 0;
        for (size_t i = 0; i + 3 < end; i += 4)
            other += pixels[i] != b || pixels[i + 1] != g || pixels[i + 2] != r;
        EXPECT_EQ(other, 0u) << "first pixel " << (int)pixels[2] << " " << (int)pixels[1] << " " << (int)pixels[0];
    }
    // The message line's rows of the last frame hold the overlay's band (darker pixels than the colour).
    static void expect_message_line(int r, int g, int b) {
        const headless_frame& frame = headless_frames().back();
        const size_t start = (size_t)(frame.height - OVERLAY_MARGIN - 2) * frame.width * 4;
        size_t darker = 0;
        for (size_t i = start; i + 3 < frame.pixels.size(); i += 4)
            darker += frame.pixels[i] < b || frame.pixels[i + 1] < g || frame.pixels[i + 2] < r;
        EXPECT_GT(darker, 0u) << "no message line";
    }
    static void expect_view(double yaw, double scale) {
        EXPECT_DOUBLE_EQ(viewer_state.yaw, yaw);
        EXPECT_DOUBLE_EQ(viewer_state.view_scale, scale);
    }

    // Runs the viewer with line's options and names through the steps; its exit code.
    int run(const std::string& line) {
        headless_set_idle([this] {
            if (next_step < steps.size()) steps[next_step++]();
        });
        std::vector<char> text = exact_line(line);
        static char module;
        const int code = WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, text.data(), 10);
        headless_set_idle(nullptr);
        EXPECT_EQ(next_step, steps.size()) << "the viewer ended before the script";
        EXPECT_TRUE(headless_boxes().empty());
        return code;
    }
};

TEST_F(BrowseViewer, KeysAndSideButtonsWalkTheFolderAndStopAtItsEnds) {
    size_t frames = 0;
    steps = {
        [&] {
            expect_colour(200, 0, 0);
            expect_view(0, 0.5);  // -z 2
            key(VK_RIGHT);
            key(VK_PRIOR);
        },
        [&] {
            expect_view(5, 0.5 / 1.1);
            key('N');  // b: its face 3 is broken
        },
        [&] {
            expect_colour(200, 0, 0);  // a stays, with its view, and the message line says why
            expect_message_line(200, 0, 0);
            expect_view(5, 0.5 / 1.1);
            key('N');
        },
        [&] {
            expect_colour(0, 200, 0);  // c, at its start view
            expect_view(0, 0.5);
            side_button(XBUTTON2);
        },
        [&] {
            expect_colour(0, 0, 200);  // the pyramid
            frames = headless_frames().size();
            side_button(XBUTTON2);
        },
        [&] {
            EXPECT_EQ(headless_frames().size(), frames) << "past the end: nothing to draw";
            key('P');
        },
        [&] {
            expect_colour(0, 200, 0);
            key(VK_BACK);  // b fails again; the place is on it all the same
        },
        [&] {
            expect_colour(0, 200, 0);
            side_button(XBUTTON1);
        },
        [&] {
            expect_colour(200, 0, 0);
            frames = headless_frames().size();
            key('P');
        },
        [&] {
            EXPECT_EQ(headless_frames().size(), frames) << "before the start: nothing to draw";
            key(VK_RIGHT);
            write_set(dir, "a", 255, 255, 255);
            key('R');
        },
        [&] {
            expect_colour(255, 255, 255);  // read again, the view kept
            expect_view(5, 0.5);
            key('W', true);
        },
    };
    testing::internal::CaptureStderr();
    const int code = run("-w 64x48 -z 2 " + at("a0.ppm"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GetDC(viewer_state.main_window), nullptr) << "the window is closed";
    const std::string failure = "orvex: " + at("b3.ppm") + ": truncated";
    EXPECT_NE(said.find(failure), std::string::npos) << said;
    EXPECT_NE(said.find(failure, said.find(failure) + 1), std::string::npos) << "said again the second time";
}

TEST_F(BrowseViewer, DroppedNamesOpenAndBecomeTheList) {
    steps = {
        [&] {
            const char* one[] = {nullptr};
            const std::string c = at("c4.ppm");
            one[0] = c.c_str();
            EXPECT_EQ(open_file_list(one, 1), nullptr);
            headless_invalidate(window());  // a message, so that the loop goes on
        },
        [&] {
            expect_colour(0, 200, 0);
            key('N');  // c's folder is the list: the pyramid follows
        },
        [&] {
            expect_colour(0, 0, 200);
            const std::string a = at("a0.ppm"), broken = at("b2.ppm"), tour = at("tour");
            const char* several[] = {tour.c_str(), broken.c_str(), a.c_str()};
            EXPECT_EQ(open_file_list(several, 3), nullptr);
            headless_invalidate(window());
        },
        [&] {
            expect_colour(0, 0, 200);
            key('N');
        },
        [&] {
            expect_colour(0, 0, 200);  // b fails
            int place = -1, count = 0;
            bool on_entry = false;
            browse_position(&place, &count, &on_entry);
            EXPECT_EQ(place, 1);
            EXPECT_EQ(count, 3);
            EXPECT_EQ(std::string(browse_failure()).rfind(at("b3.ppm") + ": ", 0), 0u) << browse_failure();
            key('N');
        },
        [&] {
            expect_colour(200, 0, 0);  // the list in the order given
            EXPECT_EQ(std::string(browse_failure()), "") << "b's failure is over";
            const std::string gone = at("gone3.ppm");
            const char* one[] = {gone.c_str()};
            const char* text = open_file_list(one, 1);
            ASSERT_NE(text, nullptr);
            // the set's first face tried (file 1) names it
            EXPECT_EQ(std::string(text), at("gone1.ppm") + ": No such file or directory");
            EXPECT_EQ(std::string(browse_failure()), text);
            headless_invalidate(window());
        },
        [&] {
            expect_colour(200, 0, 0);
            key('Q');
        },
    };
    testing::internal::CaptureStderr();
    const int code = run("-w 64x48 " + at("a0.ppm"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GetDC(viewer_state.main_window), nullptr) << "the window is closed";
}

TEST_F(BrowseViewer, QuitKeysEndWithExitCodeZeroAndTheLoaderJoined) {
    struct quit_case {
        int key;
        bool ctrl;
    } cases[] = {{'Q', false}, {'Q', true}, {'W', true}};
    for (const quit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << (char)c.key << (c.ctrl ? " with Ctrl" : ""));
        reset_app_state();
        next_step = 0;
        const size_t threads = thread_count();
        steps = {[&] {
            EXPECT_EQ(thread_count(), threads + 1) << "the pyramid's loader runs";
            key(c.key, c.ctrl);
        }};
        EXPECT_EQ(run("-w 64x48 " + at("tour")), 0);
        EXPECT_EQ(GetDC(viewer_state.main_window), nullptr) << "the window is closed";
        EXPECT_EQ(thread_count_settled(threads), threads);
    }
}

}  // namespace
