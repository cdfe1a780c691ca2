// The whole path from six face files to the frame: each file shows a picture of its own index in
// cells whose colours name the cell, is loaded through load_faces, and must appear upright and
// unmirrored when the view looks straight at it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "load/faces.h"
#include "platform/headless.h"
#include "render/render_test_util.h"
#include "render/view.h"
#include "state/viewer_state.h"

namespace {

const int CELL = 4;  // texels per cell side

struct rgb {
    uint8_t red, green, blue;
    bool operator==(const rgb&) const = default;
};

void PrintTo(const rgb& c, std::ostream* os) {
    *os << "(" << (int)c.red << ", " << (int)c.green << ", " << (int)c.blue << ")";
}

// The colour of cell (row, column) of file index: every cell of every file differs from all others,
// so any turn, mirror or transpose, and any file in the wrong slot, changes what a cell shows.
rgb cell_colour(int file, int row, int column) {
    return rgb{(uint8_t)(20 + 40 * file), (uint8_t)(10 + 30 * row), (uint8_t)(10 + 30 * column)};
}

struct file_size {
    int width, height;
};

// Writes file index's picture as a binary PPM of width x height texels.
void write_picture(const std::string& path, int file, file_size size) {
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    fprintf(out, "P6\n%d %d\n255\n", size.width, size.height);
    for (int y = 0; y < size.height; y++) {
        for (int x = 0; x < size.width; x++) {
            rgb c = cell_colour(file, y / CELL, x / CELL);
            uint8_t bytes[3] = {c.red, c.green, c.blue};
            fwrite(bytes, 1, 3, out);
        }
    }
    fclose(out);
}

// A temporary folder with the six pictures, removed again at the end.
class face_files {
public:
    explicit face_files(const file_size sizes[6]) {
        char pattern[] = "orvex-orientation-XXXXXX";
        std::string templ = (std::filesystem::temp_directory_path() / pattern).string();
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back(0);
        dir_ = mkdtemp(buffer.data());
        for (int file = 0; file < 6; file++) {
            names_[file] = dir_ + "/face" + std::to_string(file) + ".ppm";
            write_picture(names_[file], file, sizes[file]);
            pointers_[file] = names_[file].data();
        }
    }
    ~face_files() { std::filesystem::remove_all(dir_); }
    char** names() { return pointers_; }

private:
    std::string dir_;
    std::string names_[6];
    char* pointers_[6];
};

struct look_view {
    const char* key;
    double yaw, pitch;
};

// The views of F1 to F6, which look straight at files 0 to 5.
const look_view LOOK_VIEWS[6] = {{"F1", 0, 0}, {"F2", 90, 0}, {"F3", 180, 0}, {"F4", -90, 0}, {"F5", 0, -90}, {"F6", 0, 90}};

// Loads the six files at the given display depth, renders each look view with a frame the size of its
// file (aspect width / height, so that the frame spans the face both ways), and compares every cell
// at the pixels that lie away from cell borders; the pixel-to-texel mapping may be one texel off.
void check_look_views(const file_size sizes[6], int depth) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    render_state state;
    face_files files(sizes);
    headless_reset();
    headless_set_depth(depth);
    ASSERT_EQ(load_faces(files.names()), 0);
    const int pixel_size = viewer_state.device_bytes;

    for (int file = 0; file < 6; file++) {
        const look_view& view = LOOK_VIEWS[file];
        SCOPED_TRACE(view.key);
        const int width = sizes[file].width, height = sizes[file].height;
        std::vector<uint8_t> frame((size_t)width * height * pixel_size);
        viewer_state.frame_width = width;
        viewer_state.frame_height = height;
        viewer_state.frame_buffer = frame.data();
        viewer_state.yaw = view.yaw;
        viewer_state.pitch = view.pitch;
        viewer_state.roll = 0;
        viewer_state.view_scale = 1.0;
        viewer_state.aspect = (double)width / height;
        render_frame();

        int mismatches = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                if (x % CELL == 0 || x % CELL == CELL - 1 || y % CELL == 0 || y % CELL == CELL - 1) continue;
                const uint8_t* p = &frame[((size_t)y * width + x) * pixel_size];
                rgb seen{p[2], p[1], p[0]};  // device pixels are blue, green, red
                rgb expected = cell_colour(file, y / CELL, x / CELL);
                if (seen != expected && mismatches++ < 5) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " shows " << testing::PrintToString(seen)
                                  << ", cell " << x / CELL << ", " << y / CELL << " is "
                                  << testing::PrintToString(expected);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    viewer_state.frame_buffer = nullptr;
    for (image& face : viewer_state.faces) free(face.pixels);
    for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
}

TEST(orientation, each_look_view_shows_its_file_upright_and_unmirrored) {
    const file_size square[6] = {{32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}};
    for (int depth : {24, 32}) check_look_views(square, depth);
}

TEST(orientation, non_square_files_keep_their_shape) {
    // Files 1 and 3 are turned a quarter on loading, so their faces are 16 wide and 24 high.
    const file_size sizes[6] = {{32, 24}, {24, 16}, {16, 24}, {24, 16}, {24, 32}, {32, 16}};
    check_look_views(sizes, 32);
}

}  // namespace
