// The smooth span renderers with AVX2: eight pixels of a run per step, their positions in doubles
// (exact, see smooth_vector.h), then the blends of smooth_blend.h. Built with AVX2 enabled for this file
// alone and called only where the processor has it; everything but the three routines has internal
// linkage.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/smooth_blend.h"
#include "render/smooth_vector.h"

namespace {

// S of four pixels: q' from the reciprocal, corrected by the exact remainder. With NUDGED (runs with
// V < 2^26, R = K / D) q' alone is exact (smooth_vector.h).
template <bool NUDGED>
inline __m128i position(__m256d A, __m256d D, __m256d R) {
    if constexpr (NUDGED) return _mm256_cvttpd_epi32(_mm256_mul_pd(A, R));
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

// The weight pairs of eight pixels from their fractions (0 .. 128): top (128 - fx)(128 - fy) in the low
// 16 bits of each lane and fx (128 - fy) in the high ones, below likewise with fy; each at most 2^14.
inline void weights(__m256i fx, __m256i fy, __m256i* top, __m256i* below) {
    const __m256i one = _mm256_set1_epi32(SMOOTH_ONE);
    const __m256i fx0 = _mm256_sub_epi32(one, fx), fy0 = _mm256_sub_epi32(one, fy);
    // 16-bit products: the fractions fill the low halves of the lanes, the high halves stay 0
    *top = _mm256_or_si256(_mm256_mullo_epi16(fx0, fy0), _mm256_slli_epi32(_mm256_mullo_epi16(fx, fy0), 16));
    *below = _mm256_or_si256(_mm256_mullo_epi16(fx0, fy), _mm256_slli_epi32(_mm256_mullo_epi16(fx, fy), 16));
}

// Two 32-bit pixels, i in the low half and i + 1 in the high one: each tap pair (8 bytes) spread into
// 32-bit lanes holding one channel of the left tap in the low 16 bits and of the right in the high, the
// pair weighed by multiply-add, top plus below, rounded once. The four sums (blue, green, red, 0) of
// each pixel come back in its half.
inline __m256i blend_two_32(const uint8_t* texels, const smooth_taps& taps, int i, __m256i w_top, __m256i w_below) {
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1,
                                            5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    auto pair = [&](const int32_t* offsets) {
        const __m128i a = _mm_loadl_epi64((const __m128i*)(texels + (size_t)offsets[i] * 4));
        const __m128i b = _mm_loadl_epi64((const __m128i*)(texels + (size_t)offsets[i + 1] * 4));
        return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), spread);
    };
    const __m256i pick = _mm256_setr_epi32(i, i, i, i, i + 1, i + 1, i + 1, i + 1);
    __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(pair(taps.top), _mm256_permutevar8x32_epi32(w_top, pick)),
                                   _mm256_madd_epi16(pair(taps.below), _mm256_permutevar8x32_epi32(w_below, pick)));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 13)), 14);
}

// Eight 32-bit pixels: four pairs blended, packed to bytes (in-lane, so pixels 0 2 4 6 | 1 3 5 7), put
// in order and stored at once.
inline void blend_32x8(const uint8_t* texels, const smooth_taps& taps, __m256i w_top, __m256i w_below, uint8_t* out) {
    const __m256i p01 = blend_two_32(texels, taps, 0, w_top, w_below), p23 = blend_two_32(texels, taps, 2, w_top, w_below);
    const __m256i p45 = blend_two_32(texels, taps, 4, w_top, w_below), p67 = blend_two_32(texels, taps, 6, w_top, w_below);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67));
    const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256((__m256i*)out, ordered);
}

// Eight 5-5-5 pixels, channels in 32-bit lanes as in smooth_blend_16x4; the tap pairs loaded one by
// one (measured faster here than gathers).
inline void blend_16x8(const uint8_t* texels, const smooth_taps& taps, __m256i w_top, __m256i w_below, uint8_t* out) {
    auto pairs = [&](const int32_t* offsets) {
        uint32_t p[8];
        for (int i = 0; i < 8; i++) memcpy(&p[i], texels + (size_t)offsets[i] * 2, 4);
        return _mm256_setr_epi32((int)p[0], (int)p[1], (int)p[2], (int)p[3], (int)p[4], (int)p[5], (int)p[6], (int)p[7]);
    };
    const __m256i t = pairs(taps.top), b = pairs(taps.below);
    const __m256i mask = _mm256_set1_epi32(0x001F001F), half = _mm256_set1_epi32(1 << 13);
    auto channel = [&](__m256i ct, __m256i cb, int shift) {
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(ct, mask), w_top),
                                             _mm256_madd_epi16(_mm256_and_si256(cb, mask), w_below));
        return _mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(sum, half), 14), shift);
    };
    const __m256i value = _mm256_or_si256(
        channel(t, b, 0), _mm256_or_si256(channel(_mm256_srli_epi32(t, 5), _mm256_srli_epi32(b, 5), 5),
                                          channel(_mm256_srli_epi32(t, 10), _mm256_srli_epi32(b, 10), 10)));
    // 16-bit pixels 0-3 | 4-7 in the low quarter of each half, moved together
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(value, value), 0x08);
    _mm_storeu_si128((__m128i*)out, _mm256_castsi256_si128(packed));
}

// Pixels of the run: A and D as in the SSE2 file, lanes 0-3 in "a", 4-7 in "b".
struct lanes {
    __m256d Da, Db, Aua, Aub, Ava, Avb;
};

// Every pixel of the run, eight at a time; the last block's lanes past the run compute positions of
// rays that may leave the face (even divide by zero), so there the positions are held on the face and
// only the run's own pixels are copied out. The lanes within the run are exact as everywhere.
template <int PIXEL_SIZE, bool NUDGED>
void vector_pixels(const span_run& run, uint8_t* out) {
    {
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
        const __m256d eight = _mm256_set1_pd(8), one = _mm256_set1_pd(NUDGED ? SMOOTH_NUDGE : 1.0);
        const __m256d dD8 = _mm256_mul_pd(dD, eight), dAu8 = _mm256_mul_pd(dAu, eight), dAv8 = _mm256_mul_pd(dAv, eight);
        const __m256i width = _mm256_set1_epi32(run.width);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i last_u = _mm256_set1_epi32((run.width - 1) * SMOOTH_ONE);
        const __m256i last_v = _mm256_set1_epi32((run.height - 1) * SMOOTH_ONE);
        smooth_taps taps;
        alignas(32) uint8_t spare[8 * PIXEL_SIZE];
        for (int k = 0; k < run.n; k += 8) {
            const __m256d Ra = _mm256_div_pd(one, l.Da), Rb = _mm256_div_pd(one, l.Db);
            __m256i Su = both(position<NUDGED>(l.Aua, l.Da, Ra), position<NUDGED>(l.Aub, l.Db, Rb));
            __m256i Sv = both(position<NUDGED>(l.Ava, l.Da, Ra), position<NUDGED>(l.Avb, l.Db, Rb));
            const bool tail = k + 8 > run.n;
            if (tail) {
                Su = _mm256_min_epi32(_mm256_max_epi32(Su, zero), last_u);
                Sv = _mm256_min_epi32(_mm256_max_epi32(Sv, zero), last_v);
            }
            __m256i column, row, fx, fy;
            pairs(Su, run.width, &column, &fx);
            pairs(Sv, run.height, &row, &fy);
            // row * width + column below 2^28; row and width fit in 15 bits, so one multiply-add of
            // their 16-bit halves gives the 32-bit product
            const __m256i top = _mm256_add_epi32(_mm256_madd_epi16(row, width), column);
            _mm256_store_si256((__m256i*)taps.top, top);
            _mm256_store_si256((__m256i*)taps.below, _mm256_add_epi32(top, width));
            uint8_t* o = tail ? spare : out + (size_t)k * PIXEL_SIZE;
            if constexpr (PIXEL_SIZE == 3) {
                _mm256_store_si256((__m256i*)taps.fx, fx);
                _mm256_store_si256((__m256i*)taps.fy, fy);
                for (int i = 0; i < 8; i++) smooth_blend_24(run.texels, taps, i, o + 3 * i);
            } else {
                __m256i w_top, w_below;
                weights(fx, fy, &w_top, &w_below);
                if constexpr (PIXEL_SIZE == 4) blend_32x8(run.texels, taps, w_top, w_below, o);
                else blend_16x8(run.texels, taps, w_top, w_below, o);
            }
            if (tail) memcpy(out + (size_t)k * PIXEL_SIZE, spare, (size_t)(run.n - k) * PIXEL_SIZE);
            l.Da = _mm256_add_pd(l.Da, dD8), l.Db = _mm256_add_pd(l.Db, dD8);
            l.Aua = _mm256_add_pd(l.Aua, dAu8), l.Aub = _mm256_add_pd(l.Aub, dAu8);
            l.Ava = _mm256_add_pd(l.Ava, dAv8), l.Avb = _mm256_add_pd(l.Avb, dAv8);
        }
    }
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
