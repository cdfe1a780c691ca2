// Loading six 4096 x 4096 BMP faces through load_faces (headless display at 32 and at 16 bits), each
// run timed against the floor for the same work in the same iteration: read each file whole and widen
// its pixels once into a 4-byte buffer that stays allocated, the buffers on huge pages where the
// system offers them. Reports seconds per load (the time column: their mean), and as counters the
// median load, the median floor, their ratio, the median time of the reading alone, and the median
// time of building the level pyramids of smooth mode afterwards with its share of the load.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "load/faces.h"
#include "load/slots.h"
#include "load/levels.h"
#include "platform/headless.h"
#include "state/image.h"
#include "state/viewer_state.h"

namespace {

const int FACE_SIZE = 4096;
const size_t BMP_HEADER = 54;

struct face_files {
    std::string folder;
    std::string names[6];
};

// Six BMP files of a noisy gradient, written once for the whole run; removed at exit.
const face_files& bench_files() {
    static face_files files;
    if (!files.folder.empty()) return files;
    std::string pattern = (std::filesystem::temp_directory_path() / "load_bench_XXXXXX").string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back(0);
    if (!mkdtemp(folder.data())) abort();
    files.folder = folder.data();

    const size_t row = (size_t)FACE_SIZE * 3;  // no fill bytes at this width
    std::vector<uint8_t> data(BMP_HEADER + row * FACE_SIZE, 0);
    uint8_t* h = data.data();
    h[0] = 'B';
    h[1] = 'M';
    auto le32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
    };
    le32(h + 2, (uint32_t)data.size());
    le32(h + 10, (uint32_t)BMP_HEADER);
    le32(h + 14, 40);
    le32(h + 18, FACE_SIZE);
    le32(h + 22, FACE_SIZE);
    h[26] = 1;
    h[28] = 24;
    for (int i = 0; i < 6; i++) {
        uint32_t seed = 12345u + (uint32_t)i;
        for (size_t p = 0; p < row * FACE_SIZE; p++) {
            seed = seed * 1664525u + 1013904223u;
            size_t x = p / 3 % FACE_SIZE, y = p / row;
            data[BMP_HEADER + p] = (uint8_t)((x / 16 + y / 16 + (size_t)i * 40 + (seed >> 28)) & 255);
        }
        files.names[i] = files.folder + "/face" + std::to_string(i) + ".bmp";
        FILE* f = fopen(files.names[i].c_str(), "wb");
        if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) abort();
    }
    atexit([] { std::filesystem::remove_all(files.folder); });
    return files;
}

// A buffer for the floor, allocated as the program's large buffers are.
uint8_t* huge_buffer(size_t bytes) {
    uint8_t* p = allocate_pixels(bytes);
    if (!p) abort();
    return p;
}

// The floor: each file read whole into a fresh buffer, as each face's picture is fresh in a load,
// its pixels widened once into a 4-byte buffer of its own that stays allocated until every face is
// done, the read buffer freed. Returns the seconds it took.
double floor_load(const face_files& files) {
    auto start = std::chrono::steady_clock::now();
    uint8_t* faces[6];
    for (int i = 0; i < 6; i++) {
        FILE* f = fopen(files.names[i].c_str(), "rb");
        if (!f) abort();
        fseek(f, 0, SEEK_END);
        size_t size = (size_t)ftell(f);
        fseek(f, 0, SEEK_SET);
        uint8_t* read_buffer = huge_buffer(size);
        if (fread(read_buffer, 1, size, f) != size) abort();
        fclose(f);
        const size_t pixels = (size - BMP_HEADER) / 3;
        faces[i] = huge_buffer(pixels * 4);
        const uint8_t* in = read_buffer + BMP_HEADER;
        uint8_t* out = faces[i];
        for (size_t p = 0; p < pixels; p++, in += 3, out += 4) {
            uint32_t v = (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16;
            memcpy(out, &v, 4);
        }
        benchmark::DoNotOptimize(faces[i]);
        benchmark::ClobberMemory();
        free(read_buffer);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    for (uint8_t* face : faces) free(face);
    return elapsed.count();
}

// The program's own path, load_faces on a headless display of the given depth; with levels, the time
// that building the six level pyramids afterwards takes (prepare_smooth, as -s does it) goes there.
double program_load(const face_files& files, int bits, double* levels = nullptr) {
    headless_reset();
    headless_set_depth(bits);
    char names[6][FACE_NAME_SIZE];
    char* name_list[6];
    for (int i = 0; i < 6; i++) {
        snprintf(names[i], FACE_NAME_SIZE, "%s", files.names[i].c_str());
        name_list[i] = names[i];
    }
    auto start = std::chrono::steady_clock::now();
    int result = load_faces(name_list);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (result != 0) abort();
    benchmark::DoNotOptimize(viewer_state.faces[0].pixels);
    if (levels) {
        auto levels_start = std::chrono::steady_clock::now();
        if (!prepare_smooth()) abort();
        std::chrono::duration<double> levels_time = std::chrono::steady_clock::now() - levels_start;
        *levels = levels_time.count();
        for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
        viewer_state.smooth_renderer = nullptr;
    }
    for (image& face : viewer_state.faces) free_image(&face);
    return elapsed.count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The reading alone, as the load does it: read_picture for each file, the picture then freed.
double read_only(const face_files& files) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; i++) {
        image rgb = {0, 0, nullptr};
        if (!read_picture(&rgb, files.names[i].c_str())) abort();
        benchmark::DoNotOptimize(rgb.pixels);
        free_image(&rgb);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Argument: display depth. Each iteration times the floor and then the program's load; one untimed
// round first, so that neither pays for the system's first huge pages. The counters are medians
// over the iterations; the ratio is the median load over the median floor.
void load_faces_bench(benchmark::State& state) {
    const face_files& files = bench_files();
    const int bits = (int)state.range(0);
    floor_load(files);
    program_load(files, bits);
    std::vector<double> floors, loads, reads, levels;
    for (auto _ : state) {
        floors.push_back(floor_load(files));
        loads.push_back(program_load(files, bits));
        state.SetIterationTime(loads.back());
        state.PauseTiming();
        reads.push_back(read_only(files));
        double level_time = 0;
        program_load(files, bits, &level_time);
        levels.push_back(level_time);
        state.ResumeTiming();
    }
    state.counters["load_s"] = median(loads);
    state.counters["floor_s"] = median(floors);
    state.counters["ratio"] = median(loads) / median(floors);
    // How much of the load is the reading (read_picture) and how much the rest (finish_face).
    state.counters["read_s"] = median(reads);
    // The level pyramids of smooth mode, built after the load, and their share of the load's time.
    state.counters["levels_s"] = median(levels);
    state.counters["levels_share"] = median(levels) / median(loads);
}

BENCHMARK(load_faces_bench)->ArgName("bits")->Arg(32)->Arg(16)->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
