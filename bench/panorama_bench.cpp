// The first frame of an 8192 x 4096 equirectangular panorama: reading it, cutting the six faces at
// the viewer's size (the equator's width / pi in eights: 2600 x 2600), finishing them (orientation,
// conversion at 32 or 16 bits) and rendering one 640 x 480 frame, as the viewer does with -e before
// its window shows anything. Also the read, the cut and the JPEG decode alone: libjpeg's own decode
// of the same file into one reused row, which is what djpeg does, and the measure of the first
// frame's aim (x_decode); where the system has djpeg, its own run on the file to /dev/null (x_djpeg).
// The panorama is written once, as JPEG and as BMP, in the set-up.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE before it.
#include <jpeglib.h>

#include "image/equirect.h"
#include "load/equirect.h"
#include "load/slots.h"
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

// The file decoded by libjpeg into one reused row, as RGB, with libjpeg's default error handling:
// the benchmark's own file is sound. Seconds.
double decode_seconds(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return 0;
    const auto start = std::chrono::steady_clock::now();
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<uint8_t> row((size_t)info.output_width * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    fclose(file);
    benchmark::DoNotOptimize(row.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of five runs of seconds on the JPEG panorama; 0 when none ran.
double fastest_of_five(double (*seconds)(const std::string&)) {
    double fastest = 0;
    for (int i = 0; i < 5; i++) {
        const double d = seconds(files().jpeg);
        if (d > 0 && (fastest == 0 || d < fastest)) fastest = d;
    }
    return fastest;
}

// The fastest of five decodes of the JPEG panorama, measured once: the first frame's yardstick.
double decode_floor() {
    static const double fastest = fastest_of_five(decode_seconds);
    return fastest;
}

// The system's djpeg, run on path with its output to /dev/null, the way the aim is stated. Seconds,
// or 0 when there is no djpeg or it fails.
const char DJPEG[] = "/usr/bin/djpeg";
double djpeg_seconds(const std::string& path) {
    if (access(DJPEG, X_OK) != 0) return 0;
    std::string program = DJPEG, outfile = "-outfile", null = "/dev/null", input = path;
    char* argv[] = {program.data(), outfile.data(), null.data(), input.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    if (posix_spawn(&child, DJPEG, nullptr, nullptr, argv, environ) != 0) return 0;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of five djpeg runs, measured once; 0 without djpeg.
double djpeg_floor() {
    static const double fastest = fastest_of_five(djpeg_seconds);
    return fastest;
}

void free_faces() {
    for (image& face : viewer_state.faces) free_image(&face);
}

// Arguments: display depth, format (0 JPEG, 1 BMP), and what comes before the frame: 0 the faces its
// view sees, as the viewer shows it (the rest are cut after it, untimed); 1 all six faces.
void first_frame(benchmark::State& state) {
    const int bits = (int)state.range(0);
    const bool six_first = state.range(2) != 0;
    const std::string& path = state.range(1) == 0 ? files().jpeg : files().bmp;
    std::vector<uint8_t> frame(640 * 480 * 4);
    const double floor = state.range(1) == 0 ? decode_floor() : 0;
    const double djpeg = state.range(1) == 0 ? djpeg_floor() : 0;
    double seconds = 0;
    for (auto _ : state) {
        // The last run's faces and picture go first, untimed (manual time): the viewer's first frame has
        // none to free, and lets its picture go after the frame is shown.
        free_faces();
        drop_spare_picture();
        const auto start = std::chrono::steady_clock::now();
        viewer_state = viewer_state_record{};
        viewer_state.equirect = 1;
        headless_set_depth(bits);
        viewer_state.frame_width = 640;
        viewer_state.frame_height = 480;
        if (start_equirect(path.c_str()) != 0 || finish_equirect(six_first ? ALL_SLOTS : frame_slots()) != 0) {
            state.SkipWithError(("cannot load " + path).c_str());
            break;
        }
        viewer_state.frame_buffer = frame.data();
        render_frame();
        benchmark::DoNotOptimize(frame.data());
        viewer_state.frame_buffer = nullptr;
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (finish_equirect(ALL_SLOTS) != 0) {
            state.SkipWithError(("cannot cut the rest of " + path).c_str());
            break;
        }
        seconds += taken;
        state.SetIterationTime(taken);
    }
    free_faces();
    drop_spare_picture();
    // Times the decode alone (JPEG only): the aim is 3 at most.
    if (floor > 0) state.counters["x_decode"] = benchmark::Counter(seconds / floor, benchmark::Counter::kAvgIterations);
    if (djpeg > 0) state.counters["x_djpeg"] = benchmark::Counter(seconds / djpeg, benchmark::Counter::kAvgIterations);
}

// libjpeg's decode of the JPEG panorama alone, into one reused row.
void decode_only(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (decode_seconds(files().jpeg) == 0) state.SkipWithError("cannot open the JPEG panorama");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The 90th percentile of the repetitions, for the steadiness aim: at most 1.3 x the median.
double percentile_90(const std::vector<double>& v) {
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    return sorted[(size_t)std::ceil(0.9 * (double)sorted.size()) - 1];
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

// One side face (file 1) cut upright or, as the viewer does for the two slots turned a quarter,
// column by column. Argument: turned (0 or 1).
void cut_side_face(benchmark::State& state) {
    image picture = {WIDTH, HEIGHT, files().rgb.data()};
    const panorama_placement whole = full_sphere_placement(WIDTH, HEIGHT);
    const int size = equirect_face_size(WIDTH);
    for (auto _ : state) {
        image face = {0, 0, nullptr};
        const bool ok = state.range(0) ? cut_placed_face_transposed(&picture, &whole, 1, size, &face)
                                       : cut_placed_face(&picture, &whole, 1, size, &face);
        if (!ok) state.SkipWithError("cannot cut");
        benchmark::DoNotOptimize(face.pixels);
        free_image(&face);
    }
}

BENCHMARK(first_frame)
    ->ArgsProduct({{32, 16}, {0, 1}, {0, 1}})
    ->ArgNames({"bits", "bmp", "six"})
    ->ComputeStatistics("p90", percentile_90)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(decode_only)->Unit(benchmark::kMillisecond)->UseManualTime();
// The system's djpeg on the JPEG panorama, to /dev/null; skipped without djpeg.
void djpeg_only(benchmark::State& state) {
    for (auto _ : state) {
        const double d = djpeg_seconds(files().jpeg);
        if (d == 0) {
            state.SkipWithError("no djpeg to run");
            break;
        }
        state.SetIterationTime(d);
    }
}
BENCHMARK(djpeg_only)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(read_only)->Arg(0)->Arg(1)->ArgName("bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cut_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cut_side_face)->Arg(0)->Arg(1)->ArgName("turned")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
