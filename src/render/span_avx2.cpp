// The span renderers with AVX2: eight pixels of a run per step, the perspective divide in doubles
// (exact, see span_vector.h), the texels copied one by one (gathers measured slower). Built with AVX2 enabled for this file
// alone and called only where the processor has it; everything here but the three routines has
// internal linkage, so no AVX2 code can stand in for a shared inline function elsewhere.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/span_avx2.h"
#include "render/span_vector.h"

namespace {

// Eight pixels of one run at a time: lanes 0-3 in the "a" registers, 4-7 in the "b" registers.
struct lanes {
    __m256d Va, Vb;    // V + k*dV, exact integers in doubles
    __m256d Pua, Pub;  // (u + k*du) * (width - 1), exact, |P| < 2^45
    __m256d Pva, Pvb;  // (v + k*dv) * (height - 1)
};

// Column and row of eight pixels, combined into the texel index row * width + column (below 2^28 by
// the size bound, so 32-bit lanes hold it).
inline __m256i texel_indexes(const lanes& l, __m256i width, __m256i height) {
    const __m256d K = _mm256_set1_pd(SPAN_VECTOR_NUDGE);
    // One division for both coordinates; K / V pushes each quotient away from zero by just enough
    // that truncation gives the exact 64-bit integer quotient.
    __m256d Ra = _mm256_div_pd(K, l.Va), Rb = _mm256_div_pd(K, l.Vb);
    __m128i qua = _mm256_cvttpd_epi32(_mm256_mul_pd(l.Pua, Ra));
    __m128i qub = _mm256_cvttpd_epi32(_mm256_mul_pd(l.Pub, Rb));
    __m128i qva = _mm256_cvttpd_epi32(_mm256_mul_pd(l.Pva, Ra));
    __m128i qvb = _mm256_cvttpd_epi32(_mm256_mul_pd(l.Pvb, Rb));
    __m256i qu = _mm256_inserti128_si256(_mm256_castsi128_si256(qua), qub, 1);
    __m256i qv = _mm256_inserti128_si256(_mm256_castsi128_si256(qva), qvb, 1);
    // (size + q) >> 1: q lies in -(size - 1) .. size - 1, so the sum is never negative
    __m256i column = _mm256_srai_epi32(_mm256_add_epi32(qu, width), 1);
    __m256i row = _mm256_srai_epi32(_mm256_add_epi32(qv, height), 1);
    return _mm256_add_epi32(_mm256_mullo_epi32(row, width), column);
}

inline void step(lanes& l, __m256d dV8, __m256d dPu8, __m256d dPv8) {
    l.Va = _mm256_add_pd(l.Va, dV8);
    l.Vb = _mm256_add_pd(l.Vb, dV8);
    l.Pua = _mm256_add_pd(l.Pua, dPu8);
    l.Pub = _mm256_add_pd(l.Pub, dPu8);
    l.Pva = _mm256_add_pd(l.Pva, dPv8);
    l.Pvb = _mm256_add_pd(l.Pvb, dPv8);
}

template <int PIXEL_SIZE>
void run_pixels(const span_run& run, uint8_t* out) {
    if (!span_vector_fits(run)) {
        span_scalar_pixels<PIXEL_SIZE>(run, 0, out);
        return;
    }
    const int vector_end = run.n & ~7;
    if (vector_end > 0) {
        const double wm1 = run.width - 1, hm1 = run.height - 1;
        const __m256d k_a = _mm256_setr_pd(0, 1, 2, 3), k_b = _mm256_setr_pd(4, 5, 6, 7);
        const __m256d V = _mm256_set1_pd(run.V), dV = _mm256_set1_pd(run.dV);
        // every product below is an integer under 2^53 in magnitude, hence exact
        const __m256d Pu = _mm256_set1_pd(run.u * wm1), dPu = _mm256_set1_pd(run.du * wm1);
        const __m256d Pv = _mm256_set1_pd(run.v * hm1), dPv = _mm256_set1_pd(run.dv * hm1);
        lanes l = {_mm256_add_pd(V, _mm256_mul_pd(k_a, dV)),   _mm256_add_pd(V, _mm256_mul_pd(k_b, dV)),
                   _mm256_add_pd(Pu, _mm256_mul_pd(k_a, dPu)), _mm256_add_pd(Pu, _mm256_mul_pd(k_b, dPu)),
                   _mm256_add_pd(Pv, _mm256_mul_pd(k_a, dPv)), _mm256_add_pd(Pv, _mm256_mul_pd(k_b, dPv))};
        const __m256d eight = _mm256_set1_pd(8);
        const __m256d dV8 = _mm256_mul_pd(dV, eight), dPu8 = _mm256_mul_pd(dPu, eight),
                      dPv8 = _mm256_mul_pd(dPv, eight);
        const __m256i width = _mm256_set1_epi32(run.width), height = _mm256_set1_epi32(run.height);
        for (int k = 0; k < vector_end; k += 8) {
            // the eight texels by plain loads and stores of exactly a pixel each: faster here than
            // gathers, and never reading or writing past a pixel
            const span_indexes index = span_spill(texel_indexes(l, width, height));
            uint8_t* o = out + (size_t)k * PIXEL_SIZE;
#pragma GCC unroll 8
            for (int i = 0; i < 8; i++) {
                memcpy(o + i * PIXEL_SIZE, run.texels + (size_t)span_index_at(index, i) * PIXEL_SIZE, PIXEL_SIZE);
            }
            step(l, dV8, dPu8, dPv8);
        }
    }
    span_scalar_pixels<PIXEL_SIZE>(run, vector_end, out + (size_t)vector_end * PIXEL_SIZE);
}

}  // namespace

void span_render_16_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_vector_row<2, run_pixels<2>>(x, dx, y, dy, z, dz, out);
}

void span_render_24_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_vector_row<3, run_pixels<3>>(x, dx, y, dy, z, dz, out);
}

void span_render_32_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_vector_row<4, run_pixels<4>>(x, dx, y, dy, z, dz, out);
}
