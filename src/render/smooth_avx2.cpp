// The smooth span renderers with AVX2: eight pixels of a run per step, their positions in doubles
// (exact, see smooth_vector.h), then the blends of smooth_blend.h. Built with AVX2 enabled for this file
// alone and called only where the processor has it; everything but the three routines has internal
// linkage.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "render/smooth_blend.h"
#include "render/smooth_vector.h"

namespace {

// S of four pixels: q' from the reciprocal, corrected by the exact remainder.
inline __m128i position(__m256d A, __m256d D, __m256d R) {
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d q = _mm256_round_pd(_mm256_mul_pd(A, R), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(A, _mm256_mul_pd(q, D));
    q = _mm256_sub_pd(q, _mm256_and_pd(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), one));
    q = _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(r, D, _CMP_GE_OQ), one));
    return _mm256_cvttpd_epi32(q);
}

inline __m256i both(__m128i a, __m128i b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Pair index and fraction of eight positions, as the SSE2 file's pairs.
inline void pairs(__m256i S, int size, __m256i* index, __m256i* fraction) {
    __m256i i = _mm256_min_epi32(_mm256_srai_epi32(S, SMOOTH_FRACTION_BITS), _mm256_set1_epi32(size - 2));
    *index = i;
    *fraction = _mm256_sub_epi32(S, _mm256_slli_epi32(i, SMOOTH_FRACTION_BITS));
}

// Pixels of the run: A and D as in the SSE2 file, lanes 0-3 in "a", 4-7 in "b".
struct lanes {
    __m256d Da, Db, Aua, Aub, Ava, Avb;
};

template <int PIXEL_SIZE>
void run_pixels(const span_run& run, uint8_t* out) {
    if (!smooth_vector_fits(run)) {
        smooth_scalar_pixels<PIXEL_SIZE>(run, 0, out);
        return;
    }
    const int vector_end = run.n & ~7;
    if (vector_end > 0) {
        const double wm1 = (run.width - 1) * (double)SMOOTH_ONE, hm1 = (run.height - 1) * (double)SMOOTH_ONE;
        const __m256d k_a = _mm256_setr_pd(0, 1, 2, 3), k_b = _mm256_setr_pd(4, 5, 6, 7);
        const __m256d D = _mm256_set1_pd(2.0 * run.V), dD = _mm256_set1_pd(2.0 * run.dV);
        const __m256d Au = _mm256_set1_pd(((double)run.V + run.u) * wm1);
        const __m256d dAu = _mm256_set1_pd(((double)run.dV + run.du) * wm1);
        const __m256d Av = _mm256_set1_pd(((double)run.V + run.v) * hm1);
        const __m256d dAv = _mm256_set1_pd(((double)run.dV + run.dv) * hm1);
        lanes l = {_mm256_add_pd(D, _mm256_mul_pd(k_a, dD)),   _mm256_add_pd(D, _mm256_mul_pd(k_b, dD)),
                   _mm256_add_pd(Au, _mm256_mul_pd(k_a, dAu)), _mm256_add_pd(Au, _mm256_mul_pd(k_b, dAu)),
                   _mm256_add_pd(Av, _mm256_mul_pd(k_a, dAv)), _mm256_add_pd(Av, _mm256_mul_pd(k_b, dAv))};
        const __m256d eight = _mm256_set1_pd(8), one = _mm256_set1_pd(1.0);
        const __m256d dD8 = _mm256_mul_pd(dD, eight), dAu8 = _mm256_mul_pd(dAu, eight), dAv8 = _mm256_mul_pd(dAv, eight);
        const __m256i width = _mm256_set1_epi32(run.width);
        smooth_taps taps;
        for (int k = 0; k < vector_end; k += 8) {
            const __m256d Ra = _mm256_div_pd(one, l.Da), Rb = _mm256_div_pd(one, l.Db);
            const __m256i Su = both(position(l.Aua, l.Da, Ra), position(l.Aub, l.Db, Rb));
            const __m256i Sv = both(position(l.Ava, l.Da, Ra), position(l.Avb, l.Db, Rb));
            __m256i column, row, fx, fy;
            pairs(Su, run.width, &column, &fx);
            pairs(Sv, run.height, &row, &fy);
            const __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(row, width), column);  // below 2^28
            _mm256_store_si256((__m256i*)taps.top, top);
            _mm256_store_si256((__m256i*)taps.below, _mm256_add_epi32(top, width));
            _mm256_store_si256((__m256i*)taps.fx, fx);
            _mm256_store_si256((__m256i*)taps.fy, fy);
            uint8_t* o = out + (size_t)k * PIXEL_SIZE;
            if constexpr (PIXEL_SIZE == 2) {
                smooth_blend_16x4(run.texels, taps, 0, o);
                smooth_blend_16x4(run.texels, taps, 4, o + 8);
            } else {
                for (int i = 0; i < 8; i++) {
                    if constexpr (PIXEL_SIZE == 4) smooth_blend_32(run.texels, taps, i, o + 4 * i);
                    else smooth_blend_24(run.texels, taps, i, o + 3 * i);
                }
            }
            l.Da = _mm256_add_pd(l.Da, dD8), l.Db = _mm256_add_pd(l.Db, dD8);
            l.Aua = _mm256_add_pd(l.Aua, dAu8), l.Aub = _mm256_add_pd(l.Aub, dAu8);
            l.Ava = _mm256_add_pd(l.Ava, dAv8), l.Avb = _mm256_add_pd(l.Avb, dAv8);
        }
    }
    smooth_scalar_pixels<PIXEL_SIZE>(run, vector_end, out + (size_t)vector_end * PIXEL_SIZE);
}

}  // namespace

void smooth_render_16_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    smooth_row<2, run_pixels<2>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void smooth_render_24_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    smooth_row<3, run_pixels<3>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}

void smooth_render_32_avx2(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, int32_t rx,
                           int32_t ry, int32_t rz, uint8_t* out) {
    smooth_row<4, run_pixels<4>>(x, dx, y, dy, z, dz, rx, ry, rz, out);
}
