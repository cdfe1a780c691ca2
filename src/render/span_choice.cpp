// The choice of span renderer variant: once per run, by what the processor supports, or forced.
#include <cstdint>

#include "render/span.h"
#include "render/span_vector.h"

static bool variant_forced = false;
static span_variant forced_variant = SPAN_PLAIN;

bool span_variant_runs(span_variant variant) {
    switch (variant) {
    case SPAN_PLAIN:
    case SPAN_SSE2: return true;  // part of x86-64, and required by the 32-bit build
    case SPAN_AVX2:
        // the processor's flag, which the compiler's runtime sets only where the system also saves the
        // 256-bit registers
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }
    return false;
}

span_variant span_chosen_variant() {
    if (variant_forced) return forced_variant;
    return span_variant_runs(SPAN_AVX2) ? SPAN_AVX2 : SPAN_SSE2;
}

bool span_force_variant(span_variant variant) {
    if (!span_variant_runs(variant)) return false;
    variant_forced = true;
    forced_variant = variant;
    return true;
}

span_routine span_routine_for(span_variant variant, int pixel_size) {
    static const span_routine routines[3][3] = {
        {span_render_16, span_render_24, span_render_32},
        {span_render_16_sse2, span_render_24_sse2, span_render_32_sse2},
        {span_render_16_avx2, span_render_24_avx2, span_render_32_avx2},
    };
    if (variant < SPAN_PLAIN || variant > SPAN_AVX2 || pixel_size < 2 || pixel_size > 4) return nullptr;
    return routines[variant][pixel_size - 2];
}

span_routine span_renderer_for(int bits) {
    switch (bits) {
    case 15:
    case 16: return span_routine_for(span_chosen_variant(), 2);
    case 24: return span_routine_for(span_chosen_variant(), 3);
    case 32: return span_routine_for(span_chosen_variant(), 4);
    default: return nullptr;
    }
}
