// Whole frames through render_frame and the plain span renderers, at three frame sizes, three pixel
// sizes, two face sizes and two views, reported as nanoseconds per pixel and frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "render/span.h"
#include "render/view.h"
#include "state/viewer_state.h"

namespace {

// One face buffer shared by all six slots (they are only read); rebuilt when the size changes.
std::vector<uint8_t> face_pixels;
int face_size_made = 0, pixel_size_made = 0;

void install_faces(int face_size, int pixel_size) {
    if (face_size != face_size_made || pixel_size != pixel_size_made) {
        face_pixels.assign((size_t)face_size * face_size * pixel_size, 0);
        for (size_t i = 0; i < face_pixels.size(); i++) face_pixels[i] = (uint8_t)(i * 2654435761u >> 13);
        face_size_made = face_size;
        pixel_size_made = pixel_size;
    }
    for (image& face : viewer_state.faces) face = image{face_size, face_size, face_pixels.data()};
}

// Arguments: frame width, frame height, bytes per pixel, face size, view (0: start, 1: yaw 30, pitch
// 20, roll 10).
void render_frame_bench(benchmark::State& state) {
    const int width = (int)state.range(0), height = (int)state.range(1), pixel_size = (int)state.range(2);
    install_faces((int)state.range(3), pixel_size);
    const bool oblique = state.range(4) != 0;
    std::vector<uint8_t> frame((size_t)width * height * pixel_size);

    viewer_state.frame_width = width;
    viewer_state.frame_height = height;
    viewer_state.frame_buffer = frame.data();
    viewer_state.device_bytes = pixel_size;
    viewer_state.span_renderer = pixel_size == 2 ? span_render_16 : pixel_size == 3 ? span_render_24 : span_render_32;
    viewer_state.view_scale = 1.0;
    viewer_state.aspect = 1.0;
    viewer_state.yaw = oblique ? 30 : 0;
    viewer_state.pitch = oblique ? 20 : 0;
    viewer_state.roll = oblique ? 10 : 0;

    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        render_frame();
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double pixels = (double)width * height * (double)state.iterations();
    state.counters["ns_per_pixel"] = benchmark::Counter(elapsed.count() / pixels);
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    viewer_state.frame_buffer = nullptr;
}

void frame_cases(benchmark::internal::Benchmark* b) {
    const int frames[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};
    for (int face_size : {1024, 4096}) {
        for (int pixel_size : {2, 3, 4}) {
            for (const auto& f : frames) {
                for (int view : {0, 1}) b->Args({f[0], f[1], pixel_size, face_size, view});
            }
        }
    }
    b->ArgNames({"w", "h", "bytes", "face", "oblique"});
}

BENCHMARK(render_frame_bench)->Apply(frame_cases)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
