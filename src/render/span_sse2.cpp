// The span renderers with SSE2, which every x86-64 processor and the 32-bit Windows build have: four
// pixels of a run per step, the perspective divide in doubles (exact, see span_vector.h), the texels
// copied one by one, since SSE2 has no gather.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/span_vector.h"

namespace {

template <int PIXEL_SIZE>
void run_pixels(const span_run& run, uint8_t* out) {
    if (!span_vector_fits(run)) {
        span_scalar_pixels<PIXEL_SIZE>(run, 0, out);
        return;
    }
    const int vector_end = run.n & ~3;
    if (vector_end > 0) {
        const double wm1 = run.width - 1, hm1 = run.height - 1;
        const __m128d k_a = _mm_setr_pd(0, 1), k_b = _mm_setr_pd(2, 3);
        const __m128d V = _mm_set1_pd(run.V), dV = _mm_set1_pd(run.dV);
        // every product below is an integer under 2^53 in magnitude, hence exact
        const __m128d Pu = _mm_set1_pd(run.u * wm1), dPu = _mm_set1_pd(run.du * wm1);
        const __m128d Pv = _mm_set1_pd(run.v * hm1), dPv = _mm_set1_pd(run.dv * hm1);
        // pixels k, k+1 in the "a" registers, k+2, k+3 in the "b" ones
        __m128d Va = _mm_add_pd(V, _mm_mul_pd(k_a, dV)), Vb = _mm_add_pd(V, _mm_mul_pd(k_b, dV));
        __m128d Pua = _mm_add_pd(Pu, _mm_mul_pd(k_a, dPu)), Pub = _mm_add_pd(Pu, _mm_mul_pd(k_b, dPu));
        __m128d Pva = _mm_add_pd(Pv, _mm_mul_pd(k_a, dPv)), Pvb = _mm_add_pd(Pv, _mm_mul_pd(k_b, dPv));
        const __m128d four = _mm_set1_pd(4);
        const __m128d dV4 = _mm_mul_pd(dV, four), dPu4 = _mm_mul_pd(dPu, four), dPv4 = _mm_mul_pd(dPv, four);
        const __m128d K = _mm_set1_pd(SPAN_VECTOR_NUDGE);
        const __m128i width = _mm_set1_epi32(run.width), height = _mm_set1_epi32(run.height);
        const size_t stride = (size_t)run.width;
        for (int k = 0; k < vector_end; k += 4) {
            // one division for both coordinates, truncation exact (span_vector.h)
            __m128d Ra = _mm_div_pd(K, Va), Rb = _mm_div_pd(K, Vb);
            __m128i qu = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(Pua, Ra)), _mm_cvttpd_epi32(_mm_mul_pd(Pub, Rb)));
            __m128i qv = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(Pva, Ra)), _mm_cvttpd_epi32(_mm_mul_pd(Pvb, Rb)));
            // (size + q) >> 1, never negative
            alignas(16) int32_t column[4], row[4];
            _mm_store_si128((__m128i*)column, _mm_srai_epi32(_mm_add_epi32(qu, width), 1));
            _mm_store_si128((__m128i*)row, _mm_srai_epi32(_mm_add_epi32(qv, height), 1));
            uint8_t* o = out + (size_t)k * PIXEL_SIZE;
#pragma GCC unroll 4
            for (int i = 0; i < 4; i++) {
                memcpy(o + i * PIXEL_SIZE, run.texels + ((size_t)row[i] * stride + (size_t)column[i]) * PIXEL_SIZE,
                       PIXEL_SIZE);
            }
            Va = _mm_add_pd(Va, dV4), Vb = _mm_add_pd(Vb, dV4);
            Pua = _mm_add_pd(Pua, dPu4), Pub = _mm_add_pd(Pub, dPu4);
            Pva = _mm_add_pd(Pva, dPv4), Pvb = _mm_add_pd(Pvb, dPv4);
        }
    }
    span_scalar_pixels<PIXEL_SIZE>(run, vector_end, out + (size_t)vector_end * PIXEL_SIZE);
}

}  // namespace

void span_render_16_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_vector_row<2, run_pixels<2>>(x, dx, y, dy, z, dz, out);
}

void span_render_24_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_vector_row<3, run_pixels<3>>(x, dx, y, dy, z, dz, out);
}

void span_render_32_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    span_vector_row<4, run_pixels<4>>(x, dx, y, dy, z, dz, out);
}
