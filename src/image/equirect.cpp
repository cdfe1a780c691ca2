// The equirectangular cut: each texel of a face sampled bilinearly from the picture at the direction
// of its centre.
//
// A texel (x, y) of a face of size F has its centre at u = (2x + 1 - F) / F to the right and
// v = (2y + 1 - F) / F down, both in -1 .. 1; in cube coordinates (+x right, +y down, +z ahead in the
// start view) its direction is, by file: 0 (u, v, 1), 1 (1, v, -u), 2 (-u, v, -1), 3 (-1, v, u),
// 4 (u, -1, v), 5 (u, 1, -v): the file as the viewer shows it when looking straight at it. Longitude
// is atan2(x, z), latitude atan2(-y, hypot(x, z)).
//
// The geometry spares most of the trigonometry. On a side face (files 0 to 3) the longitude is the
// file's own plus atan(u), a function of the column alone, so the picture columns and their weight
// are worked out once per face column. The latitude is -atan(v / hypot(u, 1)): per texel one product
// and one arctangent of an argument within -1 .. 1, which a polynomial gives in float to about 1e-7
// radians (a thousandth of a pixel of the widest picture). On the up and down faces both angles vary
// per texel: one division each brings them into the polynomial's range.
//
// Each face row goes in three passes: the picture coordinates of all its texels, then their pixel
// places and weights, then the blends. The first two are plain float and integer arithmetic over
// arrays, four texels at a time with SSE2 and eight with AVX2 where the processor has them; the
// blends take the four pixels of a texel at once. Columns u and -u of a face lie as far from the
// horizon and from the poles, so the vector cut of the whole sphere works out the rows of a row's
// left half and copies them to its right. The plain routines are the definition: the vector ones do the same
// operations in the same order and give the same bytes (cut_equirect_face_plain, for the tests).
#include "image/equirect.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Eight lanes where the processor has them, chosen at run time (picture_view::avx2).
#define EQUIRECT_AVX2 1
#endif

static const double PI = 3.14159265358979323846;
// A face's RGB bytes, and the picture's, must fit in a signed 32-bit int: pixel places are 32-bit.
static const int64_t MAX_BYTES = INT32_MAX;

// Bilinear weights in 14 bits, so that a weight and a level fit a signed 16-bit product pair. The
// blend of a row's two pixels is kept in 7 fractional bits (below 2^15); the blend of the two rows'
// blends then fits 29 bits.
static const int WEIGHT_BITS = 14;
static const int WEIGHT_ONE = 1 << WEIGHT_BITS;
static const int ROW_BITS = 7;
static const int DROP = WEIGHT_BITS - ROW_BITS;

// The picture being cut, with the factors from angles (radians) to its column and row coordinates:
// column coordinate s = longitude x column_scale + column_offset, row t = equator_row - latitude x
// row_scale. A picture that covers less than the sphere has texels outside it, which are black.
struct picture_view {
    const uint8_t* pixels;
    int width;
    int height;
    int stride;           // bytes per row
    int first_row;        // the picture row at pixels: rows outside first_row .. + rows - 1 are not there
    int rows;             // (the whole picture: 0 and height)
    float column_scale;   // columns per radian
    float column_offset;  // the column coordinate of longitude 0
    float row_scale;      // rows per radian
    float equator_row;    // the row coordinate of latitude 0
    float north_row;      // of latitude 90 and -90
    float south_row;
    double centre_longitude;  // radians, of the middle column
    double period;            // columns of a whole turn
    bool wraps;               // covers 360 degrees: wraps from its right edge to its left
    bool whole;               // the whole sphere, centred ahead: no texel outside, nothing to fold
    bool posed;               // pitch or roll to undo: every texel's direction turned
    double pose[9];           // cube direction to picture direction, row by row
    bool avx2;                // the vector blends may take two texels at once
};

// ---- the arctangents ---------------------------------------------------------------------------

// Coefficients of atan(a) = a + a z P(z), z = a^2, for -1 <= a <= 1, fitted to the least maximum
// error over the interval: within 1.1e-7 radians in float.
static const float ATAN_P[7] = {-4.355402878e-03f, 2.304012547e-02f, -5.777357494e-02f, 9.794233514e-02f,
                                -1.397658174e-01f, 1.996270392e-01f, -3.333165903e-01f};
static const float HALF_PI = (float)(PI / 2);
static const float FLOAT_PI = (float)PI;

static inline float atan_unit(float a) {
    float z = a * a;
    float p = ATAN_P[0];
    for (int k = 1; k < 7; k++) p = p * z + ATAN_P[k];
    return a + a * z * p;
}

// atan2(y, x) in float, within about 2e-7 radians: the smaller magnitude over the larger is within
// 0 .. 1, and the octant is put back by the identities atan(1 / q) = pi / 2 - atan(q),
// atan2(y, -x) = pi - atan2(y, x) and atan2(-y, x) = -atan2(y, x). Gives 0 for (0, 0).
static inline float atan2_fast(float y, float x) {
    float ax = std::fabs(x), ay = std::fabs(y);
    float big = ax > ay ? ax : ay;
    float small = ax > ay ? ay : ax;
    float r = atan_unit(big > 0.0f ? small / big : 0.0f);
    if (ay > ax) r = HALF_PI - r;
    if (x < 0.0f) r = FLOAT_PI - r;
    return y < 0.0f ? -r : r;
}

#if defined(__SSE2__)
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
#endif

// ---- pass 1: picture coordinates of one face row ---------------------------------------------

#if defined(EQUIRECT_AVX2)
// atan_unit4 and side_rows' steps on eight lanes: the same products and sums in the same order (no
// fused multiply-add), so the same floats. The texels done, a multiple of 8.
__attribute__((target("avx2"))) static inline __m256 atan_unit8(__m256 a) {
    __m256 z = _mm256_mul_ps(a, a);
    __m256 p = _mm256_set1_ps(ATAN_P[0]);
    for (int k = 1; k < 7; k++) p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(ATAN_P[k]));
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_mul_ps(a, z), p));
}

__attribute__((target("avx2"))) static int side_rows_avx2(const picture_view& p, float v, const float* inverse_radius,
                                                          int count, float* t) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256 a = _mm256_mul_ps(_mm256_set1_ps(v), _mm256_loadu_ps(inverse_radius + x));
        __m256 r = _mm256_add_ps(_mm256_set1_ps(p.equator_row), _mm256_mul_ps(atan_unit8(a), _mm256_set1_ps(p.row_scale)));
        _mm256_storeu_ps(t + x, r);
    }
    _mm256_zeroupper();
    return x;
}
#endif

// Side faces: row coordinate H / 2 - 0.5 + atan(v / hypot(u, 1)) H / pi, with inverse_radius the
// face column's 1 / hypot(u, 1).
template <bool VECTOR>
static void side_rows(const picture_view& p, float v, const float* inverse_radius, int count, float* t) {
    const float middle = p.equator_row;
    int x = 0;
#if defined(EQUIRECT_AVX2)
    if (VECTOR && p.avx2) x = side_rows_avx2(p, v, inverse_radius, count, t);
#endif
#if defined(__SSE2__)
    if (VECTOR) {
        for (; x + 4 <= count; x += 4) {
            __m128 a = _mm_mul_ps(_mm_set1_ps(v), _mm_loadu_ps(inverse_radius + x));
            __m128 r = _mm_add_ps(_mm_set1_ps(middle), _mm_mul_ps(atan_unit4(a), _mm_set1_ps(p.row_scale)));
            _mm_storeu_ps(t + x, r);
        }
    }
#endif
    for (; x < count; x++) t[x] = middle + atan_unit(v * inverse_radius[x]) * p.row_scale;
}

#if defined(EQUIRECT_AVX2)
__attribute__((target("avx2"))) static inline __m256 select8(__m256 mask, __m256 a, __m256 b) {
    return _mm256_or_ps(_mm256_and_ps(mask, b), _mm256_andnot_ps(mask, a));
}

// atan2_fast4 on eight lanes, step for step.
__attribute__((target("avx2"))) static inline __m256 atan2_fast8(__m256 y, __m256 x) {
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

// pole_columns' and pole_rows' vector steps on eight lanes; the texels done, a multiple of 8.
__attribute__((target("avx2"))) static int pole_columns_avx2(const picture_view& p, float z, const float* u, int count,
                                                             float* s) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256 longitude = atan2_fast8(_mm256_loadu_ps(u + x), _mm256_set1_ps(z));
        _mm256_storeu_ps(s + x, _mm256_add_ps(_mm256_mul_ps(longitude, _mm256_set1_ps(p.column_scale)),
                                              _mm256_set1_ps(p.column_offset)));
    }
    _mm256_zeroupper();
    return x;
}

__attribute__((target("avx2"))) static int pole_rows_avx2(const picture_view& p, float v, float row_base,
                                                          float row_sign, const float* u, int count, float* t) {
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
    return x;
}
#endif

// Up and down faces, texel (u, v): longitude atan2(u, z), as column coordinates.
template <bool VECTOR>
static void pole_columns(const picture_view& p, float z, const float* u, int count, float* s) {
    int x = 0;
#if defined(EQUIRECT_AVX2)
    if (VECTOR && p.avx2) x = pole_columns_avx2(p, z, u, count, s);
#endif
#if defined(__SSE2__)
    if (VECTOR) {
        for (; x + 4 <= count; x += 4) {
            __m128 longitude = atan2_fast4(_mm_loadu_ps(u + x), _mm_set1_ps(z));
            _mm_storeu_ps(s + x, _mm_add_ps(_mm_mul_ps(longitude, _mm_set1_ps(p.column_scale)),
                                            _mm_set1_ps(p.column_offset)));
        }
    }
#endif
    for (; x < count; x++) s[x] = atan2_fast(u[x], z) * p.column_scale + p.column_offset;
}

// And the angle atan2(hypot(u, v), 1) from the pole, counted in rows from row_base in the direction
// row_sign.
template <bool VECTOR>
static void pole_rows(const picture_view& p, float v, float row_base, float row_sign, const float* u, int count,
                      float* t) {
    int x = 0;
#if defined(EQUIRECT_AVX2)
    if (VECTOR && p.avx2) x = pole_rows_avx2(p, v, row_base, row_sign, u, count, t);
#endif
#if defined(__SSE2__)
    if (VECTOR) {
        const __m128 vv = _mm_set1_ps(v * v);
        for (; x + 4 <= count; x += 4) {
            __m128 u4 = _mm_loadu_ps(u + x);
            __m128 radius = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u4, u4), vv));
            __m128 from_pole = atan2_fast4(radius, _mm_set1_ps(1.0f));
            _mm_storeu_ps(t + x, _mm_add_ps(_mm_set1_ps(row_base),
                                            _mm_mul_ps(_mm_set1_ps(row_sign), _mm_mul_ps(from_pole, _mm_set1_ps(p.row_scale)))));
        }
    }
#endif
    const float vv = v * v;
    for (; x < count; x++) t[x] = row_base + row_sign * (atan2_fast(std::sqrt(u[x] * u[x] + vv), 1.0f) * p.row_scale);
}

// ---- pass 2: pixel places and weights --------------------------------------------------------

// The two picture columns around each texel (byte offsets in a row), or its two rows (byte offsets
// in the picture), and the weight w of the second one as the pair of 16-bit weights (1 - w, w) that
// the blend multiplies with: (w << 16) | (2^14 - w).
struct places {
    int32_t* first;
    int32_t* second;
    int32_t* weight;
};

static inline int32_t weight_pair(int w) {
    return (int32_t)((uint32_t)w << 16 | (uint32_t)(WEIGHT_ONE - w));
}

#if defined(__SSE2__)
static inline __m128i weight_pair4(__m128i w) {
    return _mm_or_si128(_mm_slli_epi32(w, 16), _mm_sub_epi32(_mm_set1_epi32(WEIGHT_ONE), w));
}

// Lane-wise 32-bit product, low half (SSE2 multiplies two lanes at a time).
static inline __m128i multiply4(__m128i a, __m128i b) {
    __m128i even = _mm_mul_epu32(a, b);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
#endif

#if defined(EQUIRECT_AVX2)
// Eight coordinates c (c + 1 > 0) split as the places' scalar steps split them: the pixel floor(c)
// (truncation of c + 1, less one) and the weight of the next pixel, the fraction in WEIGHT_ONE units
// rounded and at most WEIGHT_ONE.
__attribute__((target("avx2"))) static inline void split_coordinates8(__m256 c, __m256i* pixel, __m256i* weight) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i i = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(c, _mm256_set1_ps(1.0f))), one);
    const __m256 fraction = _mm256_sub_ps(c, _mm256_cvtepi32_ps(i));
    const __m256i w = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(fraction, _mm256_set1_ps((float)WEIGHT_ONE)), _mm256_set1_ps(0.5f)));
    *pixel = i;
    *weight = _mm256_min_epi32(w, _mm256_set1_epi32(WEIGHT_ONE));
}

// column_places' vector steps on eight lanes (the weight within 0 .. 2^14 + 1, so the 32-bit minimum
// is the SSE2 steps' 16-bit one). The texels done, a multiple of 8.
__attribute__((target("avx2"))) static int column_places_avx2(const picture_view& p, const float* s, int count,
                                                              places out) {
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
    return x;
}
#endif

// Column coordinates within -1 .. W (the callers' bound), wrapped across the left and right edges.
// s + 1 is positive, so truncation is floor + 1; float rounding may put s one step past either end,
// and s a hair below an integer may round its weight up to one.
template <bool VECTOR>
static void column_places(const picture_view& p, const float* s, int count, places out) {
    int x = 0;
#if defined(EQUIRECT_AVX2)
    if (VECTOR && p.avx2) x = column_places_avx2(p, s, count, out);
#endif
#if defined(__SSE2__)
    if (VECTOR) {
        const __m128i one = _mm_set1_epi32(1), width = _mm_set1_epi32(p.width);
        for (; x + 4 <= count; x += 4) {
            __m128 s4 = _mm_loadu_ps(s + x);
            __m128i i = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(s4, _mm_set1_ps(1.0f))), one);
            __m128 fraction = _mm_sub_ps(s4, _mm_cvtepi32_ps(i));
            __m128i w = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(fraction, _mm_set1_ps((float)WEIGHT_ONE)), _mm_set1_ps(0.5f)));
            w = _mm_min_epi16(w, _mm_set1_epi32(WEIGHT_ONE));  // 0 .. 2^14 + 1: the high halves are 0
            i = _mm_add_epi32(i, _mm_and_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), width));
            i = _mm_sub_epi32(i, _mm_and_si128(_mm_cmpgt_epi32(i, _mm_sub_epi32(width, one)), width));
            __m128i next = _mm_add_epi32(i, one);
            next = _mm_andnot_si128(_mm_cmpeq_epi32(next, width), next);
            _mm_storeu_si128((__m128i*)(out.first + x), _mm_add_epi32(i, _mm_slli_epi32(i, 1)));
            _mm_storeu_si128((__m128i*)(out.second + x), _mm_add_epi32(next, _mm_slli_epi32(next, 1)));
            _mm_storeu_si128((__m128i*)(out.weight + x), weight_pair4(w));
        }
    }
#endif
    for (; x < count; x++) {
        int i = (int)(s[x] + 1.0f) - 1;
        int w = (int)((s[x] - (float)i) * (float)WEIGHT_ONE + 0.5f);
        if (w > WEIGHT_ONE) w = WEIGHT_ONE;
        if (i < 0) i += p.width;
        if (i > p.width - 1) i -= p.width;
        int next = i + 1 == p.width ? 0 : i + 1;
        out.first[x] = i * 3;
        out.second[x] = next * 3;
        out.weight[x] = weight_pair(w);
    }
}

#if defined(EQUIRECT_AVX2)
// row_places' vector steps on eight lanes. The texels done, a multiple of 8.
__attribute__((target("avx2"))) static int row_places_avx2(const picture_view& p, const float* t, int count,
                                                           places out) {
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
        // Products below 2^31: the window's bytes and a row more fit an int (MAX_BYTES).
        _mm256_storeu_si256((__m256i*)(out.first + x), _mm256_mullo_epi32(j, stride));
        _mm256_storeu_si256((__m256i*)(out.second + x), _mm256_mullo_epi32(j1, stride));
        _mm256_storeu_si256((__m256i*)(out.weight + x),
                            _mm256_or_si256(_mm256_slli_epi32(w, 16), _mm256_sub_epi32(weight_one, w)));
    }
    _mm256_zeroupper();
    return x;
}
#endif

// Picture row j as a row of the window, -1 above it and rows below it (never so for the whole picture).
static inline int window_row(const picture_view& p, int j) {
    j -= p.first_row;
    return j < -1 ? -1 : j > p.rows ? p.rows : j;
}

#if defined(__SSE2__)
static inline __m128i window_row4(const picture_view& p, __m128i j) {
    j = _mm_sub_epi32(j, _mm_set1_epi32(p.first_row));
    const __m128i before = _mm_set1_epi32(-1), after = _mm_set1_epi32(p.rows);
    const __m128i low = _mm_cmplt_epi32(j, before), high = _mm_cmpgt_epi32(j, after);
    j = _mm_or_si128(_mm_and_si128(low, before), _mm_andnot_si128(low, j));
    return _mm_or_si128(_mm_and_si128(high, after), _mm_andnot_si128(high, j));
}
#endif

// Row coordinates within -1 .. H (the callers' bound), held at the top and bottom rows, as rows of
// the window.
template <bool VECTOR>
static void row_places(const picture_view& p, const float* t, int count, places out) {
    const int last = p.height - 1;
    int x = 0;
#if defined(EQUIRECT_AVX2)
    if (VECTOR && p.avx2) x = row_places_avx2(p, t, count, out);
#endif
#if defined(__SSE2__)
    if (VECTOR) {
        const __m128i one = _mm_set1_epi32(1), zero = _mm_setzero_si128(), bottom = _mm_set1_epi32(last);
        const __m128i stride = _mm_set1_epi32(p.stride);
        for (; x + 4 <= count; x += 4) {
            __m128 t4 = _mm_loadu_ps(t + x);
            __m128i j = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(t4, _mm_set1_ps(1.0f))), one);
            __m128 fraction = _mm_sub_ps(t4, _mm_cvtepi32_ps(j));
            __m128i w = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(fraction, _mm_set1_ps((float)WEIGHT_ONE)), _mm_set1_ps(0.5f)));
            w = _mm_min_epi16(w, _mm_set1_epi32(WEIGHT_ONE));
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
    }
#endif
    for (; x < count; x++) {
        int j = (int)(t[x] + 1.0f) - 1;
        int w = (int)((t[x] - (float)j) * (float)WEIGHT_ONE + 0.5f);
        if (w > WEIGHT_ONE) w = WEIGHT_ONE;
        out.first[x] = window_row(p, j < 0 ? 0 : j > last ? last : j) * p.stride;
        out.second[x] = window_row(p, j + 1 < 0 ? 0 : j + 1 > last ? last : j + 1) * p.stride;
        out.weight[x] = weight_pair(w);
    }
}

// ---- pass 3: the blends ----------------------------------------------------------------------

// The four pixels around a texel as 32-bit words holding red, green, blue in their low three bytes,
// and the weight pairs of the columns and the rows.
struct texel_source {
    uint32_t a, b;  // upper row: left, right
    uint32_t d, e;  // lower row
    int32_t wx, wy;
};

// For each channel the upper and lower rows' blends, then theirs, rounded to the nearest level.
static inline void blend_plain(const texel_source& q, uint8_t* out) {
    int wx = (uint32_t)q.wx >> 16, wy = (uint32_t)q.wy >> 16;
    for (int k = 0; k < 3; k++) {
        int shift = 8 * k;
        int a = q.a >> shift & 255, b = q.b >> shift & 255, d = q.d >> shift & 255, e = q.e >> shift & 255;
        int upper = (a * (WEIGHT_ONE - wx) + b * wx) >> DROP;
        int lower = (d * (WEIGHT_ONE - wx) + e * wx) >> DROP;
        out[k] = (uint8_t)((upper * (WEIGHT_ONE - wy) + lower * wy + (1 << (WEIGHT_BITS + ROW_BITS - 1))) >>
                           (WEIGHT_BITS + ROW_BITS));
    }
}

#if defined(__SSE2__)
// The same steps on the three channels at once: the pixels' bytes interleaved left/right, so that a
// row's blend is one multiply-add of 16-bit pairs, and the two rows' blends interleaved likewise.
// Red, green and blue in the low three bytes.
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
#endif

// A pixel as a 32-bit word, red in the low byte; the byte above blue is whatever follows, except at
// the very end of the picture, where there is nothing to read.
static inline uint32_t pixel_word(const uint8_t* p, const uint8_t* end) {
    uint32_t v;
    if (end - p >= 4) {
        memcpy(&v, p, 4);  // little-endian: red, green, blue, next
        return v;
    }
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

// Texels from .. to - 1 of a face row of count texels from their places; texels marked in outside
// (null: none) are black. Rows above the last can be read 4 bytes at a time from any pixel.
template <bool VECTOR>
static void blend_texels(const picture_view& p, places columns, places rows, const uint8_t* outside, int from,
                         int to, int count, uint8_t* row) {
    const uint8_t* end = p.pixels + (size_t)p.stride * p.rows;
    const int32_t last_row = p.stride * (p.rows - 1);
    uint8_t* out = row + (size_t)from * 3;
    for (int x = from; x < to; x++, out += 3) {
        if (outside && outside[x]) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        texel_source q;
        q.wx = columns.weight[x];
        q.wy = rows.weight[x];
        const uint8_t* upper = p.pixels + rows.first[x];
        const uint8_t* lower = p.pixels + rows.second[x];
        if (rows.second[x] < last_row) {
            memcpy(&q.a, upper + columns.first[x], 4);
            memcpy(&q.b, upper + columns.second[x], 4);
            memcpy(&q.d, lower + columns.first[x], 4);
            memcpy(&q.e, lower + columns.second[x], 4);
        } else {
            q.a = pixel_word(upper + columns.first[x], end);
            q.b = pixel_word(upper + columns.second[x], end);
            q.d = pixel_word(lower + columns.first[x], end);
            q.e = pixel_word(lower + columns.second[x], end);
        }
#if defined(__SSE2__)
        if (VECTOR) {
            // Four bytes: the fourth is the next texel's first, written after this one; the row's
            // last texel gets three, since the face has no byte to spare after its last texel.
            const uint32_t rgb = blend_vector(q);
            if (x + 1 < count) memcpy(out, &rgb, 4);
            else memcpy(out, &rgb, 3);
            continue;
        }
#endif
        blend_plain(q, out);
    }
}

#if defined(EQUIRECT_AVX2)
// Two texels at once, one in each 128-bit half, by the steps of blend_vector. Where a texel's two
// pixels are neighbours (all but the wrap column) in rows above the last, each row's pair is one
// 8-byte read, spread into (left, right) 16-bit pairs by one byte shuffle. Other pairs, and the
// row's last texels, go one by one; every texel gets the same bytes either way.
// 8 bytes from each of first and second, in the low halves of the two 128-bit halves.
__attribute__((target("avx2"))) static inline __m256i pair_of(const uint8_t* first, const uint8_t* second) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64((const __m128i*)first)),
                                   _mm_loadl_epi64((const __m128i*)second), 1);
}

// One pair, texels x and x + 1, by blend_vector's steps: red, green, blue of texel x in the low 32-bit
// lane of the low half, of x + 1 in that of the high half, as 32-bit values within 0 .. 255. The
// weights' indices pick the pair's weights from the eight loaded with them.
__attribute__((target("avx2"))) static inline __m256i blend_pair(const uint8_t* c0, const uint8_t* c1, int32_t upper0,
                                                                 int32_t upper1, int32_t lower0, int32_t lower1,
                                                                 __m256i wx, __m256i wy) {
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
__attribute__((target("avx2"))) static inline void store_eight(const __m256i v[4], uint8_t* out) {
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

__attribute__((target("avx2"))) static void blend_row_avx2(const picture_view& p, places columns, places rows,
                                                           const uint8_t* outside, int count, uint8_t* row) {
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
                blend_texels<true>(p, columns, rows, outside, x, x + 8, count, row);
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
            blend_texels<true>(p, columns, rows, outside, x, x + 2, count, row);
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
    _mm256_zeroupper();  // the SSE2 code that follows
    blend_texels<true>(p, columns, rows, outside, x, count, count, row);
}

// A run of a transposed side face's column, whose texels all read picture column pair (first,
// first + 3) with one weight pair: blend_row_avx2's blocks of eight without the columns' loads, from
// the run's start while the rows lie above the last. The texels done, a multiple of 8.
__attribute__((target("avx2"))) static int blend_column_avx2(const picture_view& p, int32_t first, int32_t weight,
                                                              places rows, int count, uint8_t* row) {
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

// The processor's flag, which the compiler's runtime sets only where the system also saves the
// 256-bit registers.
static bool avx2_runs() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
static bool avx2_runs() { return false; }
#endif

// One face row from its places, with AVX2 where the picture's view says so.
template <bool VECTOR>
static void blend_row(const picture_view& p, places columns, places rows, const uint8_t* outside, int count,
                      uint8_t* row) {
#if defined(EQUIRECT_AVX2)
    if (VECTOR && p.avx2) {
        blend_row_avx2(p, columns, rows, outside, count, row);
        return;
    }
#endif
    blend_texels<VECTOR>(p, columns, rows, outside, 0, count, count, row);
}

// ---- the faces ---------------------------------------------------------------------------------

// The centre of texel index i of a face of size F, in -1 .. 1.
static inline double texel_centre(int i, int size) {
    return (2.0 * i + 1.0 - size) / size;
}

// Scratch of one cut, one array each of a face row's length: per-column values of the face, the
// row's picture coordinates, its places, and which of its texels lie outside the picture.
struct cut_scratch {
    float* column = nullptr;  // side faces: 1 / hypot(u, 1); poles and turned pictures: u
    float* s = nullptr;
    float* t = nullptr;
    float* down = nullptr;     // a transposed side face: v of each face row
    int32_t* words = nullptr;  // nine arrays of places: the columns', the rows', one column's repeated
    uint8_t* outside = nullptr;         // of the row
    uint8_t* column_outside = nullptr;  // side faces: of the face's columns
    places columns = {}, rows = {}, column_run = {};
    bool make(int size) {
        column = (float*)malloc(sizeof(float) * (size_t)size);
        s = (float*)calloc((size_t)size, sizeof(float));  // zeroed: gcc cannot see that a fill comes first
        t = (float*)malloc(sizeof(float) * (size_t)size);
        down = (float*)malloc(sizeof(float) * (size_t)size);
        words = (int32_t*)malloc(sizeof(int32_t) * 9 * (size_t)size);
        outside = (uint8_t*)calloc((size_t)size, 2);
        if (!column || !s || !t || !down || !words || !outside) return false;
        column_outside = outside + size;
        columns = {words, words + size, words + 2 * size};
        rows = {words + 3 * size, words + 4 * size, words + 5 * size};
        column_run = {words + 6 * size, words + 7 * size, words + 8 * size};
        return true;
    }
    void release() {
        free(column);
        free(s);
        free(t);
        free(down);
        free(words);
        free(outside);
    }
};

// ---- pictures that cover less than the sphere, or are turned ------------------------------------

// Column coordinates of any longitude brought within half a turn of the picture's middle column. A
// picture that wraps then has them within -0.5 .. W - 0.5; on one that does not, those beyond its
// edges are marked outside and the others held within its first and last columns, so that its edge
// pixels are sampled as they stand and never blended with the black beyond.
static void fold_columns(const picture_view& p, float* s, int count, uint8_t* outside) {
    const double middle = p.width / 2.0 - 0.5;
    const float last = (float)(p.width - 1);
    const float low = -0.5f, high = (float)p.width - 0.5f;
    for (int x = 0; x < count; x++) {
        double d = s[x] - middle;
        d -= std::floor(d / p.period + 0.5) * p.period;
        float c = (float)(middle + d);
        if (p.wraps) {
            outside[x] = 0;
            s[x] = c < low ? low : c >= high ? low : c;
            continue;
        }
        outside[x] = !(c >= low && c <= high);
        s[x] = c >= 0.0f && c <= last ? c : c > last ? last : 0.0f;
    }
}

// Marks the texels whose row coordinate lies above the picture's top or below its bottom, when it
// covers less than 180 degrees down, and brings their coordinates within the -1 .. H that row_places
// takes (a narrow field puts them far beyond); the others are held at its rows by row_places.
static void mark_rows(const picture_view& p, float* t, int count, uint8_t* outside) {
    if (p.north_row >= -0.5f && p.south_row <= (float)p.height - 0.5f) return;
    const float low = -0.5f, high = (float)p.height - 0.5f;
    for (int x = 0; x < count; x++) {
        if (t[x] >= low && t[x] <= high) continue;
        outside[x] = 1;
        t[x] = low;
    }
}

// The cube direction of face file texel (u, v), as the file comment of the cut gives it.
static void file_direction(int file, double u, double v, double d[3]) {
    static const double axes[6][3][3] = {
        // right, down, centre of each file's face
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    const double(*a)[3] = axes[file];
    for (int k = 0; k < 3; k++) d[k] = a[2][k] + u * a[0][k] + v * a[1][k];
}

// A turned picture: each texel's direction into the picture's own frame, then its longitude and
// latitude there. One routine for both variants.
static void turned_coordinates(const picture_view& p, int file, double v, const float* u, int count, float* s,
                               float* t) {
    const double* m = p.pose;
    for (int x = 0; x < count; x++) {
        double d[3];
        file_direction(file, u[x], v, d);
        const float px = (float)(m[0] * d[0] + m[1] * d[1] + m[2] * d[2]);
        const float py = (float)(m[3] * d[0] + m[4] * d[1] + m[5] * d[2]);
        const float pz = (float)(m[6] * d[0] + m[7] * d[1] + m[8] * d[2]);
        s[x] = atan2_fast(px, pz) * p.column_scale + p.column_offset;
        t[x] = p.equator_row + atan2_fast(py, std::sqrt(px * px + pz * pz)) * p.row_scale;
    }
}

// The rows a band of face rows takes from the picture: the least and the greatest byte offset of a
// row in the window that a texel not outside reads. Kept by the cuts of a band, to check the window or
// to find it.
struct row_span {
    int32_t low = INT32_MAX, high = INT32_MIN;
    void note(places rows, const uint8_t* outside, int count) {
        for (int x = 0; x < count; x++) {
            if (outside && outside[x]) continue;
            low = rows.first[x] < low ? rows.first[x] : low;
            high = rows.second[x] > high ? rows.second[x] : high;
        }
    }
};

// Where a cut's rows go: into the whole face at their places, or into a band of rows in the order
// they are made, handed to a sink whenever it is full and at the end. bottom_up makes them from the
// last row up.
struct row_output {
    uint8_t* pixels;  // the whole face, or the band
    int size;
    int band;  // rows of the band; 0 for the whole face
    bool bottom_up;
    face_rows_sink sink;
    void* context;
    int filled;
    bool ok;
    // The rows made: count of them from the first in the order (a band of a face: not transposed,
    // top down, into pixels without a sink); with need, only the picture rows they read noted there.
    int first, count;
    row_span* need;
    // Face row (or, transposed, face column) y of the order i-th made.
    int place(int i) const { return bottom_up ? size - 1 - (first + i) : first + i; }
    uint8_t* row(int y) { return row_ahead(y, 0); }
    // The row k after the next one to be done, which is face row y.
    uint8_t* row_ahead(int y, int k) { return pixels + (size_t)(band ? filled + k : y - first) * size * 3; }
    // After each row; false once the sink has refused a band, which ends the cut.
    bool done() {
        if (band && ++filled == band) flush();
        return ok;
    }
    void flush() {
        if (band && filled > 0 && ok) ok = sink(context, pixels, filled);
        filled = 0;
    }
};

static row_output whole_face(uint8_t* pixels, int size) {
    return row_output{pixels, size, 0, false, nullptr, nullptr, 0, true, 0, size, nullptr};
}

// ---- each kind of face ---------------------------------------------------------------------------

// Places half .. count - 1 from their mirror images count - 1 - x in the left half.
static void mirror_places(places p, int half, int count) {
    for (int x = half; x < count; x++) {
        p.first[x] = p.first[count - 1 - x];
        p.second[x] = p.second[count - 1 - x];
        p.weight[x] = p.weight[count - 1 - x];
    }
}


// A transposed side face: output row x is face column x, whose texels share its picture columns and
// take their rows from v x 1 / hypot(u, 1), the product side_rows makes (in either order the same
// float). Column x's places repeated along the run let blend_row take it as any face row. A column
// reads a picture row per texel: the rows are made TRANSPOSED_ROWS at a time (a band's, when the
// output is one), in runs of TRANSPOSED_RUN texels across them, so that the picture lines of a run
// stay in the first-level cache for its neighbours.
static const int TRANSPOSED_ROWS = 16;
static const int TRANSPOSED_RUN = 256;

template <bool VECTOR>
static void cut_side_transposed(const picture_view& p, int size, cut_scratch& scratch, const uint8_t* outside,
                                row_output& out) {
    for (int y = 0; y < size; y++) scratch.down[y] = (float)texel_centre(y, size);
    places run = scratch.column_run;
    const int group = out.band ? out.band : TRANSPOSED_ROWS;
    for (int i0 = 0; i0 < size; i0 += group) {
        const int rows = size - i0 < group ? size - i0 : group;
        for (int y0 = 0; y0 < size; y0 += TRANSPOSED_RUN) {
            const int count = size - y0 < TRANSPOSED_RUN ? size - y0 : TRANSPOSED_RUN;
            for (int k = 0; k < rows; k++) {
                const int x = out.place(i0 + k);
                side_rows<VECTOR>(p, scratch.column[x], scratch.down + y0, count, scratch.t);
                if (outside) {
                    memset(scratch.outside, scratch.column_outside[x], (size_t)count);
                    mark_rows(p, scratch.t, count, scratch.outside);
                }
                row_places<VECTOR>(p, scratch.t, count, scratch.rows);
                uint8_t* row = out.row_ahead(x, k) + (size_t)y0 * 3;
                const int32_t first = scratch.columns.first[x], second = scratch.columns.second[x];
                const int32_t weight = scratch.columns.weight[x];
                int done = 0;
#if defined(EQUIRECT_AVX2)
                if (VECTOR && p.avx2 && !outside && second == first + 3) {
                    done = blend_column_avx2(p, first, weight, scratch.rows, count, row);
                }
#endif
                // The rest with the column's places repeated (held apart from the arrays, which
                // the stores could overwrite for all the compiler knows).
                for (int y = done; y < count; y++) run.first[y] = first;
                for (int y = done; y < count; y++) run.second[y] = second;
                for (int y = done; y < count; y++) run.weight[y] = weight;
                if (done == 0) {
                    blend_row<VECTOR>(p, run, scratch.rows, outside ? scratch.outside : nullptr, count, row);
                } else if (done < count) {
                    blend_texels<VECTOR>(p, run, scratch.rows, nullptr, done, count, count, row);
                }
            }
        }
        for (int k = 0; k < rows; k++) {
            if (!out.done()) return;
        }
    }
}

// Files 0 to 3: the side faces, whose centres look at longitudes 0, 90, 180 and 270 degrees.
template <bool VECTOR>
static void cut_side(const picture_view& p, int file, int size, bool transposed, cut_scratch& scratch,
                     row_output& out) {
    const double columns_per_radian = p.period / (2 * PI);
    for (int x = 0; x < size; x++) {
        double u = texel_centre(x, size);
        // The longitude in double, then the column coordinate brought into 0 .. W before it goes
        // to float: file 3 reaches 1.375 W.
        double longitude = file * (PI / 2) + std::atan(u);
        double s = (longitude - p.centre_longitude) * columns_per_radian + (p.width / 2.0 - 0.5);
        scratch.s[x] = (float)(s - std::floor(s / p.period) * p.period);
        scratch.column[x] = (float)(1.0 / std::sqrt(1.0 + u * u));
    }
    uint8_t* outside = nullptr;
    if (!p.whole) {
        fold_columns(p, scratch.s, size, scratch.column_outside);
        outside = scratch.outside;
    }
    column_places<VECTOR>(p, scratch.s, size, scratch.columns);
    if (transposed) {
        cut_side_transposed<VECTOR>(p, size, scratch, outside, out);
        return;
    }
    // Columns x and size - 1 - x have u and -u, hence the same 1 / hypot(u, 1) and the same rows:
    // the vector cut of the whole sphere works out the left half and copies it.
    const int half = VECTOR && !outside ? (size + 1) / 2 : size;
    for (int i = 0; i < out.count; i++) {
        const int y = out.place(i);
        side_rows<VECTOR>(p, (float)texel_centre(y, size), scratch.column, half, scratch.t);
        if (outside) {
            memcpy(outside, scratch.column_outside, (size_t)size);
            mark_rows(p, scratch.t, size, outside);
        }
        row_places<VECTOR>(p, scratch.t, half, scratch.rows);
        mirror_places(scratch.rows, half, size);
        if (out.need) {
            out.need->note(scratch.rows, outside, size);
            continue;
        }
        blend_row<VECTOR>(p, scratch.columns, scratch.rows, outside, size, out.row(y));
        if (!out.done()) return;
    }
}

// Files 4 (up) and 5 (down), and every face of a turned picture: both angles vary per texel, so the
// columns' places are made per row. Up, texel (u, v) looks along (u, -1, v): longitude atan2(u, v)
// and colatitude atan(hypot(u, v)). Down, it looks along (u, 1, -v): longitude atan2(u, -v), and the
// same angle from the nadir, which counts rows from the bottom. On the whole sphere longitudes within
// -pi .. pi give s within -0.5 .. W - 0.5, angles within 0 .. pi / 2 give t within -0.5 .. H - 0.5.
template <bool VECTOR>
static void cut_texels(const picture_view& p, int file, int size, cut_scratch& scratch, row_output& out) {
    for (int x = 0; x < size; x++) scratch.column[x] = (float)texel_centre(x, size);
    const float row_sign = file == 4 ? 1.0f : -1.0f;
    const float row_base = file == 4 ? p.north_row : p.south_row;
    uint8_t* outside = p.whole && !p.posed ? nullptr : scratch.outside;
    // As on the side faces, u and -u are as far from the pole: the same rows in both halves.
    const int half = VECTOR && !outside ? (size + 1) / 2 : size;
    for (int i = 0; i < out.count; i++) {
        const int y = out.place(i);
        const double v = texel_centre(y, size);
        if (p.posed) {
            turned_coordinates(p, file, v, scratch.column, size, scratch.s, scratch.t);
        } else {
            const float fv = (float)v;
            pole_columns<VECTOR>(p, file == 4 ? fv : -fv, scratch.column, size, scratch.s);
            pole_rows<VECTOR>(p, fv, row_base, row_sign, scratch.column, half, scratch.t);
        }
        if (outside) {
            fold_columns(p, scratch.s, size, outside);
            mark_rows(p, scratch.t, size, outside);
        }
        column_places<VECTOR>(p, scratch.s, size, scratch.columns);
        row_places<VECTOR>(p, scratch.t, half, scratch.rows);
        mirror_places(scratch.rows, half, size);
        if (out.need) {
            out.need->note(scratch.rows, outside, size);
            continue;
        }
        blend_row<VECTOR>(p, scratch.columns, scratch.rows, outside, size, out.row(y));
        if (!out.done()) return;
    }
}

int equirect_face_size(int width) {
    const panorama_placement whole = full_sphere_placement(width, width / 2);
    return placed_face_size(&whole, width, width / 2);
}

// The picture's factors from its placement. Angles in radians; the row of latitude 0 is where the
// picture's top latitude puts it.
static picture_view view_of(const image* picture, const panorama_placement* placement) {
    // Ratios of degrees first, so that the whole sphere gets exactly the factors W / 2 pi, H / pi,
    // H / 2 - 0.5, -0.5 and H - 0.5.
    const double w = picture->width, h = picture->height;
    const double column_scale = w / (placement->width_degrees / 180 * PI);
    const double row_scale = h / (placement->height_degrees / 180 * PI);
    const double centre = placement->centre_longitude / 180 * PI;
    const double equator = placement->top_latitude / placement->height_degrees * h - 0.5;
    const double pole = 90 / placement->height_degrees * h;
    picture_view p = {};
    p.pixels = picture->pixels;
    p.width = picture->width;
    p.height = picture->height;
    p.stride = picture->width * 3;
    p.first_row = 0;
    p.rows = picture->height;
    p.column_scale = (float)column_scale;
    p.column_offset = (float)(w / 2.0 - 0.5 - placement->centre_longitude / placement->width_degrees * w);
    p.row_scale = (float)row_scale;
    p.equator_row = (float)equator;
    p.north_row = (float)(equator - pole);
    p.south_row = (float)(equator + pole);
    p.centre_longitude = centre;
    p.wraps = placement->width_degrees >= 360;
    p.period = p.wraps ? w : 360 / placement->width_degrees * w;
    p.whole = p.wraps && centre == 0 && placement->height_degrees >= 180 && placement->top_latitude == 90;
    p.posed = placement->pose_pitch != 0 || placement->pose_roll != 0;
    // Cube direction to the picture's frame: the pitch undone (the picture's centre was taken that far
    // above the horizon), then the roll about the centre (its horizon ran that far counter-clockwise).
    double pose[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double pitch = placement->pose_pitch * (PI / 180), roll = placement->pose_roll * (PI / 180);
    const double cp = std::cos(pitch), sp = std::sin(pitch), cr = std::cos(roll), sr = std::sin(roll);
    const double unpitch[9] = {1, 0, 0, 0, cp, sp, 0, -sp, cp};
    const double unroll[9] = {cr, sr, 0, -sr, cr, 0, 0, 0, 1};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            double sum = 0;
            for (int k = 0; k < 3; k++) sum += unroll[i * 3 + k] * unpitch[k * 3 + j];
            pose[i * 3 + j] = sum;
        }
    }
    memcpy(p.pose, pose, sizeof pose);
    return p;
}

// A placement the cut can follow: a field within the sphere and finite angles.
static bool placement_usable(const panorama_placement* p) {
    return p->width_degrees >= MIN_FIELD_DEGREES && p->width_degrees <= 360 &&
           p->height_degrees >= MIN_FIELD_DEGREES && p->height_degrees <= 180 &&
           std::isfinite(p->centre_longitude) && std::fabs(p->centre_longitude) <= 360 &&
           std::isfinite(p->top_latitude) && std::fabs(p->top_latitude) <= 270 && std::isfinite(p->pose_pitch) &&
           std::isfinite(p->pose_roll);
}

// Mirrors a size x size RGB face about its main diagonal in place.
static void transpose_face(uint8_t* pixels, int size) {
    for (int y = 0; y < size; y++) {
        for (int x = y + 1; x < size; x++) {
            uint8_t* a = pixels + ((size_t)y * size + x) * 3;
            uint8_t* b = pixels + ((size_t)x * size + y) * 3;
            for (int k = 0; k < 3; k++) {
                const uint8_t c = a[k];
                a[k] = b[k];
                b[k] = c;
            }
        }
    }
}

// The checks every cut makes before it allocates.
static bool cut_usable(const image* picture, const panorama_placement* placement, int file, int size) {
    if (!picture->pixels || picture->width <= 0 || picture->height <= 0) return false;
    if ((int64_t)picture->width * picture->height > MAX_BYTES / 3) return false;
    if (file < 0 || file > 5 || size <= 0 || (int64_t)size * size > (MAX_BYTES - 1) / 3) return false;
    return placement_usable(placement);
}

// Side faces of a picture with no pose are cut in columns when transposed; cut_face transposes the others.
static bool cuts_in_columns(const picture_view& p, int file) { return file < 4 && !p.posed; }

template <bool VECTOR>
static bool cut_face(const image* picture, const panorama_placement* placement, int file, int size, bool transposed,
                     image* face) {
    if (!cut_usable(picture, placement, file, size)) return false;
    // The spare picture of a face set load when it is the face's size: its pages are there already.
    const size_t bytes = (size_t)size * (size_t)size * 3;
    uint8_t* pixels = take_spare_picture(bytes);
    if (!pixels) pixels = allocate_pixels(bytes);
    cut_scratch scratch;
    if (!pixels || !scratch.make(size)) {
        free(pixels);
        scratch.release();
        return false;
    }
    picture_view p = view_of(picture, placement);
    p.avx2 = VECTOR && avx2_runs();
    row_output out = whole_face(pixels, size);
    if (cuts_in_columns(p, file)) {
        cut_side<VECTOR>(p, file, size, transposed, scratch, out);
    } else {
        cut_texels<VECTOR>(p, file, size, scratch, out);
        if (transposed) transpose_face(pixels, size);
    }
    scratch.release();
    face->width = size;
    face->height = size;
    face->pixels = pixels;
    return true;
}

bool cut_placed_face(const image* picture, const panorama_placement* placement, int file, int size, image* face) {
    return cut_face<true>(picture, placement, file, size, false, face);
}

bool cut_placed_face_transposed(const image* picture, const panorama_placement* placement, int file, int size,
                                image* face) {
    return cut_face<true>(picture, placement, file, size, true, face);
}

bool cut_placed_face_plain(const image* picture, const panorama_placement* placement, int file, int size,
                           image* face) {
    return cut_face<false>(picture, placement, file, size, false, face);
}

// A face cut whole, its rows handed out band by band in the order asked for.
static bool hand_out_rows(const image* face, int band_rows, bool bottom_up, uint8_t* band, face_rows_sink sink,
                          void* context) {
    const int size = face->width;
    const size_t row_bytes = (size_t)size * 3;
    for (int i = 0; i < size; i += band_rows) {
        const int rows = size - i < band_rows ? size - i : band_rows;
        for (int k = 0; k < rows; k++) {
            const int y = bottom_up ? size - 1 - (i + k) : i + k;
            memcpy(band + (size_t)k * row_bytes, face->pixels + (size_t)y * row_bytes, row_bytes);
        }
        if (!sink(context, band, rows)) return false;
    }
    return true;
}

bool cut_placed_face_rows(const image* picture, const panorama_placement* placement, int file, int size,
                          bool transposed, bool bottom_up, int band_rows, face_rows_sink sink, void* context) {
    if (!cut_usable(picture, placement, file, size) || band_rows < 1 || !sink) return false;
    if (band_rows > size) band_rows = size;
    uint8_t* band = (uint8_t*)malloc((size_t)band_rows * (size_t)size * 3);
    if (!band) return false;
    picture_view p = view_of(picture, placement);
    p.avx2 = avx2_runs();
    bool ok;
    if (transposed && !cuts_in_columns(p, file)) {
        // The rare turned face that is cut upright: whole, then handed out.
        image face = {0, 0, nullptr};
        ok = cut_face<true>(picture, placement, file, size, true, &face) &&
             hand_out_rows(&face, band_rows, bottom_up, band, sink, context);
        free_image(&face);
    } else {
        cut_scratch scratch;
        ok = scratch.make(size);
        if (ok) {
            row_output out = {band, size, band_rows, bottom_up, sink, context, 0, true, 0, size, nullptr};
            if (cuts_in_columns(p, file)) {
                cut_side<true>(p, file, size, transposed, scratch, out);
            } else {
                cut_texels<true>(p, file, size, scratch, out);
            }
            out.flush();
            ok = out.ok;
        }
        scratch.release();
    }
    free(band);
    return ok;
}

bool cut_equirect_face(const image* picture, int file, int size, image* face) {
    const panorama_placement whole = full_sphere_placement(picture->width, picture->height);
    return cut_face<true>(picture, &whole, file, size, false, face);
}

bool cut_equirect_face_plain(const image* picture, int file, int size, image* face) {
    const panorama_placement whole = full_sphere_placement(picture->width, picture->height);
    return cut_face<false>(picture, &whole, file, size, false, face);
}

// A band of a face from a window of the picture's rows. The picture's view holds the window's rows
// at pixels, with the whole picture's size for the geometry. A window of part of the picture is
// checked first: the band's rows and places are worked out once to note the rows it reads (as rows
// of one byte from row 0), and its pixels are cut only when those lie in the window. With no window
// (null pixels) only the rows are found.
template <bool VECTOR>
static bool cut_band(const picture_window* window, const panorama_placement* placement, int file, int size,
                     int from, int to, uint8_t* out, int* first, int* last) {
    const int64_t width = window->width, height = window->height, rows = window->rows, stride = width * 3;
    if (width <= 0 || height <= 0 || stride > MAX_BYTES || file < 0 || file > 5 || size <= 0) return false;
    if ((int64_t)size * 3 > MAX_BYTES || from < 0 || from >= to || to > size) return false;
    if (!placement_usable(placement)) return false;
    const bool whole = window->first_row == 0 && rows == height;
    if (window->pixels) {
        // Rows outside the window come out as -1 and rows, whose offsets must fit too.
        if (window->first_row < 0 || rows <= 0 || window->first_row + rows > height) return false;
        if ((whole ? rows : rows + 1) * stride > MAX_BYTES) return false;
    }
    cut_scratch scratch;
    if (!scratch.make(size)) {
        scratch.release();
        return false;
    }
    const image shape = {window->width, window->height, nullptr};
    picture_view p = view_of(&shape, placement);
    p.avx2 = VECTOR && avx2_runs();
    auto cut = [&](row_span* need) {
        row_output rows = {out, size, 0, false, nullptr, nullptr, 0, true, from, to - from, need};
        if (cuts_in_columns(p, file)) cut_side<VECTOR>(p, file, size, false, scratch, rows);
        else cut_texels<VECTOR>(p, file, size, scratch, rows);
    };
    row_span need;
    bool ok = true;
    if (!window->pixels || !whole) {
        p.stride = 1;
        cut(&need);
        // No rows at all when every texel lies outside the picture.
        if (!window->pixels) ok = need.low <= need.high;
        else ok = need.low > need.high || (need.low >= window->first_row && need.high < window->first_row + rows);
    }
    if (ok && window->pixels) {
        p.pixels = window->pixels;
        p.stride = (int)stride;
        p.first_row = window->first_row;
        p.rows = (int)rows;
        cut(nullptr);
    } else if (ok) {
        *first = need.low;
        *last = need.high;
    }
    scratch.release();
    return ok;
}

bool cut_placed_face_band(const picture_window* window, const panorama_placement* placement, int file, int size,
                          int from, int to, uint8_t* out) {
    return window->pixels && cut_band<true>(window, placement, file, size, from, to, out, nullptr, nullptr);
}

bool cut_placed_face_band_plain(const picture_window* window, const panorama_placement* placement, int file,
                                int size, int from, int to, uint8_t* out) {
    return window->pixels && cut_band<false>(window, placement, file, size, from, to, out, nullptr, nullptr);
}

bool placed_face_band_rows(int width, int height, const panorama_placement* placement, int file, int size, int from,
                           int to, int* first, int* last) {
    const picture_window shape = {nullptr, width, height, 0, height};
    return cut_band<true>(&shape, placement, file, size, from, to, nullptr, first, last);
}
