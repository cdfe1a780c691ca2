// What the equirectangular cut and its vector kernels share, inside this folder only: the picture's
// view, the places of a face row, the fixed-point weights and the arctangent's coefficients, and the
// table of the per-row routines of the three passes (equirect.cpp says what they do), one table per
// variant. The plain routines are the definition; the SSE2 and AVX2 ones do the same operations in
// the same order and give the same bytes, and hand the texels left over after their last group of
// lanes to the variant below them.
//
// equirect_avx2.cpp is built for AVX2 alone: everything here is static inline or a declaration, so
// that no copy built for AVX2 can stand in for one elsewhere.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/equirect.h"

// Eight lanes where the processor has them, chosen at run time: on x86-64 outside Windows.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define EQUIRECT_AVX2 1
#endif

// Bilinear weights in 14 bits, so that a weight and a level fit a signed 16-bit product pair. The
// blend of a row's two pixels is kept in 7 fractional bits (below 2^15); the blend of the two rows'
// blends then fits 29 bits.
static const int WEIGHT_BITS = 14;
static const int WEIGHT_ONE = 1 << WEIGHT_BITS;
static const int ROW_BITS = 7;
static const int DROP = WEIGHT_BITS - ROW_BITS;

// Coefficients of atan(a) = a + a z P(z), z = a^2, for -1 <= a <= 1, fitted to the least maximum
// error over the interval: within 1.1e-7 radians in float.
static const float ATAN_P[7] = {-4.355402878e-03f, 2.304012547e-02f, -5.777357494e-02f, 9.794233514e-02f,
                                -1.397658174e-01f, 1.996270392e-01f, -3.333165903e-01f};
static const float HALF_PI = (float)(3.14159265358979323846 / 2);
static const float FLOAT_PI = (float)3.14159265358979323846;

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
};

// The two picture columns around each texel (byte offsets in a row), or its two rows (byte offsets
// in the picture), and the weight w of the second one as the pair of 16-bit weights (1 - w, w) that
// the blend multiplies with: (w << 16) | (2^14 - w).
struct places {
    int32_t* first;
    int32_t* second;
    int32_t* weight;
};

// The places from texel k on.
static inline places places_from(places p, int k) { return places{p.first + k, p.second + k, p.weight + k}; }

// The per-row routines of one variant.
struct cut_kernels {
    // Pass 1, picture coordinates. Side faces: row coordinates of a face row at v from each column's
    // 1 / hypot(u, 1).
    void (*side_rows)(const picture_view& p, float v, const float* inverse_radius, int count, float* t);
    // Up and down faces: column coordinates of texels (u, v) from their u, z = v up and -v down...
    void (*pole_columns)(const picture_view& p, float z, const float* u, int count, float* s);
    // ...and row coordinates, counted from row_base in the direction row_sign.
    void (*pole_rows)(const picture_view& p, float v, float row_base, float row_sign, const float* u, int count,
                      float* t);
    // Pass 2, pixel places and weights: columns wrapped, rows held and taken as rows of the window.
    void (*column_places)(const picture_view& p, const float* s, int count, places out);
    void (*row_places)(const picture_view& p, const float* t, int count, places out);
    // Pass 3, the blends: a face row of count texels, texels marked in outside (null: none) black...
    void (*blend_row)(const picture_view& p, places columns, places rows, const uint8_t* outside, int count,
                      uint8_t* row);
    // ...or its texels from .. to - 1 alone.
    void (*blend_texels)(const picture_view& p, places columns, places rows, const uint8_t* outside, int from,
                         int to, int count, uint8_t* row);
    // A run of a transposed side face's column, whose texels all read the picture column pair (first,
    // first + 3) with one weight pair, none outside: the texels done from the run's start (0 .. count),
    // the rest left to blend_texels. Null where the variant has none.
    int (*blend_column)(const picture_view& p, int32_t first, int32_t weight, places rows, int count, uint8_t* row);
    // Columns u and -u of a face lie as far from the horizon and from the poles: true when the cut
    // works out the places of a row's left half and copies them to its right (the same values).
    bool mirrored;
};

extern const cut_kernels cut_plain_kernels;
extern const cut_kernels cut_sse2_kernels;
#if defined(EQUIRECT_AVX2)
extern const cut_kernels cut_avx2_kernels;
#endif

// The routines of the variant the processor runs best, or of the one forced (equirect_choice.cpp).
const cut_kernels* cut_chosen_kernels();
// The routines of a variant that runs here, else null.
const cut_kernels* cut_kernels_of(cut_variant variant);

// The plain routines, which the vector ones call for the texels after their last group of lanes.
void cut_side_rows_plain(const picture_view& p, float v, const float* inverse_radius, int count, float* t);
void cut_pole_columns_plain(const picture_view& p, float z, const float* u, int count, float* s);
void cut_pole_rows_plain(const picture_view& p, float v, float row_base, float row_sign, const float* u, int count,
                         float* t);
void cut_column_places_plain(const picture_view& p, const float* s, int count, places out);
void cut_row_places_plain(const picture_view& p, const float* t, int count, places out);

// The SSE2 routines, which the AVX2 ones call likewise (the blends for the texels they do not take
// in pairs).
void cut_side_rows_sse2(const picture_view& p, float v, const float* inverse_radius, int count, float* t);
void cut_pole_columns_sse2(const picture_view& p, float z, const float* u, int count, float* s);
void cut_pole_rows_sse2(const picture_view& p, float v, float row_base, float row_sign, const float* u, int count,
                        float* t);
void cut_column_places_sse2(const picture_view& p, const float* s, int count, places out);
void cut_row_places_sse2(const picture_view& p, const float* t, int count, places out);
void cut_blend_texels_sse2(const picture_view& p, places columns, places rows, const uint8_t* outside, int from,
                           int to, int count, uint8_t* row);

// The four pixels around a texel as 32-bit words holding red, green, blue in their low three bytes,
// and the weight pairs of the columns and the rows.
struct texel_source {
    uint32_t a, b;  // upper row: left, right
    uint32_t d, e;  // lower row
    int32_t wx, wy;
};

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

// The four pixels of texel x from its places, in a picture whose bytes end at end and whose last row
// starts at byte last_row: rows above the last can be read 4 bytes at a time from any pixel.
static inline texel_source texel_at(const uint8_t* pixels, const uint8_t* end, int32_t last_row, places columns,
                                    places rows, int x) {
    texel_source q;
    q.wx = columns.weight[x];
    q.wy = rows.weight[x];
    const uint8_t* upper = pixels + rows.first[x];
    const uint8_t* lower = pixels + rows.second[x];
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
    return q;
}
