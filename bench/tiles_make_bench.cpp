// orvex-tiles against `vips dzsave` on a 32768 x 16384 photo-like JPEG, and orvex-tiles' peak
// resident memory on a 65500 x 32750 one. The pictures are made once and kept in the cache folder
// (ORVEX_BENCH_CACHE, else bench-cache beside this program: 1 GB and more; the larger picture is
// made only when its benchmark runs). Each program runs as a child process, on the core the
// benchmark runs on, its pyramid written to a folder of the cache and removed afterwards.
//   Versus_vips/1  the wall time of `vips dzsave IN OUT --tile-size 512 --suffix .jpg[Q=85]` with
//                  VIPS_CONCURRENCY=1 and of `orvex-tiles --threads 1 -o OUT IN` (seconds: vips_s,
//                  orvex_s), their ratio (ratio), and orvex-tiles' peak resident memory
//                  (orvex_peak_mib). Skipped without vips on the path.
//   Versus_vips/0  the same with every core: vips' own default concurrency and orvex-tiles' default
//                  thread count.
//   Gigapixel/T    orvex-tiles --threads T (0: the default) on the 65500 x 32750 picture: seconds
//                  (orvex_s) and peak resident memory (peak_mib, the figure `/usr/bin/time -v` gives as
//                  its maximum resident set).
// Each pair runs in turn, so that both see the same machine; on a busy machine run it a few times
// and take the median of the ratios:
//   build/bench/tiles_make_bench --benchmark_filter=Versus_vips --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE before it.
#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;

std::string cache_folder() {
    const char* given = getenv("ORVEX_BENCH_CACHE");
    const std::string folder =
        given && *given ? given : (fs::canonical("/proc/self/exe").parent_path() / "bench-cache").string();
    fs::create_directories(folder);
    return folder;
}

// A hash of a lattice point, 0 .. 255.
inline int lattice(int x, int y, int seed) {
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (int)(h & 255);
}

// Value noise of a lattice cell size apart, bilinear between its points: 0 .. 255 x 256.
inline int value_noise(int x, int y, int cell, int seed) {
    const int cx = x / cell, cy = y / cell, fx = (x % cell) * 256 / cell, fy = (y % cell) * 256 / cell;
    const int top = lattice(cx, cy, seed) * (256 - fx) + lattice(cx + 1, cy, seed) * fx;
    const int bottom = lattice(cx, cy + 1, seed) * (256 - fx) + lattice(cx + 1, cy + 1, seed) * fx;
    return (top * (256 - fy) + bottom * fy) >> 8;
}

// One row of a photo-like panorama: a sky that darkens upwards, a horizon, ground with features at
// several scales (value noise of cells from 1/64 of the width down to 4 pixels) and a little grain,
// so that it codes about as a photograph does.
void landscape_row(int width, int height, int y, uint32_t* grain, std::vector<uint8_t>* row) {
    const double latitude = 0.5 - (y + 0.5) / height;  // 0.5 at the top
    const int scale = width / 64;
    for (int x = 0; x < width; x++) {
        const int large = value_noise(x, y, scale, 1) >> 8, middle = value_noise(x, y, scale / 8, 2) >> 8;
        const int small = value_noise(x, y, 4, 3) >> 8;
        *grain = *grain * 1664525u + 1013904223u;
        const int noise = (int)(*grain >> 29) - 4;
        const int horizon = (int)(height * (0.5 - 0.03 * (large - 128) / 128.0));
        int r, g, b;
        if (y < horizon) {
            const int sky = (int)(latitude * 160);
            r = 120 - sky + middle / 8, g = 160 - sky / 2 + middle / 10, b = 230 - sky / 3;
        } else {
            r = 60 + large / 3 + middle / 3 + small / 6, g = 70 + large / 4 + middle / 3 + small / 5,
            b = 30 + middle / 5 + small / 8;
        }
        uint8_t* p = &(*row)[(size_t)x * 3];
        p[0] = (uint8_t)std::clamp(r + noise, 0, 255);
        p[1] = (uint8_t)std::clamp(g + noise, 0, 255);
        p[2] = (uint8_t)std::clamp(b + noise, 0, 255);
    }
}

void jpeg_failed(j_common_ptr info) {
    (*info->err->output_message)(info);
    abort();  // the bench's own file: nothing to recover
}

// The cached picture of width x height, made row by row at quality 90 when missing.
std::string photo(int width, int height) {
    const std::string path = cache_folder() + "/photo-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg";
    if (fs::exists(path)) return path;
    const std::string part = path + ".part";
    FILE* file = fopen(part.c_str(), "wb");
    if (!file) abort();
    jpeg_compress_struct info = {};
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    error.error_exit = jpeg_failed;
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row((size_t)width * 3);
    uint32_t grain = 7;
    for (int y = 0; y < height; y++) {
        landscape_row(width, height, y, &grain, &row);
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (fclose(file) != 0 || rename(part.c_str(), path.c_str()) != 0) abort();
    return path;
}

struct child_run {
    double seconds = 0;
    double peak_mib = 0;
    bool ok = false;
};

// Runs the program with args (and, with one_thread, VIPS_CONCURRENCY=1), its output to /dev/null:
// wall time, and its peak resident set from the kernel's accounting of the child.
child_run run_child(const std::vector<std::string>& args, bool one_thread) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (one_thread) setenv("VIPS_CONCURRENCY", "1", 1);
        freopen("/dev/null", "w", stdout);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    child_run result;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peak_mib = usage.ru_maxrss / 1024.0;  // KiB
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string tiles_program() {
    // Beside this benchmark in the build tree.
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tools" / "orvex-tiles").string();
}

void Versus_vips(benchmark::State& state) {
    if (system("vips --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("vips is not installed (libvips-tools)");
        return;
    }
    const std::string picture = photo(32768, 16384), out = cache_folder() + "/out";
    const bool one = state.range(0) == 1;
    const std::string threads = one ? "1" : std::to_string(std::thread::hardware_concurrency());
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        const child_run vips =
            run_child({"vips", "dzsave", picture, out + "/vips", "--tile-size", "512", "--suffix", ".jpg[Q=85]"}, one);
        fs::remove_all(out);
        fs::create_directories(out);
        const child_run orvex = run_child({tiles_program(), "--threads", threads, "-o", out + "/orvex", picture}, one);
        fs::remove_all(out);
        if (!vips.ok || !orvex.ok) {
            state.SkipWithError("a program failed");
            return;
        }
        state.SetIterationTime(orvex.seconds);
        state.counters["vips_s"] = vips.seconds;
        state.counters["orvex_s"] = orvex.seconds;
        state.counters["ratio"] = orvex.seconds / vips.seconds;
        state.counters["orvex_peak_mib"] = orvex.peak_mib;
    }
}
BENCHMARK(Versus_vips)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void Gigapixel(benchmark::State& state) {
    const std::string picture = photo(65500, 32750), out = cache_folder() + "/out";
    std::vector<std::string> args = {tiles_program(), "-o", out + "/orvex", picture};
    if (state.range(0) > 0) args.insert(args.begin() + 1, {"--threads", std::to_string(state.range(0))});
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        const child_run orvex = run_child(args, false);
        fs::remove_all(out);
        if (!orvex.ok) {
            state.SkipWithError("orvex-tiles failed");
            return;
        }
        state.SetIterationTime(orvex.seconds);
        state.counters["orvex_s"] = orvex.seconds;
        state.counters["peak_mib"] = orvex.peak_mib;
    }
}
BENCHMARK(Gigapixel)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
