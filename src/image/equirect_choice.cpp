// The choice of the cut's routines: by what the processor supports, or forced.
#include "image/equirect_kernels.h"

static bool variant_forced = false;
static cut_variant forced_variant = CUT_PLAIN;

bool cut_variant_runs(cut_variant variant) {
    switch (variant) {
    case CUT_PLAIN:
    case CUT_SSE2: return true;  // part of x86-64, and required by the 32-bit build
    case CUT_AVX2:
#if defined(EQUIRECT_AVX2)
        // the processor's flag, which the compiler's runtime sets only where the system also saves the
        // 256-bit registers
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

bool cut_force_variant(cut_variant variant) {
    if (!cut_variant_runs(variant)) return false;
    variant_forced = true;
    forced_variant = variant;
    return true;
}

const cut_kernels* cut_kernels_of(cut_variant variant) {
    if (!cut_variant_runs(variant)) return nullptr;
    switch (variant) {
    case CUT_PLAIN: return &cut_plain_kernels;
    case CUT_SSE2: return &cut_sse2_kernels;
    case CUT_AVX2:
#if defined(EQUIRECT_AVX2)
        return &cut_avx2_kernels;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

const cut_kernels* cut_chosen_kernels() {
    if (variant_forced) return cut_kernels_of(forced_variant);
    return cut_kernels_of(cut_variant_runs(CUT_AVX2) ? CUT_AVX2 : CUT_SSE2);
}
