// WinMain from the command line to its exit code: the boxes it shows, their captions and texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "app_test_util.h"
#include "platform/win32.h"

namespace {

struct shown_box {
    std::string caption;
    std::string text;
    bool operator==(const shown_box&) const = default;
};

// A temporary directory holding tiny valid faces pano0.ppm to pano5.ppm.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        reset_app_state();
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex_app_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        reset_app_state();
        std::filesystem::remove_all(dir);
    }

    std::string face(int index) const { return dir + "/pano" + std::to_string(index) + ".ppm"; }

    // Writes the six faces, leaving out the file indexes in missing.
    void write_faces(const std::set<int>& missing = {}) const {
        for (int i = 0; i < 6; ++i) {
            std::filesystem::remove(face(i));
            if (missing.count(i)) continue;
            FILE* f = fopen(face(i).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const char header[] = "P6\n2 2\n255\n";
            const unsigned char raster[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 40, 80, 120};
            fwrite(header, 1, sizeof(header) - 1, f);
            fwrite(raster, 1, sizeof(raster), f);
            fclose(f);
        }
    }

    std::string six_names() const {
        std::string line;
        for (int i = 0; i < 6; ++i) line += (i ? " " : "") + face(i);
        return line;
    }

    // Runs WinMain on an exact-size copy of line and returns its exit code; boxes gets what it showed.
    int run(const std::string& line, std::vector<shown_box>* boxes) {
        std::vector<char> text = exact_line(line);
        static char module;
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(&module);
        int code = WinMain(instance, nullptr, text.data(), 10);
        EXPECT_EQ(viewer_state.instance, instance);
        boxes->clear();
        for (const headless_box& box : headless_boxes()) {
            EXPECT_EQ(box.owner, nullptr);
            EXPECT_EQ(box.style, static_cast<UINT>(MB_OK));
            boxes->push_back({box.caption, box.text});
        }
        return code;
    }

    // Each command line ends at start-up with exit code 1 and exactly its one box, no window.
    void expect_failures(const std::vector<std::pair<std::string, shown_box>>& failures) {
        for (const auto& [line, box] : failures) {
            SCOPED_TRACE(line);
            reset_app_state();
            std::vector<shown_box> boxes;
            EXPECT_EQ(run(line, &boxes), 1);
            EXPECT_EQ(boxes, std::vector<shown_box>{box});
            EXPECT_EQ(viewer_state.main_window, nullptr);
        }
    }

    std::string dir;
};

}  // namespace

TEST_F(Startup, OnlyOptionsShowTheHelpAndExitWithZero) {
    const shown_box help = {"Parametrs", help_text};
    const std::vector<std::pair<std::string, std::vector<shown_box>>> cases = {
        {"", {help}},
        {"-h", {help}},
        {"-g", {help}},
        {"-hh", {help, help}},
        {"-z 2 --", {help}},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        reset_app_state();
        std::vector<shown_box> boxes;
        EXPECT_EQ(run(line, &boxes), 0);
        EXPECT_EQ(boxes, expected);
        EXPECT_TRUE(headless_frames().empty());
    }
}

TEST_F(Startup, BadNamesShowOneErrorBox) {
    write_faces();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-g " + face(0) + " " + face(1), "Wrong number of filenames"},
        {"-h " + face(0) + " " + face(1) + " " + face(2), "Wrong number of filenames"},
        // Relative: the temporary directory's random name may hold an index digit itself.
        {"shot7.ppm", "Unable to find digit 0..6 in filename"},
    };
    for (const auto& [line, text] : cases) {
        SCOPED_TRACE(line);
        reset_app_state();
        std::vector<shown_box> boxes;
        EXPECT_EQ(run(line, &boxes), 1);
        std::vector<shown_box> expected;
        if (line.rfind("-h", 0) == 0) expected.push_back({"Parametrs", help_text});
        expected.push_back({"Error", text});
        EXPECT_EQ(boxes, expected);
        EXPECT_EQ(viewer_state.device_bits, 0) << "no face may be loaded";
        EXPECT_EQ(viewer_state.main_window, nullptr);
    }
}

TEST_F(Startup, MissingFileIsNamedAsGiven) {
    // Slots load from file indexes 1, 5, 0, 3, 4, 2 in turn: the first missing one there is named.
    struct missing_case {
        std::set<int> missing;
        bool one_name;  // derive the six names from pano3.ppm
        int named;
    };
    const missing_case cases[] = {
        {{1}, false, 1}, {{4}, true, 4}, {{0, 1}, false, 1}, {{0}, true, 0}, {{2}, false, 2}, {{5, 2}, false, 5},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.named);
        reset_app_state();
        write_faces(c.missing);
        std::vector<shown_box> boxes;
        EXPECT_EQ(run(c.one_name ? face(3) : six_names(), &boxes), 1);
        EXPECT_EQ(boxes, (std::vector<shown_box>{{"Load Error", face(c.named)}}));
        EXPECT_EQ(viewer_state.main_window, nullptr);
    }

    // A name cut to 259 bytes is quoted as cut.
    reset_app_state();
    write_faces();
    const std::string long_name = dir + "/" + std::string(300, 'x');
    std::string line = face(0) + " " + long_name;
    for (int i = 2; i < 6; ++i) line += " " + face(i);
    std::vector<shown_box> boxes;
    EXPECT_EQ(run(line, &boxes), 1);
    EXPECT_EQ(boxes, (std::vector<shown_box>{{"Load Error", long_name.substr(0, 259)}}));
}

TEST_F(Startup, UnsupportedDisplayFailsInitialization) {
    write_faces();
    headless_set_depth(8);
    std::vector<shown_box> boxes;
    EXPECT_EQ(run(six_names(), &boxes), 1);
    EXPECT_EQ(boxes, (std::vector<shown_box>{{"Error", "Inicialization Failed"}}));
    EXPECT_TRUE(headless_frames().empty());
}

TEST_F(Startup, FullRunPresentsTheFirstFrameAndReturnsTheLoopResult) {
    write_faces();
    headless_set_depth(24);
    std::vector<shown_box> boxes;
    // With no idle hook the loop ends as soon as the queue runs dry.
    EXPECT_EQ(run("-w 200x100 " + face(5), &boxes), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(viewer_state.main_window, nullptr);
    ASSERT_FALSE(headless_frames().empty());
    const headless_frame& first = headless_frames().front();
    EXPECT_EQ(first.window, viewer_state.main_window);
    EXPECT_EQ(first.width, 200);
    EXPECT_EQ(first.height, 100);
    EXPECT_EQ(first.bits_per_pixel, 24);
    ASSERT_EQ(first.pixels.size(), 200u * 100u * 3u);
    // Every face holds the same four colours, so every rendered pixel is one of them (blue, green, red).
    const std::set<std::vector<uint8_t>> colours = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {120, 80, 40}};
    for (size_t i = 0; i < first.pixels.size(); i += 3) {
        std::vector<uint8_t> pixel(first.pixels.begin() + i, first.pixels.begin() + i + 3);
        ASSERT_TRUE(colours.count(pixel)) << "pixel " << i / 3;
    }

    // Closing the window ends the loop the same way.
    reset_app_state();
    bool closed = false;
    headless_set_idle([&closed] {
        if (closed) return;
        closed = true;
        PostMessageA(viewer_state.main_window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run(six_names(), &boxes), 0);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(boxes.empty());
}

// -r: the turn starts 1.5 s after the first frame is shown and is drawn from then on; without it
// the loop sleeps with no timer once the queue runs dry.
TEST_F(Startup, AutorotationStartsAfterTheFirstFrame) {
    write_faces();
    for (const double speed : {90.0, 0.0}) {
        SCOPED_TRACE(speed);
        reset_app_state();
        headless_set_clock(5000);
        headless_sleep_until(5000 + 1500 + 16 * 60);  // sixty ticks into the turn
        std::vector<shown_box> boxes;
        EXPECT_EQ(run("-r " + std::to_string(speed) + " -w 64x32 " + face(5), &boxes), 0);
        EXPECT_TRUE(boxes.empty());
        EXPECT_NEAR(viewer_state.yaw, speed * 0.96, 1e-9);
        if (speed != 0) {
            EXPECT_GT(headless_frames().size(), 60u);
        } else {
            EXPECT_EQ(headless_clock(), 5000u);
        }
    }
}

// -e: one name, read as one equirectangular picture without the digit rule; its faces are a quarter
// of its width; errors as for face files.
TEST_F(Startup, EquirectTakesExactlyOnePicture) {
    const std::string pano = dir + "/shot.ppm";  // no index digit needed
    FILE* f = fopen(pano.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("P6\n8 4\n255\n", f);
    for (int i = 0; i < 32; ++i) fwrite("\x28\x50\x78", 1, 3, f);
    fclose(f);
    const std::string not_a_picture = dir + "/empty.ppm";
    fclose(fopen(not_a_picture.c_str(), "wb"));

    const std::vector<std::pair<std::string, shown_box>> failures = {
        {"-e " + pano + " " + pano, {"Error", "Wrong number of filenames"}},
        {"-ge " + pano + " a b c d e", {"Error", "Wrong number of filenames"}},
        {"-e " + dir + "/none.ppm", {"Load Error", dir + "/none.ppm"}},
        {"-e " + not_a_picture, {"Load Error", not_a_picture}},
    };
    expect_failures(failures);

    reset_app_state();
    headless_set_depth(24);
    std::vector<shown_box> boxes;
    EXPECT_EQ(run("-w 64x48 -e " + pano, &boxes), 0);
    EXPECT_TRUE(boxes.empty());
    for (const image& face : viewer_state.faces) {
        EXPECT_EQ(face.width, 8);  // the smallest face size
        EXPECT_EQ(face.height, 8);
    }
    ASSERT_FALSE(headless_frames().empty());
    const headless_frame& first = headless_frames().front();
    ASSERT_EQ(first.pixels.size(), 64u * 48u * 3u);
    for (size_t i = 0; i < first.pixels.size(); i += 3) {
        ASSERT_EQ(first.pixels[i], 0x78) << "pixel " << i / 3;  // blue, green, red
        ASSERT_EQ(first.pixels[i + 1], 0x50);
        ASSERT_EQ(first.pixels[i + 2], 0x28);
    }
}

// -c LAYOUT: one name, a picture of the six faces in that layout; an unknown layout is an error box
// before any file is looked at, and a picture too small for the grid is a load error.
TEST_F(Startup, CubeTakesOnePackedPictureInAKnownLayout) {
    auto write_ppm = [&](const std::string& name, int width, int height) {
        const std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (int i = 0; i < width * height; ++i) fwrite("\x28\x50\x78", 1, 3, f);
        fclose(f);
        return path;
    };
    const std::string strip = write_ppm("strip.ppm", 13, 2), narrow = write_ppm("narrow.ppm", 5, 9);

    const std::vector<std::pair<std::string, shown_box>> failures = {
        {"-c 6X1 " + strip, {"Error", "Unknown cube layout: -c takes 6x1, 1x6, 3x2, cross or eac"}},
        {"-c cross -c cube " + strip, {"Error", "Unknown cube layout: -c takes 6x1, 1x6, 3x2, cross or eac"}},
        {"-c 6x1 " + strip + " " + strip, {"Error", "Wrong number of filenames"}},
        {"-c 6x1 " + narrow, {"Load Error", narrow}},
        {"-c 1x6 " + dir + "/none.ppm", {"Load Error", dir + "/none.ppm"}},
    };
    expect_failures(failures);

    // -c takes precedence over -e; the column left over is ignored.
    reset_app_state();
    headless_set_depth(24);
    std::vector<shown_box> boxes;
    EXPECT_EQ(run("-w 64x48 -e -c 6x1 " + strip, &boxes), 0);
    EXPECT_TRUE(boxes.empty());
    for (const image& face : viewer_state.faces) {
        EXPECT_EQ(face.width, 2);
        EXPECT_EQ(face.height, 2);
    }
    EXPECT_FALSE(headless_frames().empty());
}
