// The first frame of an 8192 x 4096 equirectangular panorama: reading it, cutting the six 2048 x 2048
// faces, finishing them (orientation, conversion at 32 or 16 bits) and rendering one 640 x 480
// frame, as the viewer does with -e before its window shows anything. Also the read and the cut
// alone. The panorama is written once, as JPEG and as BMP, in the set-up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/equirect.h"
#include "load/faces.h"
#include "platform/headless.h"
#include "render/view.h"
#include "state/viewer_state.h"
#include "writers.h"

namespace {

const int WIDTH = 8192, HEIGHT = 4096;

// Something like a photograph for the decoder and the cut: smooth shading, a few hard edges, and
// grain.
std::vector<uint8_t> photo_like() {
    std::vector<uint8_t> rgb((size_t)WIDTH * HEIGHT * 3);
    uint32_t seed = 2463534242u;
    for (int j = 0; j < HEIGHT; j++) {
        for (int i = 0; i < WIDTH; i++) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            int grain = (int)(seed & 15) - 8;
            double x = i * (2 * 3.14159265358979 / WIDTH), y = j * (3.14159265358979 / HEIGHT);
            int edge = ((i / 300 + j / 200) % 5 == 0) ? 60 : 0;
            uint8_t* px = &rgb[((size_t)j * WIDTH + i) * 3];
            for (int c = 0; c < 3; c++) {
                double v = 128 + 70 * std::sin(x * (c + 2) + y * 3) * std::cos(y * (c + 1)) + edge + grain;
                px[c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return rgb;
}

struct panorama_files {
    std::string dir, jpeg, bmp;
    std::vector<uint8_t> rgb;
    panorama_files() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-panorama-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        jpeg = dir + "/pano.jpg";
        bmp = dir + "/pano.bmp";
        rgb = photo_like();
        write_picture_file(jpeg, rgb.data(), WIDTH, HEIGHT, FORMAT_JPEG, 92);
        write_picture_file(bmp, rgb.data(), WIDTH, HEIGHT, FORMAT_BMP, 0);
    }
    ~panorama_files() {
        unlink(jpeg.c_str());
        unlink(bmp.c_str());
        rmdir(dir.c_str());
    }
};

panorama_files& files() {
    static panorama_files made;
    return made;
}

void free_faces() {
    for (image& face : viewer_state.faces) free_image(&face);
}

// Arguments: display depth, format (0 JPEG, 1 BMP).
void first_frame(benchmark::State& state) {
    const int bits = (int)state.range(0);
    const std::string& path = state.range(1) == 0 ? files().jpeg : files().bmp;
    std::vector<uint8_t> frame(640 * 480 * 4);
    for (auto _ : state) {
        free_faces();
        viewer_state = viewer_state_record{};
        viewer_state.equirect = 1;
        headless_set_depth(bits);
        if (load_equirect(path.c_str()) != 0) {
            state.SkipWithError(("cannot load " + path).c_str());
            break;
        }
        viewer_state.frame_buffer = frame.data();
        render_frame();
        benchmark::DoNotOptimize(frame.data());
        viewer_state.frame_buffer = nullptr;
    }
    free_faces();
}

// Arguments: format (0 JPEG, 1 BMP).
void read_only(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? files().jpeg : files().bmp;
    for (auto _ : state) {
        image picture = {0, 0, nullptr};
        if (!read_picture(&picture, path.c_str())) {
            state.SkipWithError(("cannot read " + path).c_str());
            break;
        }
        free_image(&picture);
    }
}

// The six faces cut from the picture in memory; the time per texel.
void cut_only(benchmark::State& state) {
    image picture = {WIDTH, HEIGHT, files().rgb.data()};
    const int size = equirect_face_size(WIDTH);
    for (auto _ : state) {
        for (int file = 0; file < 6; file++) {
            image face = {0, 0, nullptr};
            if (!cut_equirect_face(&picture, file, size, &face)) state.SkipWithError("cannot cut");
            benchmark::DoNotOptimize(face.pixels);
            free_image(&face);
        }
    }
    double texels = 6.0 * size * size * (double)state.iterations();
    state.counters["ns_per_texel"] =
        benchmark::Counter(texels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(first_frame)
    ->Args({32, 0})
    ->Args({16, 0})
    ->Args({32, 1})
    ->Args({16, 1})
    ->ArgNames({"bits", "bmp"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(read_only)->Arg(0)->Arg(1)->ArgName("bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cut_only)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
