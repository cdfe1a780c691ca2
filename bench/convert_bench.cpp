// Conversion of one 2048 x 2048 face into device pixels at 16 bits (dithered) and 32 bits (repacked):
// the plain conversion, and the oriented one that load_faces uses, for each orientation a slot needs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/transforms.h"
#include "pixel/convert.h"

namespace {

const int SIZE = 2048;

// A smooth picture with some noise, so that the dithering carries errors everywhere.
std::vector<uint8_t> noisy_picture() {
    std::vector<uint8_t> rgb((size_t)SIZE * SIZE * 3);
    uint32_t seed = 12345;
    for (size_t i = 0; i < rgb.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        rgb[i] = (uint8_t)((i / 3 % SIZE + i / 3 / SIZE + (seed >> 28)) & 255);
    }
    return rgb;
}

// Seconds per pixel, shown with its SI prefix (ns), for faces of side pixels.
void count_pixels(benchmark::State& state, int side = SIZE) {
    double pixels = (double)side * side * (double)state.iterations();
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void convert_face(benchmark::State& state) {
    const channel_layout* layout = find_channel_layout((int)state.range(0));
    std::vector<uint8_t> rgb = noisy_picture();
    std::vector<uint8_t> out((size_t)SIZE * SIZE * layout->pixel_size);
    image face{SIZE, SIZE, rgb.data()};
    for (auto _ : state) {
        int result = convert_to_device(&face, layout->pixel_size, out.data(), 1u << layout->red_shift,
                                       layout->levels, 1u << layout->green_shift, layout->levels,
                                       1u << layout->blue_shift, layout->levels);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state);
}
BENCHMARK(convert_face)->ArgName("bits")->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// Arguments: depth, orientation (0 as read, 1 quarter turn, 2 turn and row reversal, 3 row reversal,
// 4 mirrored rows), and whether the picture lies on huge pages (as allocate_pixels gives them) or on
// plain ones.
void convert_oriented_face(benchmark::State& state) {
    const channel_layout* layout = find_channel_layout((int)state.range(0));
    std::vector<uint8_t> picture = noisy_picture();
    std::vector<uint8_t> out((size_t)SIZE * SIZE * layout->pixel_size);
    uint8_t* rgb = picture.data();
    if (state.range(2)) {
        rgb = allocate_pixels(picture.size());
        std::copy(picture.begin(), picture.end(), rgb);
    }
    image face{SIZE, SIZE, rgb};
    pixel_walk walk = walk_of(&face);
    switch (state.range(1)) {
    case 1: walk_rotate_quarter(&walk, 1); break;
    case 2:
        walk_rotate_quarter(&walk, 1);
        walk_flip(&walk, 0);
        break;
    case 3: walk_flip(&walk, 0); break;
    case 4: walk_flip(&walk, 1); break;
    default: break;
    }
    const oriented_source source = {rgb, walk.width, walk.height, walk.origin, walk.column_step, walk.row_step};
    for (auto _ : state) {
        int result = convert_oriented(&source, layout->pixel_size, out.data(), 1u << layout->red_shift,
                                      layout->levels, 1u << layout->green_shift, layout->levels,
                                      1u << layout->blue_shift, layout->levels);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (rgb != picture.data()) free(rgb);
    count_pixels(state);
}
BENCHMARK(convert_oriented_face)
    ->ArgNames({"bits", "orientation", "huge"})
    ->ArgsProduct({{16, 32}, {0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One band of 16 rows of 2600 pixels (a face of the viewer's 8192 x 4096 panorama) converted again and
// again, as the equirectangular cut hands its bands over while they are in the cache. Arguments: depth,
// mirrored rows.
void convert_band(benchmark::State& state) {
    const channel_layout* layout = find_channel_layout((int)state.range(0));
    const int width = 2600, rows = 16;
    std::vector<uint8_t> rgb = noisy_picture();  // its first rows
    std::vector<uint8_t> out((size_t)width * rows * layout->pixel_size);
    const bool mirrored = state.range(1) != 0;
    const oriented_source band = {rgb.data(), width, rows, mirrored ? width - 1 : 0, mirrored ? -1 : 1, width};
    device_conversion conversion;
    if (begin_conversion(&conversion, width, layout->pixel_size, 1u << layout->red_shift, layout->levels,
                         1u << layout->green_shift, layout->levels, 1u << layout->blue_shift, layout->levels) != 0) {
        state.SkipWithError("cannot begin the conversion");
        return;
    }
    for (auto _ : state) {
        int result = convert_next_rows(&conversion, &band, out.data());
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    end_conversion(&conversion);
    state.counters["ns_per_pixel"] = benchmark::Counter((double)width * rows * (double)state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(convert_band)->ArgNames({"bits", "mirrored"})->ArgsProduct({{16, 32}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A face taken band by band as the equirectangular cut hands it over, each band in the one buffer the
// cut reuses: into the device face's rows, or into the columns of the face turned a quarter (band rows
// mirrored, as for the clockwise slot), by the processor's routine or the plain one. The face is the
// viewer's for an 8192-pixel panorama, 2600 x 2600: a turn writes along device columns, where a row
// length of a power of two would put every row's pixels on the same few cache sets. Arguments: depth
// (24 or 32), how (0 rows, 1 columns, 2 columns plain), rows a band.
void convert_face_bands(benchmark::State& state) {
    const int FACE = 2600;
    const channel_layout* layout = find_channel_layout((int)state.range(0));
    const int how = (int)state.range(1), band_rows = (int)state.range(2);
    std::vector<uint8_t> picture = noisy_picture();
    std::vector<uint8_t> band(picture.begin(), picture.begin() + (ptrdiff_t)FACE * 3 * band_rows);
    std::vector<uint8_t> out((size_t)FACE * FACE * layout->pixel_size);
    const ptrdiff_t row_bytes = (ptrdiff_t)FACE * layout->pixel_size;
    for (auto _ : state) {
        device_conversion conversion;
        int result = begin_conversion(&conversion, FACE, layout->pixel_size, 1u << layout->red_shift, layout->levels,
                                      1u << layout->green_shift, layout->levels, 1u << layout->blue_shift,
                                      layout->levels);
        for (int y = 0; y < FACE && result == 0; y += band_rows) {
            const int rows = std::min(band_rows, FACE - y);
            if (how == 0) {
                const oriented_source source = {band.data(), FACE, rows, 0, 1, FACE};
                result = convert_next_rows(&conversion, &source, out.data() + (size_t)y * row_bytes);
            } else {
                const oriented_source source = {band.data(), FACE, rows, FACE - 1, -1, FACE};
                uint8_t* columns = out.data() + (size_t)y * layout->pixel_size;
                result = how == 1 ? convert_rows_into_columns(&conversion, &source, columns, row_bytes)
                                  : convert_rows_into_columns_plain(&conversion, &source, columns, row_bytes);
            }
        }
        end_conversion(&conversion);
        if (result != 0) state.SkipWithError("cannot convert");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state, FACE);
}
BENCHMARK(convert_face_bands)
    ->ArgNames({"bits", "how", "band"})
    ->ArgsProduct({{24, 32}, {0, 1, 2}, {16, 64}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
