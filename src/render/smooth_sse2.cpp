// The smooth span renderers with SSE2: four pixels of a run per step, their positions in doubles
// (exact, see smooth_vector.h), then each pixel's blend (smooth_blend.h).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "render/smooth_blend.h"
#include "render/smooth_vector.h"

namespace {

// S of two pixels: q' from the reciprocal, corrected by the exact remainder; with NUDGED (runs with
// V < 2^26, R = K / D) q' alone (smooth_vector.h).
template <bool NUDGED>
inline __m128d position(__m128d A, __m128d D, __m128d R) {
    if constexpr (NUDGED) return _mm_mul_pd(A, R);
    const __m128d one = _mm_set1_pd(1.0);
    __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(A, R)));
    const __m128d r = _mm_sub_pd(A, _mm_mul_pd(q, D));
    q = _mm_sub_pd(q, _mm_and_pd(_mm_cmplt_pd(r, _mm_setzero_pd()), one));
    return _mm_add_pd(q, _mm_and_pd(_mm_cmpge_pd(r, D), one));
}

// Pair index and fraction of four positions S on a side of size texels (>= 2): the pair starts at
// column min(S >> 7, size - 2), the fraction is what S has beyond it (0 .. 128).
inline void pairs(__m128i S, int size, __m128i* index, __m128i* fraction) {
    __m128i i = _mm_srai_epi32(S, SMOOTH_FRACTION_BITS);
    i = _mm_add_epi32(i, _mm_cmpgt_epi32(i, _mm_set1_epi32(size - 2)));  // the last column: one to the left
    *index = i;
    *fraction = _mm_sub_epi32(S, _mm_slli_epi32(i, SMOOTH_FRACTION_BITS));
}

inline __m128i both(__m128d a, __m128d b) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
}

template <int PIXEL_SIZE, bool NUDGED>
void vector_pixels(const span_run& run, uint8_t* out) {
    const int vector_end = run.n & ~3;
    if (vector_end > 0) {
        const double wm1 = (run.width - 1) * (double)SMOOTH_ONE, hm1 = (run.height - 1) * (double)SMOOTH_ONE;
        const __m128d k_a = _mm_setr_pd(0, 1), k_b = _mm_setr_pd(2, 3);
        // D = 2V, Au = (V + u)(width - 1) 2^7, Av likewise, and their steps: exact integers (smooth_vector.h)
        const __m128d D = _mm_set1_pd(2.0 * run.V), dD = _mm_set1_pd(2.0 * run.dV);
        const __m128d Au = _mm_set1_pd(((double)run.V + run.u) * wm1), dAu = _mm_set1_pd(((double)run.dV + run.du) * wm1);
        const __m128d Av = _mm_set1_pd(((double)run.V + run.v) * hm1), dAv = _mm_set1_pd(((double)run.dV + run.dv) * hm1);
        __m128d Da = _mm_add_pd(D, _mm_mul_pd(k_a, dD)), Db = _mm_add_pd(D, _mm_mul_pd(k_b, dD));
        __m128d Aua = _mm_add_pd(Au, _mm_mul_pd(k_a, dAu)), Aub = _mm_add_pd(Au, _mm_mul_pd(k_b, dAu));
        __m128d Ava = _mm_add_pd(Av, _mm_mul_pd(k_a, dAv)), Avb = _mm_add_pd(Av, _mm_mul_pd(k_b, dAv));
        const __m128d four = _mm_set1_pd(4);
        const __m128d dD4 = _mm_mul_pd(dD, four), dAu4 = _mm_mul_pd(dAu, four), dAv4 = _mm_mul_pd(dAv, four);
        const __m128d one = _mm_set1_pd(NUDGED ? SMOOTH_NUDGE : 1.0);
        const __m128i width = _mm_set1_epi32(run.width);
        smooth_taps taps;
        for (int k = 0; k < vector_end; k += 4) {
            const __m128d Ra = _mm_div_pd(one, Da), Rb = _mm_div_pd(one, Db);  // one division for both sides
            const __m128i Su = both(position<NUDGED>(Aua, Da, Ra), position<NUDGED>(Aub, Db, Rb));
            const __m128i Sv = both(position<NUDGED>(Ava, Da, Ra), position<NUDGED>(Avb, Db, Rb));
            __m128i column, row, fx, fy;
            pairs(Su, run.width, &column, &fx);
            pairs(Sv, run.height, &row, &fy);
            // row * width + column below 2^28: 16-bit halves multiplied, as SSE2 has no 32-bit product
            const __m128i top = _mm_add_epi32(
                _mm_add_epi32(_mm_mullo_epi16(row, width), _mm_slli_epi32(_mm_mulhi_epu16(row, width), 16)), column);
            _mm_store_si128((__m128i*)taps.top, top);
            _mm_store_si128((__m128i*)taps.below, _mm_add_epi32(top, width));
            _mm_store_si128((__m128i*)taps.fx, fx);
            _mm_store_si128((__m128i*)taps.fy, fy);
            uint8_t* o = out + (size_t)k * PIXEL_SIZE;
            if constexpr (PIXEL_SIZE == 2) {
                smooth_blend_16x4(run.texels, taps, 0, o);
            } else {
                for (int i = 0; i < 4; i++) {
                    if constexpr (PIXEL_SIZE == 4) smooth_blend_32(run.texels, taps, i, o + 4 * i);
                    else smooth_blend_24(run.texels, taps, i, o + 3 * i);
                }
            }
            Da = _mm_add_pd(Da, dD4), Db = _mm_add_pd(Db, dD4);
            Aua = _mm_add_pd(Aua, dAu4), Aub = _mm_add_pd(Aub, dAu4);
            Ava = _mm_add_pd(Ava, dAv4), Avb = _mm_add_pd(Avb, dAv4);
        }
    }
    smooth_scalar_pixels<PIXEL_SIZE>(run, vector_end, out + (size_t)vector_end * PIXEL_SIZE);
}

template <int PIXEL_SIZE>
void run_pixels(const span_run& run, uint8_t* out) {
    if (!smooth_vector_fits(run)) {
        smooth_scalar_pixels<PIXEL_SIZE>(run, 0, out);
    } else if (smooth_run_nudged(run)) {
        vector_pixels<PIXEL_SIZE, true>(run, out);
    } else {
        vector_pixels<PIXEL_SIZE, false>(run, out);
    }
}

}  // namespace

void smooth_render_16_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    smooth_row<2, run_pixels<2>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void smooth_render_24_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    smooth_row<3, run_pixels<3>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void smooth_render_32_sse2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    smooth_row<4, run_pixels<4>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}
