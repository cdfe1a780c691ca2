// The diagonal front of the 32-level error diffusion (see dither_wave.h).
//
// One channel value v = source + third from the left + third from above is quantised to level
// t((31 v + 127) / 255) with error v - t(level 255 / 31); the error's third (truncated) goes right and
// down. With u = v + 2 = source + (left + 1) + (above + 1), within 0 .. 259, and x = 249 u + 516
// (below 65536), the level is x >> 11, and the third is -1 when x's low 11 bits are at most 274, +1
// when they are 1525 or more, else 0 (checked below over every u against the formula). So a lane
// keeps its third + 1 times 249, which is added as it stands: the carry chain from one pixel to the
// next is a few additions, a mask and two comparisons, with no multiplication.
#include "pixel/dither_wave.h"

#include <cstring>

namespace {

// The formula as the plain conversion has it, and the lanes' arithmetic, for every u.
constexpr bool lanes_match_the_formula() {
    for (int u = 0; u < 260; u++) {
        const int v = u - 2;
        const int level = (31 * v + 127) / 255;
        const int error = v - level * 255 / 31;
        const int x = 249 * u + 516;
        const int low = x & 2047;
        if (x > 65535 || x >> 11 != level || (low > 277) + (low > 1522) != error / 3 + 1) return false;
    }
    return true;
}
static_assert(lanes_match_the_formula(), "the lanes' level and third are the formula's");

// A third + 1 as the lanes keep it.
constexpr int SHARE = 249;

constexpr int LANES = 16;
// Zero source bytes before each row's first pixel and after its last: a lane whose row has not begun
// reads 0, which with the thirds around it (at most 1 either way) quantises to level 0 with error
// 0, so its third stays 0 until its first pixel, as a row's start wants.
constexpr size_t PAD = LANES;

// A planar row: PAD zeros, width values, zeros for the reads past the end.
size_t planar_stride(size_t width) { return PAD + width + 2 * LANES; }

}  // namespace

size_t dither_wave_scratch_bytes(size_t width) {
    // Three channels of sixteen planar rows, and the three channels of what falls on the first row.
    if (width > (SIZE_MAX / 4 - 2 * PAD - 4 * LANES) / (3 * LANES + 3)) return 0;
    return 3 * LANES * planar_stride(width) + 3 * (width + 2 * LANES);
}

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

bool dither_wave_runs() {
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return runs;
}

namespace {

// Registers x[0 .. 7] as two 8 x 8 blocks of 16-bit values, one in each 128-bit half, each
// transposed within its half: y[j]'s low half is lane j of x[0 .. 7], its high half lane j + 8.
__attribute__((target("avx2"))) inline void transpose_halves(const __m256i x[8], __m256i y[8]) {
    const __m256i a0 = _mm256_unpacklo_epi16(x[0], x[1]), a1 = _mm256_unpackhi_epi16(x[0], x[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(x[2], x[3]), a3 = _mm256_unpackhi_epi16(x[2], x[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(x[4], x[5]), a5 = _mm256_unpackhi_epi16(x[4], x[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(x[6], x[7]), a7 = _mm256_unpackhi_epi16(x[6], x[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    y[0] = _mm256_unpacklo_epi64(b0, b4);
    y[1] = _mm256_unpackhi_epi64(b0, b4);
    y[2] = _mm256_unpacklo_epi64(b1, b5);
    y[3] = _mm256_unpackhi_epi64(b1, b5);
    y[4] = _mm256_unpacklo_epi64(b2, b6);
    y[5] = _mm256_unpackhi_epi64(b2, b6);
    y[6] = _mm256_unpacklo_epi64(b3, b7);
    y[7] = _mm256_unpackhi_epi64(b3, b7);
}

// A 16 x 16 transpose of 16-bit values: lane j of r[i] becomes lane i of r[j].
__attribute__((target("avx2"))) inline void transpose16(__m256i r[16]) {
    __m256i y[8], z[8];
    transpose_halves(r, y);
    transpose_halves(r + 8, z);
    for (int j = 0; j < 8; j++) {
        r[j] = _mm256_permute2x128_si256(y[j], z[j], 0x20);
        r[j + 8] = _mm256_permute2x128_si256(y[j], z[j], 0x31);
    }
}

// Masks that pick channel c of sixteen pixels out of the three 16-byte pieces of 48 bytes: pixel i's
// byte at 3 i + c, or mirrored (pixel i at 48 - 3 - 3 i, the last pixel first), 0x80 where the
// piece does not hold it.
struct split_masks {
    __m128i pick[2][3][3];  // [mirrored][channel][piece]
};
split_masks make_split_masks() {
    split_masks m;
    for (int mirrored = 0; mirrored < 2; mirrored++)
        for (int c = 0; c < 3; c++)
            for (int piece = 0; piece < 3; piece++) {
                alignas(16) uint8_t bytes[16];
                for (int i = 0; i < 16; i++) {
                    const int at = (mirrored ? 3 * (15 - i) : 3 * i) + c - 16 * piece;
                    bytes[i] = at >= 0 && at < 16 ? (uint8_t)at : 0x80;
                }
                memcpy(&m.pick[mirrored][c][piece], bytes, 16);
            }
    return m;
}

// Row p's channels apart into red, green, blue, width pixels read step (3 or -3) bytes apart: sixteen
// pixels at a time from their 48 bytes, which lie within the row, the rest one by one.
__attribute__((target("avx2"))) void split_row(const uint8_t* p, int step, size_t width, uint8_t* red,
                                              uint8_t* green, uint8_t* blue) {
    static const split_masks masks = make_split_masks();
    const __m128i(*pick)[3] = masks.pick[step < 0 ? 1 : 0];
    uint8_t* const planes[3] = {red, green, blue};
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* first = step > 0 ? p + 3 * x : p - 3 * (x + 15);  // the lowest of the 48 bytes
        const __m128i piece[3] = {_mm_loadu_si128((const __m128i*)first), _mm_loadu_si128((const __m128i*)(first + 16)),
                                  _mm_loadu_si128((const __m128i*)(first + 32))};
        for (int c = 0; c < 3; c++) {
            const __m128i v = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(piece[0], pick[c][0]), _mm_shuffle_epi8(piece[1], pick[c][1])),
                _mm_shuffle_epi8(piece[2], pick[c][2]));
            _mm_storeu_si128((__m128i*)(planes[c] + x), v);
        }
    }
    for (const uint8_t* q = p + (ptrdiff_t)x * step; x < width; x++, q += step) {
        red[x] = q[0];
        green[x] = q[1];
        blue[x] = q[2];
    }
}

// Every lane moved one lane up (lane j takes lane j - 1), lane 0 taking 0.
__attribute__((target("avx2"))) inline __m256i lanes_up(__m256i s) {
    return _mm256_alignr_epi8(s, _mm256_permute2x128_si256(s, s, 0x08), 14);
}

// One channel of one step of the front: source holds 249 x source + 516 (with what falls from above
// on row 0), third the lanes' thirds + 1 from the left, times 249, which the lanes below hold from
// above. The lanes' levels; third takes the new thirds.
__attribute__((target("avx2"))) inline __m256i quantise(__m256i source, __m256i* third) {
    const __m256i x = _mm256_add_epi16(_mm256_add_epi16(source, *third), lanes_up(*third));
    const __m256i low = _mm256_and_si256(x, _mm256_set1_epi16(2047));
    const __m256i share = _mm256_set1_epi16(SHARE);
    *third = _mm256_add_epi16(_mm256_and_si256(_mm256_cmpgt_epi16(low, _mm256_set1_epi16(277)), share),
                              _mm256_and_si256(_mm256_cmpgt_epi16(low, _mm256_set1_epi16(1522)), share));
    return _mm256_srli_epi16(x, 11);
}

}  // namespace

__attribute__((target("avx2"))) void dither_wave_32(const uint8_t* const rows[], int count, int step, uint8_t* out,
                                                   size_t out_row, size_t width, uint8_t* down,
                                                   const uint32_t multipliers[3], uint8_t* scratch) {
    const size_t stride = planar_stride(width);
    uint8_t* const planar = scratch;                                             // [channel][row][stride]
    uint8_t* const above = scratch + 3 * LANES * stride;  // [channel][width + 32]
    const size_t above_stride = width + 2 * LANES;
    // The rows' channels apart, with their zeros; rows past count are zeros and are never stored.
    for (int c = 0; c < 3; c++) {
        for (int j = 0; j < LANES; j++) {
            uint8_t* line = planar + ((size_t)c * LANES + j) * stride;
            if (j >= count) {
                memset(line, 0, stride);
                continue;
            }
            memset(line, 0, PAD);
            memset(line + PAD + width, 0, stride - PAD - width);
        }
    }
    for (int j = 0; j < count; j++) {
        uint8_t* red = planar + (size_t)j * stride + PAD;
        split_row(rows[j], step, width, red, red + LANES * stride, red + 2 * LANES * stride);
    }
    // What falls on row 0, a channel a line; past the row's end nothing falls (1: third 0).
    split_row(down, 3, width, above, above + above_stride, above + 2 * above_stride);
    for (int c = 0; c < 3; c++) memset(above + c * above_stride + width, 1, above_stride - width);

    const __m256i share = _mm256_set1_epi16(SHARE), bias = _mm256_set1_epi16(516);
    const __m256i place[3] = {_mm256_set1_epi16((short)(uint16_t)multipliers[0]),
                              _mm256_set1_epi16((short)(uint16_t)multipliers[1]),
                              _mm256_set1_epi16((short)(uint16_t)multipliers[2])};
    // Per lane and channel, 249 x the third + 1 its row's last pixel sent right (third 0 at a row's
    // start); three variables, so that the chains stay in registers.
    __m256i red = share, green = share, blue = share;
    const size_t steps = width + (size_t)count - 1;
    for (size_t k0 = 0; k0 < steps; k0 += LANES) {
        // The block's sources: lane j of source[c][i] is row j's pixel k0 + i - j (0 outside the
        // row), plus on row 0 what falls from above, as 249 x that + 516.
        __m256i source[3][LANES];
        for (int c = 0; c < 3; c++) {
            const uint8_t* base = planar + (size_t)c * LANES * stride + PAD + k0;
            for (int j = 0; j < LANES; j++)
                source[c][j] = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(base + (size_t)j * stride - j)));
            source[c][0] = _mm256_add_epi16(
                source[c][0], _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(above + c * above_stride + k0))));
            transpose16(source[c]);
            for (int i = 0; i < LANES; i++)
                source[c][i] = _mm256_add_epi16(_mm256_mullo_epi16(source[c][i], share), bias);
        }
        // Sixteen steps of the front; the thirds of each step kept for the last row's values.
        __m256i pixels[LANES];
        alignas(32) int16_t sent[3][LANES][LANES];
        for (int i = 0; i < LANES; i++) {
            const __m256i red_level = quantise(source[0][i], &red);
            const __m256i green_level = quantise(source[1][i], &green);
            const __m256i blue_level = quantise(source[2][i], &blue);
            _mm256_store_si256((__m256i*)sent[0][i], red);
            _mm256_store_si256((__m256i*)sent[1][i], green);
            _mm256_store_si256((__m256i*)sent[2][i], blue);
            pixels[i] = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(red_level, place[0]),
                                                          _mm256_mullo_epi16(green_level, place[1])),
                                         _mm256_mullo_epi16(blue_level, place[2]));
        }
        // Row j's pixels k0 - j .. k0 - j + 15, those inside the row stored.
        transpose16(pixels);
        for (int j = 0; j < count; j++) {
            const ptrdiff_t x0 = (ptrdiff_t)k0 - j;
            uint8_t* o = out + (size_t)j * out_row;
            if (x0 >= 0 && (size_t)x0 + LANES <= width) {
                _mm256_storeu_si256((__m256i*)(o + 2 * x0), pixels[j]);
                continue;
            }
            alignas(32) uint16_t words[LANES];
            _mm256_store_si256((__m256i*)words, pixels[j]);
            for (int i = 0; i < LANES; i++) {
                const ptrdiff_t x = x0 + i;
                if (x >= 0 && (size_t)x < width) memcpy(o + 2 * x, &words[i], 2);
            }
        }
        // The last row's thirds + 1 go down (0, 249 and 498 are 0, 1 and 3 in 128s): at step k it
        // took pixel k - (count - 1). Each column's old value was read (above) before its block.
        static const uint8_t third_of[4] = {0, 1, 1, 2};
        for (int i = 0; i < LANES; i++) {
            const ptrdiff_t x = (ptrdiff_t)(k0 + i) - (count - 1);
            if (x < 0 || (size_t)x >= width) continue;
            uint8_t* d = down + 3 * x;
            d[0] = third_of[(uint16_t)sent[0][i][count - 1] >> 7];
            d[1] = third_of[(uint16_t)sent[1][i][count - 1] >> 7];
            d[2] = third_of[(uint16_t)sent[2][i][count - 1] >> 7];
        }
    }
    _mm256_zeroupper();
}

#else

bool dither_wave_runs() { return false; }

void dither_wave_32(const uint8_t* const*, int, int, uint8_t*, size_t, size_t, uint8_t*, const uint32_t*, uint8_t*) {}

#endif
