// The equirectangular cut's routines with AVX2: eight texels a step in the coordinates and places,
// two texels at once in the blends, and the float arctangent on eight lanes. The same products and
// sums in the same order as the plain and SSE2 routines (no fused multiply-add), so the same floats
// and the same bytes; the texels after the last group of eight go to the SSE2 ones. Built with AVX2
// enabled for this file alone and called only where the processor has it; everything here but the
// routines' table has internal linkage, so no AVX2 code can stand in for a shared inline function
// elsewhere. The SSE2 routines it calls are built without AVX, so the upper halves of the registers
// are cleared before each call.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/equirect_kernels.h"

#if defined(EQUIRECT_AVX2)

// ---- the arctangents ---------------------------------------------------------------------------

static inline __m256 atan_unit8(__m256 a) {
    __m256 z = _mm256_mul_ps(a, a);
    __m256 p = _mm256_set1_ps(ATAN_P[0]);
    for (int k = 1; k < 7; k++) p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(ATAN_P[k]));
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_mul_ps(a, z), p));
}

static inline __m256 select8(__m256 mask, __m256 a, __m256 b) {
    return _mm256_or_ps(_mm256_and_ps(mask, b), _mm256_andnot_ps(mask, a));
}

// The SSE2 atan2_fast4 on eight lanes, step for step.
static inline __m256 atan2_fast8(__m256 y, __m256 x) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 ax = _mm256_and_ps(x, magnitude), ay = _mm256_and_ps(y, magnitude);
    __m256 x_larger = _mm256_cmp_ps(ax, ay, _CMP_GT_OQ);
    __m256 big = select8(x_larger, ay, ax);
    __m256 small = select8(x_larger, ax, ay);
    __m256 q = _mm256_and_ps(_mm256_cmp_ps(big, zero, _CMP_GT_OQ), _mm256_div_ps(small, big));
    __m256 r = atan_unit8(q);
    r = select8(_mm256_cmp_ps(ay, ax, _CMP_GT_OQ), r, _mm256_sub_ps(_mm256_set1_ps(HALF_PI), r));
    r = select8(_mm256_cmp_ps(x, zero, _CMP_LT_OQ), r, _mm256_sub_ps(_mm256_set1_ps(FLOAT_PI), r));
    const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32((int)0x80000000u));
    return select8(_mm256_cmp_ps(y, zero, _CMP_LT_OQ), r, _mm256_xor_ps(r, sign));
}

// ---- pass 1: picture coordinates of one face row ---------------------------------------------

static void side_rows_avx2(const picture_view& p, float v, const float* inverse_radius, int count, float* t) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256 a = _mm256_mul_ps(_mm256_set1_ps(v), _mm256_loadu_ps(inverse_radius + x));
        __m256 r = _mm256_add_ps(_mm256_set1_ps(p.equator_row), _mm256_mul_ps(atan_unit8(a), _mm256_set1_ps(p.row_scale)));
        _mm256_storeu_ps(t + x, r);
    }
    _mm256_zeroupper();
    cut_side_rows_sse2(p, v, inverse_radius + x, count - x, t + x);
}

static void pole_columns_avx2(const picture_view& p, float z, const float* u, int count, float* s) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256 longitude = atan2_fast8(_mm256_loadu_ps(u + x), _mm256_set1_ps(z));
        _mm256_storeu_ps(s + x, _mm256_add_ps(_mm256_mul_ps(longitude, _mm256_set1_ps(p.column_scale)),
                                              _mm256_set1_ps(p.column_offset)));
    }
    _mm256_zeroupper();
    cut_pole_columns_sse2(p, z, u + x, count - x, s + x);
}

static void pole_rows_avx2(const picture_view& p, float v, float row_base, float row_sign, const float* u, int count,
                           float* t) {
    const __m256 vv = _mm256_set1_ps(v * v);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256 u8 = _mm256_loadu_ps(u + x);
        __m256 radius = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(u8, u8), vv));
        __m256 from_pole = atan2_fast8(radius, _mm256_set1_ps(1.0f));
        _mm256_storeu_ps(t + x, _mm256_add_ps(_mm256_set1_ps(row_base),
                                              _mm256_mul_ps(_mm256_set1_ps(row_sign),
                                                            _mm256_mul_ps(from_pole, _mm256_set1_ps(p.row_scale)))));
    }
    _mm256_zeroupper();
    cut_pole_rows_sse2(p, v, row_base, row_sign, u + x, count - x, t + x);
}

// ---- pass 2: pixel places and weights --------------------------------------------------------

// Eight coordinates c (c + 1 > 0) split as the places' plain steps split them: the pixel floor(c)
// (truncation of c + 1, less one) and the weight of the next pixel, the fraction in WEIGHT_ONE units
// rounded and at most WEIGHT_ONE.
static inline void split_coordinates8(__m256 c, __m256i* pixel, __m256i* weight) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i i = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(c, _mm256_set1_ps(1.0f))), one);
    const __m256 fraction = _mm256_sub_ps(c, _mm256_cvtepi32_ps(i));
    const __m256i w = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(fraction, _mm256_set1_ps((float)WEIGHT_ONE)), _mm256_set1_ps(0.5f)));
    *pixel = i;
    *weight = _mm256_min_epi32(w, _mm256_set1_epi32(WEIGHT_ONE));
}

// The weight within 0 .. 2^14 + 1, so the 32-bit minimum is the SSE2 steps' 16-bit one.
static void column_places_avx2(const picture_view& p, const float* s, int count, places out) {
    const __m256i one = _mm256_set1_epi32(1), width = _mm256_set1_epi32(p.width);
    const __m256i last = _mm256_set1_epi32(p.width - 1), weight_one = _mm256_set1_epi32(WEIGHT_ONE);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i i, w;
        split_coordinates8(_mm256_loadu_ps(s + x), &i, &w);
        i = _mm256_add_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i), width));
        i = _mm256_sub_epi32(i, _mm256_and_si256(_mm256_cmpgt_epi32(i, last), width));
        __m256i next = _mm256_add_epi32(i, one);
        next = _mm256_andnot_si256(_mm256_cmpeq_epi32(next, width), next);
        _mm256_storeu_si256((__m256i*)(out.first + x), _mm256_add_epi32(i, _mm256_slli_epi32(i, 1)));
        _mm256_storeu_si256((__m256i*)(out.second + x), _mm256_add_epi32(next, _mm256_slli_epi32(next, 1)));
        _mm256_storeu_si256((__m256i*)(out.weight + x),
                            _mm256_or_si256(_mm256_slli_epi32(w, 16), _mm256_sub_epi32(weight_one, w)));
    }
    _mm256_zeroupper();
    cut_column_places_sse2(p, s + x, count - x, places_from(out, x));
}

static void row_places_avx2(const picture_view& p, const float* t, int count, places out) {
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256(), bottom = _mm256_set1_epi32(p.height - 1);
    const __m256i stride = _mm256_set1_epi32(p.stride), weight_one = _mm256_set1_epi32(WEIGHT_ONE);
    const __m256i first = _mm256_set1_epi32(p.first_row), before = _mm256_set1_epi32(-1), after = _mm256_set1_epi32(p.rows);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i j, w;
        split_coordinates8(_mm256_loadu_ps(t + x), &j, &w);
        // Clamped to 0 .. last.
        __m256i j1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(j, one), zero), bottom);
        j = _mm256_min_epi32(_mm256_max_epi32(j, zero), bottom);
        // Rows of the window, one beyond either end for those outside it.
        j = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(j, first), before), after);
        j1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(j1, first), before), after);
        // Products below 2^31: the window's bytes and a row more fit an int.
        _mm256_storeu_si256((__m256i*)(out.first + x), _mm256_mullo_epi32(j, stride));
        _mm256_storeu_si256((__m256i*)(out.second + x), _mm256_mullo_epi32(j1, stride));
        _mm256_storeu_si256((__m256i*)(out.weight + x),
                            _mm256_or_si256(_mm256_slli_epi32(w, 16), _mm256_sub_epi32(weight_one, w)));
    }
    _mm256_zeroupper();
    cut_row_places_sse2(p, t + x, count - x, places_from(out, x));
}

// ---- pass 3: the blends ----------------------------------------------------------------------

// Two texels at once, one in each 128-bit half, by the steps of the SSE2 blend. Where a texel's two
// pixels are neighbours (all but the wrap column) in rows above the last, each row's pair is one
// 8-byte read, spread into (left, right) 16-bit pairs by one byte shuffle. Other pairs, and the
// row's last texels, go one by one to the SSE2 blend; every texel gets the same bytes either way.
// 8 bytes from each of first and second, in the low halves of the two 128-bit halves.
static inline __m256i pair_of(const uint8_t* first, const uint8_t* second) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64((const __m128i*)first)),
                                   _mm_loadl_epi64((const __m128i*)second), 1);
}

// One pair, texels x and x + 1, by the SSE2 blend's steps: red, green, blue of texel x in the low
// 32-bit lane of the low half, of x + 1 in that of the high half, as 32-bit values within 0 .. 255.
// The weights' indices pick the pair's weights from the eight loaded with them.
static inline __m256i blend_pair(const uint8_t* c0, const uint8_t* c1, int32_t upper0, int32_t upper1, int32_t lower0,
                                 int32_t lower1, __m256i wx, __m256i wy) {
    const char z = (char)0x80;  // a zero byte
    const __m256i spread = _mm256_setr_epi8(0, z, 3, z, 1, z, 4, z, 2, z, 5, z, z, z, z, z,  //
                                            0, z, 3, z, 1, z, 4, z, 2, z, 5, z, z, z, z, z);
    __m256i upper = _mm256_shuffle_epi8(pair_of(c0 + upper0, c1 + upper1), spread);
    __m256i lower = _mm256_shuffle_epi8(pair_of(c0 + lower0, c1 + lower1), spread);
    upper = _mm256_srli_epi32(_mm256_madd_epi16(upper, wx), DROP);
    lower = _mm256_srli_epi32(_mm256_madd_epi16(lower, wx), DROP);
    __m256i v = _mm256_madd_epi16(_mm256_or_si256(upper, _mm256_slli_epi32(lower, 16)), wy);
    return _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(1 << (WEIGHT_BITS + ROW_BITS - 1))),
                             WEIGHT_BITS + ROW_BITS);
}

// The results of blend_pair for texels 0 .. 7 (pairs 0 2 4 6 | 1 3 5 7 in v[0] .. v[3]) packed into
// 24 bytes at out, stored as two 16-byte writes: the second's last 4 bytes are those of the next
// two texels, which must follow and are written after.
static inline void store_eight(const __m256i v[4], uint8_t* out) {
    // Texel order across the halves, and the 3 bytes of each kept.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const char z = (char)0x80;
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z,  //
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
    // Levels within 0 .. 255: neither pack saturates. 32-bit lanes: texels 0 2 4 6 | 1 3 5 7.
    __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    bytes = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, order), squeeze);
    _mm_storeu_si128((__m128i*)out, _mm256_castsi256_si128(bytes));
    _mm_storeu_si128((__m128i*)(out + 12), _mm256_extracti128_si256(bytes, 1));
}

// Texels ahead whose picture lines the blocks fetch: about 0.4 microseconds on, past the memory's latency
// (fewer gained less on faces of 2600 from a picture of 8192, more no more).
static const int FETCH_AHEAD = 128;

static void blend_row_avx2(const picture_view& p, places columns, places rows, const uint8_t* outside, int count,
                           uint8_t* row) {
    const int32_t last_row = p.stride * (p.rows - 1);
    const int32_t* const column_first = columns.first;
    const int32_t* const column_second = columns.second;
    const int32_t* const row_first = rows.first;
    const int32_t* const row_second = rows.second;
    const __m256i halves = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    auto neighbours = [&](int x) {
        return row_second[x] < last_row && column_second[x] == column_first[x] + 3 && !(outside && outside[x]);
    };
    int x = 0;
    // Blocks of eight texels whose pairs are all neighbours in rows above the last, with no texel
    // outside: one check for the block, and the eight results packed into 24 bytes and stored as two
    // 16-byte writes, the second's last 4 bytes those of the next two texels, which follow.
    if (!outside) {
        const __m256i three = _mm256_set1_epi32(3), below = _mm256_set1_epi32(last_row);
        // Texel pairs k = 0 .. 3: lanes of the eight weights for texel 2k in the low half, 2k + 1 in
        // the high half.
        for (; x + 10 <= count; x += 8) {
            const __m256i first8 = _mm256_loadu_si256((const __m256i*)(column_first + x));
            const __m256i good = _mm256_and_si256(
                _mm256_cmpeq_epi32(_mm256_loadu_si256((const __m256i*)(column_second + x)), _mm256_add_epi32(first8, three)),
                _mm256_cmpgt_epi32(below, _mm256_loadu_si256((const __m256i*)(row_second + x))));
            if (_mm256_movemask_epi8(good) != -1) {
                _mm256_zeroupper();
                cut_blend_texels_sse2(p, columns, rows, outside, x, x + 8, count, row);
                continue;
            }
            // The picture lines of texels FETCH_AHEAD on, every second one: a face row's texels
            // step across picture rows that no hardware prefetcher follows. A prefetch never faults.
            if (x + FETCH_AHEAD + 8 <= count) {
                for (int k = 0; k < 8; k += 2) {
                    const int a = x + FETCH_AHEAD + k;
                    __builtin_prefetch(p.pixels + row_first[a] + column_first[a]);
                    __builtin_prefetch(p.pixels + row_second[a] + column_first[a]);
                }
            }
            const __m256i wx8 = _mm256_loadu_si256((const __m256i*)(columns.weight + x));
            const __m256i wy8 = _mm256_loadu_si256((const __m256i*)(rows.weight + x));
            __m256i v[4];
            for (int k = 0; k < 4; k++) {
                const int i = x + 2 * k;
                const __m256i pick = _mm256_add_epi32(halves, _mm256_set1_epi32(2 * k));
                v[k] = blend_pair(p.pixels + column_first[i], p.pixels + column_first[i + 1], row_first[i],
                                  row_first[i + 1], row_second[i], row_second[i + 1],
                                  _mm256_permutevar8x32_epi32(wx8, pick), _mm256_permutevar8x32_epi32(wy8, pick));
            }
            store_eight(v, row + (size_t)x * 3);
        }
    }
    // Each pair writes 8 bytes, the last two of them the next texel's: a texel follows in the row.
    for (; x + 2 < count; x += 2) {
        if (!neighbours(x) || !neighbours(x + 1)) {
            _mm256_zeroupper();
            cut_blend_texels_sse2(p, columns, rows, outside, x, x + 2, count, row);
            continue;
        }
        const __m256i wx =
            _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadl_epi64((const __m128i*)(columns.weight + x))), halves);
        const __m256i wy =
            _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadl_epi64((const __m128i*)(rows.weight + x))), halves);
        __m256i v = blend_pair(p.pixels + column_first[x], p.pixels + column_first[x + 1], row_first[x],
                               row_first[x + 1], row_second[x], row_second[x + 1], wx, wy);
        v = _mm256_packus_epi16(_mm256_packs_epi32(v, v), v);
        const uint32_t first = (uint32_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(v));
        const uint32_t second = (uint32_t)_mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1));
        memcpy(row + (size_t)x * 3, &first, 4);
        memcpy(row + (size_t)x * 3 + 3, &second, 4);
    }
    _mm256_zeroupper();
    cut_blend_texels_sse2(p, columns, rows, outside, x, count, count, row);
}

// blend_row_avx2's blocks of eight without the columns' loads, from the run's start while the rows
// lie above the last.
static int blend_column_avx2(const picture_view& p, int32_t first, int32_t weight, places rows, int count,
                             uint8_t* row) {
    const __m256i below = _mm256_set1_epi32(p.stride * (p.rows - 1));
    const __m256i halves = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i wx = _mm256_set1_epi32(weight);
    const uint8_t* const column = p.pixels + first;
    int x = 0;
    for (; x + 10 <= count; x += 8) {
        const __m256i second8 = _mm256_loadu_si256((const __m256i*)(rows.second + x));
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(below, second8)) != -1) break;
        if (x + FETCH_AHEAD + 8 <= count) {
            for (int k = 0; k < 8; k += 2) {
                __builtin_prefetch(column + rows.first[x + FETCH_AHEAD + k]);
                __builtin_prefetch(column + rows.second[x + FETCH_AHEAD + k]);
            }
        }
        const __m256i wy8 = _mm256_loadu_si256((const __m256i*)(rows.weight + x));
        __m256i v[4];
        for (int k = 0; k < 4; k++) {
            const int i = x + 2 * k;
            const __m256i pick = _mm256_add_epi32(halves, _mm256_set1_epi32(2 * k));
            v[k] = blend_pair(column, column, rows.first[i], rows.first[i + 1], rows.second[i], rows.second[i + 1],
                              wx, _mm256_permutevar8x32_epi32(wy8, pick));
        }
        store_eight(v, row + (size_t)x * 3);
    }
    _mm256_zeroupper();
    return x;
}

const cut_kernels cut_avx2_kernels = {
    side_rows_avx2, pole_columns_avx2,     pole_rows_avx2,    column_places_avx2, row_places_avx2,
    blend_row_avx2, cut_blend_texels_sse2, blend_column_avx2, true,
};

#endif
