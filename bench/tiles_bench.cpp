// Tiled cubes in JPEG tiles of 512, a 1024 x 768 frame at 32 bits; each benchmark's first argument
// is the cube:
//   8192   five levels, 2046 tiles: sixteen noisy tiles encoded at quality 85 and linked into every
//          place, written once for the run
//   20848  the cube of a 65500 x 32750 panorama: seven levels, 13758 tiles, each written from a
//          procedural picture at quality 85, level by level (no face is ever whole in memory); kept
//          in tiles_cache/ beside this program, under a name that carries PYRAMID_VERSION, so that
//          only the first run makes it
// The figures:
//   FirstFrame      opening the pyramid (its config and coarsest level) and drawing the start view
//                   from what is loaded, as the viewer shows it: seconds (open_s, first_frame_s)
//   StartViewTiles  the same, then the loader thread brings the tiles the start view asks for, each
//                   batch drawn again, until a frame wants none: seconds from the start (all_tiles_s)
//   FrameMissing / FrameComplete  one frame of a view zoomed in to the finest level at its centre,
//                   with only the coarsest level loaded (the finer tiles drawn from it, and asked for)
//                   and with all its tiles; the second argument 1 for smooth frames: ns per pixel
//                   of the drawing thread's processor time
//   Memory          resident memory (from /proc/self/statm) while turning through 100 random views with
//                   the loader thread, each view drawn until its tiles are in, with the budget of the
//                   second argument (MiB): the peak, and the peak and the end above the resident size
//                   before opening (MiB)
// Run on one core:
//   taskset -c 1 build/bench/tiles_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "load/loader.h"
#include "load/tile_cache.h"
#include "platform/headless.h"
#include "render/view.h"
#include "state/viewer_state.h"
#include "writers.h"

namespace {

namespace fs = std::filesystem;

const int TILE = 512, FRAME_W = 1024, FRAME_H = 768;
// Names the procedural pyramid's picture and layout: a change to either needs a new one.
const char PYRAMID_VERSION[] = "v2";
const char letters[] = "frblud";

std::string tile_name(const std::string& folder, int level, int face, int row, int column) {
    return folder + "/" + std::to_string(level) + "/" + letters[face] + std::to_string(row) + "_" +
           std::to_string(column) + ".jpg";
}

void write_config(const std::string& folder, int levels, int cube) {
    FILE* f = fopen((folder + "/config.json").c_str(), "w");
    if (!f) abort();
    fprintf(f, "{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%%l/%%s%%y_%%x\", \"extension\": \"jpg\", "
               "\"tileResolution\": %d, \"maxLevel\": %d, \"cubeResolution\": %d}}\n",
            TILE, levels, cube);
    if (fclose(f) != 0) abort();
}

// The 8192 cube: sixteen kinds of tile linked into every place, in a folder removed at exit.
std::string linked_pyramid() {
    std::string pattern = (fs::temp_directory_path() / "tiles_bench_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) abort();
    static std::string folder;
    folder = name.data();
    atexit([] { fs::remove_all(folder); });

    const int kinds = 16, levels = 5;
    std::vector<uint8_t> rgb((size_t)TILE * TILE * 3);
    uint32_t seed = 12345;
    for (int k = 0; k < kinds; k++) {
        for (size_t p = 0; p < rgb.size(); p++) {
            seed = seed * 1664525u + 1013904223u;
            const size_t x = p / 3 % TILE, y = p / 3 / TILE;
            rgb[p] = (uint8_t)(x / 8 + y / 4 + (size_t)k * 37 + (seed >> 28));
        }
        const std::string error =
            write_picture_file(folder + "/kind" + std::to_string(k) + ".jpg", rgb.data(), TILE, TILE, FORMAT_JPEG, 85);
        if (!error.empty()) abort();
    }
    int n = 0;
    for (int level = 1, size = TILE; level <= levels; level++, size *= 2) {
        fs::create_directories(folder + "/" + std::to_string(level));
        for (int face = 0; face < 6; face++)
            for (int row = 0; row < size / TILE; row++)
                for (int column = 0; column < size / TILE; column++)
                    fs::create_hard_link(folder + "/kind" + std::to_string(n++ % kinds) + ".jpg",
                                         tile_name(folder, level, face, row, column));
    }
    write_config(folder, levels, 8192);
    return folder;
}

// The procedural picture of the 20848 cube at one texel of a level, from the texel's place on its
// face in 16.16 (fx, fy: so that the levels agree): broad gradients, fine stripes and a little noise,
// for tiles that encode and decode as a photograph's would.
void procedural_texel(int face, int x, int y, uint32_t fx, uint32_t fy, uint8_t* rgb) {
    uint32_t h = (uint32_t)x * 2654435761u ^ (uint32_t)y * 2246822519u ^ (uint32_t)face * 3266489917u;
    h ^= h >> 15;
    const uint32_t stripes = ((fx ^ fy) >> 9) & 31;
    rgb[0] = (uint8_t)((fx >> 9) + (uint32_t)face * 21 + (h & 31));
    rgb[1] = (uint8_t)((fy >> 9) + stripes + (h >> 5 & 31));
    rgb[2] = (uint8_t)(((fx + fy) >> 10) + 64 + (h >> 10 & 31));
}

// The 20848 cube, made once into the cache beside this program; a folder without its "complete"
// mark is made again.
std::string procedural_pyramid() {
    const int cube = 20848;
    const fs::path cache = fs::read_symlink("/proc/self/exe").parent_path() / "tiles_cache";
    const std::string folder = (cache / ("cube20848-" + std::string(PYRAMID_VERSION))).string();
    if (fs::exists(folder + "/complete")) return folder;
    fs::remove_all(folder);
    fprintf(stderr, "tiles_bench: writing the pyramid of the 20848 cube into %s (once)\n", folder.c_str());
    std::vector<int> sizes;
    for (int size = cube; ; size /= 2) {
        sizes.insert(sizes.begin(), size);
        if (size <= TILE) break;
    }
    const int levels = (int)sizes.size();
    std::vector<uint8_t> rgb((size_t)TILE * TILE * 3);
    std::vector<uint32_t> place(TILE);
    for (int level = 1; level <= levels; level++) {
        const int size = sizes[level - 1], n = (size + TILE - 1) / TILE;
        fs::create_directories(folder + "/" + std::to_string(level));
        for (int face = 0; face < 6; face++)
            for (int row = 0; row < n; row++)
                for (int column = 0; column < n; column++) {
                    const int x0 = column * TILE, y0 = row * TILE;
                    const int w = size - x0 < TILE ? size - x0 : TILE, h = size - y0 < TILE ? size - y0 : TILE;
                    for (int x = 0; x < w; x++) place[x] = (uint32_t)(((uint64_t)(x0 + x) << 16) / (uint64_t)size);
                    for (int y = 0; y < h; y++) {
                        const uint32_t fy = (uint32_t)(((uint64_t)(y0 + y) << 16) / (uint64_t)size);
                        for (int x = 0; x < w; x++)
                            procedural_texel(face, x0 + x, y0 + y, place[x], fy, &rgb[((size_t)y * w + x) * 3]);
                    }
                    const std::string name = tile_name(folder, level, face, row, column);
                    const std::string error = write_picture_file(name, rgb.data(), w, h, FORMAT_JPEG, 85);
                    if (!error.empty()) abort();
                }
    }
    write_config(folder, levels, cube);
    FILE* mark = fopen((folder + "/complete").c_str(), "w");
    if (!mark || fclose(mark) != 0) abort();
    return folder;
}

const std::string& bench_pyramid(int64_t cube) {
    static std::string linked, procedural;
    std::string& folder = cube == 8192 ? linked : procedural;
    if (folder.empty()) folder = cube == 8192 ? linked_pyramid() : procedural_pyramid();
    return folder;
}

// A headless display at 32 bits and the frame buffer; the view ahead, zoom z.
void set_up(int64_t cube, double yaw, double pitch, double zoom, bool smooth = false) {
    bench_pyramid(cube);
    headless_reset();
    headless_set_depth(32);
    viewer_state.frame_width = FRAME_W;
    viewer_state.frame_height = FRAME_H;
    if (!viewer_state.frame_buffer) viewer_state.frame_buffer = (uint8_t*)malloc((size_t)FRAME_W * FRAME_H * 4);
    viewer_state.yaw = yaw;
    viewer_state.pitch = pitch;
    viewer_state.roll = 0;
    viewer_state.view_scale = 1.0 / zoom;
    viewer_state.aspect = 1.0;
    viewer_state.smooth = smooth;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void open_pyramid(int64_t cube) {
    if (load_pyramid(bench_pyramid(cube).c_str()) != 0) abort();
}

void BM_FirstFrame(benchmark::State& state) {
    const int64_t cube = state.range(0);
    set_up(cube, 30, 10, 1);
    double open = 0, first = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        open_pyramid(cube);
        open += seconds_since(start);
        render_frame();
        first += seconds_since(start);
        state.PauseTiming();
        close_pyramid();
        state.ResumeTiming();
    }
    state.counters["open_s"] = open / (double)state.iterations();
    state.counters["first_frame_s"] = first / (double)state.iterations();
}

void BM_StartViewTiles(benchmark::State& state) {
    const int64_t cube = state.range(0);
    set_up(cube, 30, 10, 1);
    double all = 0;
    int64_t tiles = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        open_pyramid(cube);
        if (!start_loader(nullptr)) abort();
        if (!settle_with_loader(1000)) state.SkipWithError("the start view never settled");
        all += seconds_since(start);
        state.PauseTiming();
        for (int64_t i = pyramid.config.level_first[2]; i < pyramid.config.tile_count; i++)
            tiles += pyramid.tiles[i] != nullptr;
        state.ResumeTiming();
        state.PauseTiming();
        stop_loader();
        close_pyramid();
        state.ResumeTiming();
    }
    state.counters["all_tiles_s"] = all / (double)state.iterations();
    state.counters["tiles"] = (double)tiles / (double)state.iterations();
}

// The calling thread's processor time: a frame is drawn on one thread, and on a shared machine the
// wall clock counts other programs too.
double thread_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// One frame of the view zoomed in to the finest level at its centre (a pixel steps about one texel
// of the finest level there), with the finer tiles missing or all loaded.
void frame_bench(benchmark::State& state, bool complete) {
    const int64_t cube = state.range(0);
    set_up(cube, 30, 10, (double)cube / FRAME_W, state.range(1) != 0);
    open_pyramid(cube);
    render_frame();
    if (complete) {
        while (fetch_wanted_tiles(64) > 0) render_frame();
    }
    const bool drew_coarser = pyramid.wanted_count > 0;
    double total = 0;
    for (auto _ : state) {
        const double start = thread_ns();
        render_frame();
        benchmark::ClobberMemory();
        total += thread_ns() - start;
        state.PauseTiming();
        request_wanted_tiles();  // no loader: only forgets what the frame asked for
        state.ResumeTiming();
    }
    if (drew_coarser == complete) state.SkipWithError("the frame's tiles are not as intended");
    state.counters["ns_per_pixel"] = total / (double)state.iterations() / ((double)FRAME_W * FRAME_H);
    close_pyramid();
    viewer_state.smooth = 0;
}

void BM_FrameMissing(benchmark::State& state) {
    frame_bench(state, false);
}
void BM_FrameComplete(benchmark::State& state) {
    frame_bench(state, true);
}

double resident_mib() {
    FILE* f = fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (!f || fscanf(f, "%ld %ld", &size, &resident) != 2) abort();
    fclose(f);
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1 << 20);
}

void BM_Memory(benchmark::State& state) {
    const int64_t cube = state.range(0);
    set_up(cube, 0, 0, 1);
    const int64_t budget = state.range(1) << 20;
    double base = 0, peak = 0, end = 0, held = 0;
    for (auto _ : state) {
        base = resident_mib();
        pyramid_byte_budget = budget;
        open_pyramid(cube);
        if (!start_loader(nullptr)) abort();
        std::mt19937 random(7);
        std::uniform_real_distribution<double> angle(-180, 180), zoom(0.7, 6);
        peak = 0;
        for (int i = 0; i < 100; i++) {
            viewer_state.yaw = angle(random);
            viewer_state.pitch = angle(random) / 2;
            viewer_state.view_scale = 1.0 / zoom(random);
            for (int pass = 0; pass < 50; pass++) {
                render_frame();
                const bool wanted = pyramid.wanted_count > 0;
                request_wanted_tiles();
                wait_loader_idle();
                const bool took = take_posted_tiles();
                const double now = resident_mib();
                if (now > peak) peak = now;
                if (!wanted && !took) break;
            }
        }
        end = resident_mib();
        held = (double)pyramid.bytes / (1 << 20);
        stop_loader();
        close_pyramid();
        pyramid_byte_budget = PYRAMID_DEFAULT_BUDGET;
    }
    state.counters["budget_mib"] = (double)state.range(1);
    state.counters["peak_over_start_mib"] = peak - base;
    state.counters["end_over_start_mib"] = end - base;
    state.counters["peak_resident_mib"] = peak;
    state.counters["tiles_held_mib"] = held;
}

}  // namespace

BENCHMARK(BM_FirstFrame)->ArgName("cube")->Arg(8192)->Arg(20848)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartViewTiles)->ArgName("cube")->Arg(8192)->Arg(20848)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameMissing)
    ->ArgNames({"cube", "smooth"})
    ->ArgsProduct({{8192, 20848}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameComplete)
    ->ArgNames({"cube", "smooth"})
    ->ArgsProduct({{8192, 20848}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)
    ->ArgNames({"cube", "budget"})
    ->Args({8192, 256})
    ->Args({8192, 32})
    ->Args({20848, 256})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
