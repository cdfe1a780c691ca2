// The equirectangular cut's routines with SSE2, which every x86-64 processor and the 32-bit Windows
// build have: four texels a step in the coordinates and places, the three channels of a texel at once
// in the blends, and the float arctangent on four lanes. The same operations in the same order as the
// plain routines (equirect.cpp), so the same floats and the same bytes; the texels after the last
// group of four go to the plain ones.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/equirect_kernels.h"

// ---- the arctangents ---------------------------------------------------------------------------

static inline __m128 atan_unit4(__m128 a) {
    __m128 z = _mm_mul_ps(a, a);
    __m128 p = _mm_set1_ps(ATAN_P[0]);
    for (int k = 1; k < 7; k++) p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(ATAN_P[k]));
    return _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(a, z), p));
}

// Lanes of mask take b, the others a.
static inline __m128 select4(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
}

// The plain atan2_fast on four lanes, step for step.
static inline __m128 atan2_fast4(__m128 y, __m128 x) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 ax = _mm_and_ps(x, magnitude), ay = _mm_and_ps(y, magnitude);
    __m128 x_larger = _mm_cmpgt_ps(ax, ay);
    __m128 big = select4(x_larger, ay, ax);
    __m128 small = select4(x_larger, ax, ay);
    __m128 q = _mm_and_ps(_mm_cmpgt_ps(big, zero), _mm_div_ps(small, big));  // 0 where big is 0
    __m128 r = atan_unit4(q);
    r = select4(_mm_cmpgt_ps(ay, ax), r, _mm_sub_ps(_mm_set1_ps(HALF_PI), r));
    r = select4(_mm_cmplt_ps(x, zero), r, _mm_sub_ps(_mm_set1_ps(FLOAT_PI), r));
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u));
    return select4(_mm_cmplt_ps(y, zero), r, _mm_xor_ps(r, sign));
}

// ---- pass 1: picture coordinates of one face row ---------------------------------------------

void cut_side_rows_sse2(const picture_view& p, float v, const float* inverse_radius, int count, float* t) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128 a = _mm_mul_ps(_mm_set1_ps(v), _mm_loadu_ps(inverse_radius + x));
        __m128 r = _mm_add_ps(_mm_set1_ps(p.equator_row), _mm_mul_ps(atan_unit4(a), _mm_set1_ps(p.row_scale)));
        _mm_storeu_ps(t + x, r);
    }
    cut_side_rows_plain(p, v, inverse_radius + x, count - x, t + x);
}

void cut_pole_columns_sse2(const picture_view& p, float z, const float* u, int count, float* s) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128 longitude = atan2_fast4(_mm_loadu_ps(u + x), _mm_set1_ps(z));
        _mm_storeu_ps(s + x, _mm_add_ps(_mm_mul_ps(longitude, _mm_set1_ps(p.column_scale)),
                                        _mm_set1_ps(p.column_offset)));
    }
    cut_pole_columns_plain(p, z, u + x, count - x, s + x);
}

void cut_pole_rows_sse2(const picture_view& p, float v, float row_base, float row_sign, const float* u, int count,
                        float* t) {
    const __m128 vv = _mm_set1_ps(v * v);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128 u4 = _mm_loadu_ps(u + x);
        __m128 radius = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u4, u4), vv));
        __m128 from_pole = atan2_fast4(radius, _mm_set1_ps(1.0f));
        _mm_storeu_ps(t + x, _mm_add_ps(_mm_set1_ps(row_base),
                                        _mm_mul_ps(_mm_set1_ps(row_sign), _mm_mul_ps(from_pole, _mm_set1_ps(p.row_scale)))));
    }
    cut_pole_rows_plain(p, v, row_base, row_sign, u + x, count - x, t + x);
}

// ---- pass 2: pixel places and weights --------------------------------------------------------

static inline __m128i weight_pair4(__m128i w) {
    return _mm_or_si128(_mm_slli_epi32(w, 16), _mm_sub_epi32(_mm_set1_epi32(WEIGHT_ONE), w));
}

// Lane-wise 32-bit product, low half (SSE2 multiplies two lanes at a time).
static inline __m128i multiply4(__m128i a, __m128i b) {
    __m128i even = _mm_mul_epu32(a, b);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Four coordinates c (c + 1 > 0) split as the places' plain steps split them: the pixel floor(c)
// (truncation of c + 1, less one) and the weight of the next pixel, the fraction in WEIGHT_ONE units
// rounded and at most WEIGHT_ONE (it lies within 0 .. 2^14 + 1, so the high halves are 0 and the
// 16-bit minimum serves).
static inline void split_coordinates4(__m128 c, __m128i* pixel, __m128i* weight) {
    const __m128i i = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(1.0f))), _mm_set1_epi32(1));
    const __m128 fraction = _mm_sub_ps(c, _mm_cvtepi32_ps(i));
    const __m128i w = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(fraction, _mm_set1_ps((float)WEIGHT_ONE)), _mm_set1_ps(0.5f)));
    *pixel = i;
    *weight = _mm_min_epi16(w, _mm_set1_epi32(WEIGHT_ONE));
}

void cut_column_places_sse2(const picture_view& p, const float* s, int count, places out) {
    const __m128i one = _mm_set1_epi32(1), width = _mm_set1_epi32(p.width);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i i, w;
        split_coordinates4(_mm_loadu_ps(s + x), &i, &w);
        i = _mm_add_epi32(i, _mm_and_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), width));
        i = _mm_sub_epi32(i, _mm_and_si128(_mm_cmpgt_epi32(i, _mm_sub_epi32(width, one)), width));
        __m128i next = _mm_add_epi32(i, one);
        next = _mm_andnot_si128(_mm_cmpeq_epi32(next, width), next);
        _mm_storeu_si128((__m128i*)(out.first + x), _mm_add_epi32(i, _mm_slli_epi32(i, 1)));
        _mm_storeu_si128((__m128i*)(out.second + x), _mm_add_epi32(next, _mm_slli_epi32(next, 1)));
        _mm_storeu_si128((__m128i*)(out.weight + x), weight_pair4(w));
    }
    cut_column_places_plain(p, s + x, count - x, places_from(out, x));
}

// Picture rows j as rows of the window, -1 above it and rows below it.
static inline __m128i window_row4(const picture_view& p, __m128i j) {
    j = _mm_sub_epi32(j, _mm_set1_epi32(p.first_row));
    const __m128i before = _mm_set1_epi32(-1), after = _mm_set1_epi32(p.rows);
    const __m128i low = _mm_cmplt_epi32(j, before), high = _mm_cmpgt_epi32(j, after);
    j = _mm_or_si128(_mm_and_si128(low, before), _mm_andnot_si128(low, j));
    return _mm_or_si128(_mm_and_si128(high, after), _mm_andnot_si128(high, j));
}

void cut_row_places_sse2(const picture_view& p, const float* t, int count, places out) {
    const __m128i one = _mm_set1_epi32(1), zero = _mm_setzero_si128(), bottom = _mm_set1_epi32(p.height - 1);
    const __m128i stride = _mm_set1_epi32(p.stride);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i j, w;
        split_coordinates4(_mm_loadu_ps(t + x), &j, &w);
        __m128i j1 = _mm_add_epi32(j, one);
        // Clamped to 0 .. last: below 0 becomes 0, above last becomes last.
        j = _mm_andnot_si128(_mm_cmplt_epi32(j, zero), j);
        j1 = _mm_andnot_si128(_mm_cmplt_epi32(j1, zero), j1);
        __m128i over = _mm_cmpgt_epi32(j, bottom), over1 = _mm_cmpgt_epi32(j1, bottom);
        j = _mm_or_si128(_mm_and_si128(over, bottom), _mm_andnot_si128(over, j));
        j1 = _mm_or_si128(_mm_and_si128(over1, bottom), _mm_andnot_si128(over1, j1));
        j = window_row4(p, j);
        j1 = window_row4(p, j1);
        _mm_storeu_si128((__m128i*)(out.first + x), multiply4(j, stride));
        _mm_storeu_si128((__m128i*)(out.second + x), multiply4(j1, stride));
        _mm_storeu_si128((__m128i*)(out.weight + x), weight_pair4(w));
    }
    cut_row_places_plain(p, t + x, count - x, places_from(out, x));
}

// ---- pass 3: the blends ----------------------------------------------------------------------

// The plain blend's steps on the three channels at once: the pixels' bytes interleaved left/right, so
// that a row's blend is one multiply-add of 16-bit pairs, and the two rows' blends interleaved
// likewise. Red, green and blue in the low three bytes.
static inline uint32_t blend_vector(const texel_source& q) {
    const __m128i zero = _mm_setzero_si128();
    // Weight pairs (1 - w, w) in every 32-bit lane.
    const __m128i wx = _mm_set1_epi32(q.wx);
    const __m128i wy = _mm_set1_epi32(q.wy);
    // 16-bit lanes (left, right) per channel: r r g g b b x x.
    __m128i upper = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)q.a), _mm_cvtsi32_si128((int)q.b)), zero);
    __m128i lower = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)q.d), _mm_cvtsi32_si128((int)q.e)), zero);
    // Row blends, one per 32-bit lane and below 2^15, so the lower row's fit the upper halves.
    upper = _mm_srli_epi32(_mm_madd_epi16(upper, wx), DROP);
    lower = _mm_srli_epi32(_mm_madd_epi16(lower, wx), DROP);
    __m128i v = _mm_madd_epi16(_mm_or_si128(upper, _mm_slli_epi32(lower, 16)), wy);
    v = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << (WEIGHT_BITS + ROW_BITS - 1))), WEIGHT_BITS + ROW_BITS);
    v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    return (uint32_t)_mm_cvtsi128_si32(v);
}

void cut_blend_texels_sse2(const picture_view& p, places columns, places rows, const uint8_t* outside, int from,
                           int to, int count, uint8_t* row) {
    const uint8_t* end = p.pixels + (size_t)p.stride * p.rows;
    const int32_t last_row = p.stride * (p.rows - 1);
    uint8_t* out = row + (size_t)from * 3;
    for (int x = from; x < to; x++, out += 3) {
        if (outside && outside[x]) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        // Four bytes: the fourth is the next texel's first, written after this one; the row's last
        // texel gets three, since the face has no byte to spare after its last texel.
        const uint32_t rgb = blend_vector(texel_at(p.pixels, end, last_row, columns, rows, x));
        if (x + 1 < count) memcpy(out, &rgb, 4);
        else memcpy(out, &rgb, 3);
    }
}

static void blend_row_sse2(const picture_view& p, places columns, places rows, const uint8_t* outside, int count,
                           uint8_t* row) {
    cut_blend_texels_sse2(p, columns, rows, outside, 0, count, count, row);
}

const cut_kernels cut_sse2_kernels = {
    cut_side_rows_sse2, cut_pole_columns_sse2, cut_pole_rows_sse2, cut_column_places_sse2, cut_row_places_sse2,
    blend_row_sse2,     cut_blend_texels_sse2, nullptr,            true,
};
