// A tiled cube of 8192 in JPEG tiles of 512 (five levels, 2046 tiles), written once for the run: sixteen
// noisy tiles encoded at quality 85 and linked into every place. A 1024 x 768 frame at 32 bits.
//   FirstFrame      opening the pyramid (its config and coarsest level) and drawing the start view
//                   from what is loaded: seconds (open_s, first_frame_s)
//   StartViewTiles  the same, then every tile the start view asks for at its level, the loop the
//                   viewer runs before it shows its first frame: seconds (all_tiles_s)
//   FrameMissing / FrameComplete  one frame of a zoomed-in view with only the coarsest level loaded
//                   (the finer tiles drawn from it, and asked for) and with all its tiles: ns per pixel
//   Memory          resident memory (from /proc/self/statm) while turning through 100 random views with
//                   the loader thread, each view drawn until its tiles are in, with the default budget
//                   and with 32 MiB: the peak, and the peak and the end above the resident size before opening (MiB)
// Run on one core:
//   taskset -c 2 build/bench/tiles_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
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

const int CUBE = 8192, TILE = 512, LEVELS = 5, FRAME_W = 1024, FRAME_H = 768;

// The pyramid's folder, made on first use; removed at exit.
const std::string& bench_pyramid() {
    static std::string folder;
    if (!folder.empty()) return folder;
    std::string pattern = (fs::temp_directory_path() / "tiles_bench_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) abort();
    folder = name.data();
    atexit([] { fs::remove_all(folder); });

    const int kinds = 16;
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
    const char letters[] = "fbudlr";
    int n = 0;
    for (int level = 1, size = TILE; level <= LEVELS; level++, size *= 2) {
        fs::create_directories(folder + "/" + std::to_string(level));
        for (int face = 0; face < 6; face++)
            for (int row = 0; row < size / TILE; row++)
                for (int column = 0; column < size / TILE; column++) {
                    const std::string tile = folder + "/" + std::to_string(level) + "/" + letters[face] +
                                             std::to_string(row) + "_" + std::to_string(column) + ".jpg";
                    fs::create_hard_link(folder + "/kind" + std::to_string(n++ % kinds) + ".jpg", tile);
                }
    }
    FILE* f = fopen((folder + "/config.json").c_str(), "w");
    if (!f) abort();
    fprintf(f, "{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%%l/%%s%%y_%%x\", \"extension\": \"jpg\", "
               "\"tileResolution\": %d, \"maxLevel\": %d, \"cubeResolution\": %d}}\n",
            TILE, LEVELS, CUBE);
    if (fclose(f) != 0) abort();
    return folder;
}

// A headless display at 32 bits and the frame buffer; the view ahead, zoom z.
void set_up(double yaw, double pitch, double zoom) {
    bench_pyramid();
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
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void open_pyramid() {
    if (load_pyramid(bench_pyramid().c_str()) != 0) abort();
}

void BM_FirstFrame(benchmark::State& state) {
    set_up(30, 10, 1);
    double open = 0, first = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        open_pyramid();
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
    set_up(30, 10, 1);
    double all = 0;
    int64_t tiles = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        open_pyramid();
        render_frame();
        int fetched;
        while ((fetched = fetch_wanted_tiles(64)) > 0) {
            tiles += fetched;
            render_frame();
        }
        all += seconds_since(start);
        state.PauseTiming();
        close_pyramid();
        state.ResumeTiming();
    }
    state.counters["all_tiles_s"] = all / (double)state.iterations();
    state.counters["tiles"] = (double)tiles / (double)state.iterations();
}

// One frame of the zoomed-in view (zoom 4: the finest level at the centre), with the finer tiles
// missing or all loaded.
void frame_bench(benchmark::State& state, bool complete) {
    set_up(30, 10, 4);
    open_pyramid();
    render_frame();
    if (complete) {
        while (fetch_wanted_tiles(64) > 0) render_frame();
    }
    const bool drew_coarser = pyramid.wanted_count > 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        render_frame();
        benchmark::ClobberMemory();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        request_wanted_tiles();  // no loader: only forgets what the frame asked for
        state.ResumeTiming();
    }
    if (drew_coarser == complete) state.SkipWithError("the frame's tiles are not as intended");
    state.counters["ns_per_pixel"] = total / (double)state.iterations() / ((double)FRAME_W * FRAME_H);
    close_pyramid();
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

// Takes what the loader posted, as the window's queue hands it over.
bool take_posted() {
    bool took = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_TILES_LOADED) took |= take_loaded_tiles();
    return took;
}

void BM_Memory(benchmark::State& state) {
    set_up(0, 0, 1);
    const int64_t budget = state.range(0) << 20;
    double base = 0, peak = 0, end = 0, held = 0;
    for (auto _ : state) {
        base = resident_mib();
        pyramid_byte_budget = budget;
        open_pyramid();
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
                const bool took = take_posted();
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
    state.counters["budget_mib"] = (double)state.range(0);
    state.counters["peak_over_start_mib"] = peak - base;
    state.counters["end_over_start_mib"] = end - base;
    state.counters["peak_resident_mib"] = peak;
    state.counters["tiles_held_mib"] = held;
}

}  // namespace

BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartViewTiles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameMissing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameComplete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Arg(256)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1);
