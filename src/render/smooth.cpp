// The plain smooth span renderers, which define every smooth pixel (render/smooth_row.h), and the
// choice of variant, made once as the nearest renderers' is.
#include "render/smooth.h"

#include <cstdint>

#include "render/smooth_row.h"
#include "render/smooth_vector.h"

namespace {

// Gives smooth_scalar_pixels the two-argument form that smooth_row takes as its PIXELS parameter;
// starting at pixel 0 sends the whole run through the plain formula.
template <int PIXEL_SIZE>
void run_pixels(const span_run& run, uint8_t* out) {
    smooth_scalar_pixels<PIXEL_SIZE>(run, 0, out);
}

}  // namespace

void smooth_render_16(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                      int32_t rz, uint8_t* out) {
    smooth_row<2, run_pixels<2>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void smooth_render_24(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                      int32_t rz, uint8_t* out) {
    smooth_row<3, run_pixels<3>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void smooth_render_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx, int32_t ry,
                      int32_t rz, uint8_t* out) {
    smooth_row<4, run_pixels<4>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

smooth_routine smooth_routine_for(span_variant variant, int pixel_size) {
    // Indexed by the variant's value, then by pixel_size - 2, so the rows must keep the order of
    // span_variant: 3-byte pixels take the middle column.
    static const smooth_routine routines[3][3] = {
        {smooth_render_16, smooth_render_24, smooth_render_32},
        {smooth_render_16_sse2, smooth_render_24_sse2, smooth_render_32_sse2},
        {smooth_render_16_avx2, smooth_render_24_avx2, smooth_render_32_avx2},
    };
    // Both bounds are checked before either value becomes an index, as the table holds only three
    // rows and three columns.
    if (variant < SPAN_PLAIN || variant > SPAN_AVX2 || pixel_size < 2 || pixel_size > 4) return nullptr;
    // A routine using instructions the processor lacks would fault when called, so none is handed
    // out.
    if (!span_variant_runs(variant)) return nullptr;
    return routines[variant][pixel_size - 2];
}

smooth_routine smooth_renderer_for(int bits) {
    switch (bits) {
    // Both depths take the 2-byte routines, which blend three 5-bit channels and leave bit 15
    // clear.
    case 15:
    case 16: return smooth_routine_for(span_chosen_variant(), 2);
    case 24: return smooth_routine_for(span_chosen_variant(), 3);
    case 32: return smooth_routine_for(span_chosen_variant(), 4);
    default: return nullptr;
    }
}
