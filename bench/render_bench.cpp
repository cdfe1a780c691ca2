// Whole frames through render_frame: the plain span renderers and their vector variants side by side
// on the same views, a new view every iteration (turning, tilting, rolling, zooming in and out), at
// three frame sizes, three pixel sizes and two face sizes. Each variant reports nanoseconds per pixel
// (plain_ns, sse2_ns, avx2_ns) and its speed-up over the plain loop (x_sse2, x_avx2); fast_fps is the
// frame rate of the variant load_faces chooses on this processor. Frames are timed by the thread's own
// processor time, so that on a core shared with other programs their turns are not counted as ours.
// Run on one core:
//   taskset -c 2 build/bench/render_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "pixel/pyramid.h"
#include "render/smooth.h"
#include "render/span.h"
#include "render/view.h"
#include "state/image.h"
#include "state/viewer_state.h"

namespace {

// One face buffer shared by all six slots (they are only read), allocated and advised as loaded faces
// are (large ones for huge pages once written, where the system offers them); rebuilt when the size
// changes.
uint8_t* face_pixels = nullptr;
int face_size_made = 0, pixel_size_made = 0;

void install_faces(int face_size, int pixel_size) {
    if (face_size != face_size_made || pixel_size != pixel_size_made) {
        free(face_pixels);
        const size_t bytes = (size_t)face_size * face_size * pixel_size;
        face_pixels = allocate_pixels(bytes);
        for (size_t i = 0; i < bytes; i++) face_pixels[i] = (uint8_t)(i * 2654435761u >> 13);
        keep_pixels(face_pixels, bytes);
        face_size_made = face_size;
        pixel_size_made = pixel_size;
    }
    for (image& face : viewer_state.faces) face = image{face_size, face_size, face_pixels};
}

// View number i of the sequence: every iteration turns, tilts and rolls a few degrees further and
// zooms between 0.7 and 1.4, so rows cross face edges at ever other places.
void set_view(int64_t i) {
    viewer_state.yaw = 30.0 + 7.3 * (double)i;
    viewer_state.pitch = 40.0 * sin(0.21 * (double)i);
    viewer_state.roll = 10.0 + 3.1 * (double)i;
    viewer_state.view_scale = 1.0 / (1.05 + 0.35 * sin(0.37 * (double)i));
    viewer_state.aspect = 1.0;
}

// The calling thread's processor time in nanoseconds.
double thread_ns() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1e9 + (double)now.tv_nsec;
}

// Nanoseconds of processor time that one render_frame with routine takes.
double frame_time(span_routine routine) {
    viewer_state.span_renderer = routine;
    const double start = thread_ns();
    render_frame();
    benchmark::ClobberMemory();
    return thread_ns() - start;
}

// The pyramid of the shared face, built once per face buffer, installed in every slot.
image_pyramid face_pyramid = {};
uint8_t* pyramid_made_for = nullptr;

void install_pyramids(int pixel_size) {
    if (pyramid_made_for != face_pixels) {
        free_pyramid(&face_pyramid);
        build_pyramid(&viewer_state.faces[0], pixel_size, &face_pyramid);
        pyramid_made_for = face_pixels;
    }
    for (image_pyramid& pyramid : viewer_state.pyramids) pyramid = face_pyramid;
}

// Nanoseconds that one smooth render_frame with routine takes.
double smooth_frame_time(smooth_routine routine) {
    viewer_state.smooth = 1;
    viewer_state.smooth_renderer = routine;
    const double time = frame_time(viewer_state.span_renderer);
    viewer_state.smooth = 0;
    return time;
}

// Arguments: frame width, frame height, bytes per pixel, face size.
void render_variants(benchmark::State& state) {
    const int width = (int)state.range(0), height = (int)state.range(1), pixel_size = (int)state.range(2);
    install_faces((int)state.range(3), pixel_size);
    std::vector<uint8_t> frame((size_t)width * height * pixel_size);
    viewer_state.frame_width = width;
    viewer_state.frame_height = height;
    viewer_state.frame_buffer = frame.data();
    viewer_state.device_bytes = pixel_size;

    const bool avx2 = span_variant_runs(SPAN_AVX2);
    double plain = 0, sse2 = 0, avx2_time = 0;
    int64_t view = 0;
    for (auto _ : state) {
        set_view(view++);
        plain += frame_time(span_routine_for(SPAN_PLAIN, pixel_size));
        sse2 += frame_time(span_routine_for(SPAN_SSE2, pixel_size));
        if (avx2) avx2_time += frame_time(span_routine_for(SPAN_AVX2, pixel_size));
        benchmark::DoNotOptimize(frame.data());
    }
    const double pixels = (double)width * height * (double)state.iterations();
    state.counters["plain_ns"] = plain / pixels;
    state.counters["sse2_ns"] = sse2 / pixels;
    state.counters["x_sse2"] = plain / sse2;
    if (avx2) {
        state.counters["avx2_ns"] = avx2_time / pixels;
        state.counters["x_avx2"] = plain / avx2_time;
    }
    const double fast = avx2 ? avx2_time : sse2;
    state.counters["fast_fps"] = 1e9 * (double)state.iterations() / fast;
    viewer_state.frame_buffer = nullptr;
}

void frame_cases(benchmark::internal::Benchmark* b) {
    const int frames[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};
    for (int face_size : {1024, 4096}) {
        for (int pixel_size : {2, 3, 4}) {
            for (const auto& f : frames) b->Args({f[0], f[1], pixel_size, face_size});
        }
    }
    b->ArgNames({"w", "h", "bytes", "face"});
}

BENCHMARK(render_variants)->Apply(frame_cases)->Unit(benchmark::kMillisecond)->UseRealTime();

// Smooth frames beside nearest ones on the same views: the nearest renderer load_faces chooses
// (nearest_ns), the plain smooth loop and its vector variants (smooth_plain_ns, smooth_sse2_ns,
// smooth_avx2_ns), and the chosen smooth renderer's time over the chosen nearest one's (x_nearest; at
// most 2.5 wanted, and at most 1 on big faces zoomed out) with its ns per pixel (smooth_ns).
// Arguments: frame width, frame height, bytes per pixel, face size, zoom (0: the changing views of
// render_variants; otherwise that zoom, the same turning views).
void render_smooth(benchmark::State& state) {
    const int width = (int)state.range(0), height = (int)state.range(1), pixel_size = (int)state.range(2);
    const double zoom = (double)state.range(4) / 100.0;
    install_faces((int)state.range(3), pixel_size);
    install_pyramids(pixel_size);
    std::vector<uint8_t> frame((size_t)width * height * pixel_size);
    viewer_state.frame_width = width;
    viewer_state.frame_height = height;
    viewer_state.frame_buffer = frame.data();
    viewer_state.device_bytes = pixel_size;

    const bool avx2 = span_variant_runs(SPAN_AVX2);
    const span_variant best = avx2 ? SPAN_AVX2 : SPAN_SSE2;
    double nearest = 0, plain = 0, sse2 = 0, avx2_time = 0;
    int64_t view = 0;
    for (auto _ : state) {
        set_view(view++);
        if (zoom > 0) viewer_state.view_scale = 1.0 / zoom;
        nearest += frame_time(span_routine_for(best, pixel_size));
        plain += smooth_frame_time(smooth_routine_for(SPAN_PLAIN, pixel_size));
        sse2 += smooth_frame_time(smooth_routine_for(SPAN_SSE2, pixel_size));
        if (avx2) avx2_time += smooth_frame_time(smooth_routine_for(SPAN_AVX2, pixel_size));
        benchmark::DoNotOptimize(frame.data());
    }
    const double pixels = (double)width * height * (double)state.iterations();
    const double fast = avx2 ? avx2_time : sse2;
    state.counters["nearest_ns"] = nearest / pixels;
    state.counters["smooth_plain_ns"] = plain / pixels;
    state.counters["smooth_sse2_ns"] = sse2 / pixels;
    if (avx2) state.counters["smooth_avx2_ns"] = avx2_time / pixels;
    state.counters["smooth_ns"] = fast / pixels;
    state.counters["x_nearest"] = fast / nearest;
    state.counters["smooth_fps"] = 1e9 * (double)state.iterations() / fast;
    viewer_state.frame_buffer = nullptr;
    for (image_pyramid& pyramid : viewer_state.pyramids) pyramid = image_pyramid{};
}

void smooth_cases(benchmark::internal::Benchmark* b) {
    for (int pixel_size : {2, 4}) {
        b->Args({1920, 1080, pixel_size, 1024, 0});
        b->Args({1920, 1080, pixel_size, 4096, 50});
    }
    b->ArgNames({"w", "h", "bytes", "face", "zoom%"});
}

BENCHMARK(render_smooth)->Apply(smooth_cases)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
