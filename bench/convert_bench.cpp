// Conversion of one 2048 x 2048 face into device pixels at 16 bits (dithered) and 32 bits (repacked).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pixel/convert.h"

static void convert_face(benchmark::State& state) {
    const int size = 2048;
    const channel_layout* layout = find_channel_layout((int)state.range(0));
    // A smooth picture with some noise, so that the dithering carries errors everywhere.
    std::vector<uint8_t> rgb((size_t)size * size * 3);
    uint32_t seed = 12345;
    for (size_t i = 0; i < rgb.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        rgb[i] = (uint8_t)((i / 3 % size + i / 3 / size + (seed >> 28)) & 255);
    }
    std::vector<uint8_t> out((size_t)size * size * layout->pixel_size);
    image face{size, size, rgb.data()};
    for (auto _ : state) {
        int result = convert_to_device(&face, layout->pixel_size, out.data(), 1u << layout->red_shift,
                                       layout->levels, 1u << layout->green_shift, layout->levels,
                                       1u << layout->blue_shift, layout->levels);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per pixel, shown with its SI prefix (ns).
    double pixels = (double)size * size * (double)state.iterations();
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(convert_face)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
