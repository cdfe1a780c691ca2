// Helpers of the tool tests: temporary directories, the tools run as programs, files read back, and
// the viewer's own loading and rendering in-process to compare with.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "load/equirect.h"
#include "load/faces.h"
#include "load/panorama.h"
#include "load/slots.h"
#include "platform/headless.h"
#include "render/view.h"
#include "state/viewer_state.h"

namespace fs = std::filesystem;
typedef std::vector<uint8_t> bytes;



// A fresh directory for one test, removed afterwards.
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string pattern = (fs::temp_directory_path() / "orvex-tools-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~temp_dir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

struct run_result {
    int exit_code;
    std::string err;
    std::string out;  // standard output, when asked for
};

// Runs program with args; standard error is kept, standard output dropped or kept in out_file (read
// back into out). before_exec runs in the child first.
inline run_result run(const char* program, const std::vector<std::string>& args, const std::string& out_file = "",
                      const std::function<void()>& before_exec = nullptr) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (before_exec) before_exec();
        dup2(pipe_fds[1], 2);
        FILE* null = freopen(out_file.empty() ? "/dev/null" : out_file.c_str(), "w", stdout);
        (void)null;
        close(pipe_fds[0]);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string err;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, (size_t)n);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run_result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, err, ""};
    if (!out_file.empty()) {
        std::ifstream in(out_file, std::ios::binary);
        result.out.assign(std::istreambuf_iterator<char>(in), {});
    }
    return result;
}

inline bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Forgets the faces and view of an earlier load, as a new process would start.
inline void reset_viewer() {
    for (image& face : viewer_state.faces) free_image(&face);
    for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
    free(viewer_state.frame_buffer);
    viewer_state = viewer_state_record{};
    headless_reset();
}

// Loads the panorama named by six names through load_faces at depth bits, with the colour filters.
inline void load_panorama(const std::vector<std::string>& names, int bits, int grayscale = 0,
                   const uint8_t channels[3] = nullptr) {
    reset_viewer();
    viewer_state.grayscale = grayscale;
    if (channels) memcpy(viewer_state.channel_order, channels, 3);
    headless_set_depth(bits);
    std::vector<std::string> copies = names;
    char* face_names[6];
    for (int i = 0; i < 6; i++) face_names[i] = copies[i].data();
    ASSERT_EQ(load_faces(face_names), 0);
}

inline std::vector<std::string> six_names(const std::string& prefix, const char* ext) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; i++) names.push_back(prefix + (char)('0' + i) + ext);
    return names;
}

// render_frame's frame for a view, in device pixels.
inline bytes render_view(int width, int height, double yaw, double pitch, double roll) {
    viewer_state.frame_width = width;
    viewer_state.frame_height = height;
    viewer_state.yaw = yaw;
    viewer_state.pitch = pitch;
    viewer_state.roll = roll;
    bytes frame((size_t)width * height * viewer_state.device_bytes);
    viewer_state.frame_buffer = frame.data();
    render_frame();
    viewer_state.frame_buffer = nullptr;
    return frame;
}

// Device pixels of the loaded depth as 8-bit RGB: 5-5-5 levels widened by repeating their high bits.
inline bytes device_to_rgb(const bytes& frame, int bytes_per_pixel) {
    bytes rgb;
    for (size_t i = 0; i + bytes_per_pixel <= frame.size(); i += bytes_per_pixel) {
        if (bytes_per_pixel == 2) {
            int word = frame[i] | frame[i + 1] << 8;
            for (int shift : {10, 5, 0}) {
                int level = word >> shift & 31;
                rgb.push_back((uint8_t)(level * 8 + level / 4));
            }
        } else {
            rgb.insert(rgb.end(), {frame[i + 2], frame[i + 1], frame[i]});
        }
    }
    return rgb;
}

// The pixels of a binary PPM of the given size.
inline bytes ppm_pixels(const std::string& path, int width, int height) {
    bytes raw = file_bytes(path);
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    EXPECT_GE(raw.size(), header.size());
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + std::min(raw.size(), header.size())), header) << path;
    return bytes(raw.begin() + std::min(raw.size(), header.size()), raw.end());
}

// The pixels of an 8-bit RGB PNG, read with libpng's simplified interface.
inline bytes png_pixels(const std::string& path, int* width, int* height) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = PNG_FORMAT_RGB;
    bytes pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = (int)png.width;
    *height = (int)png.height;
    return pixels;
}

