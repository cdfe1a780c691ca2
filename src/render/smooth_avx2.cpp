// The smooth span renderers with AVX2: eight pixels of a run per step, their positions in doubles
// (exact, see smooth_vector.h), then eight blends at once (24-bit pixels: those of smooth_blend.h). Built
// with AVX2 enabled for this file alone and called only where the processor has it; everything but the
// three routines has internal linkage.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/smooth_blend.h"
#include "render/smooth_vector.h"
#include "render/span_avx2.h"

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
// 16 bits of each lane and fx (128 - fy) in the high ones, below likewise with fy; each at most 2^14,
// so one 16-bit product of the column pair (128 - fx, fx) and the row weight in both halves gives both.
inline void weights(__m256i fx, __m256i fy, __m256i* top, __m256i* below) {
    const __m256i one = _mm256_set1_epi32(SMOOTH_ONE);
    const __m256i columns = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 16));
    const __m256i rows = _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16));
    *top = _mm256_mullo_epi16(columns, _mm256_sub_epi16(_mm256_set1_epi16(SMOOTH_ONE), rows));
    *below = _mm256_mullo_epi16(columns, rows);
}

// Eight 32-bit pixels from the texel offsets of their top tap pairs; each lower pair lies one row of
// row_bytes further. A pixel's two pairs (8 bytes each) fill one half of a register, by one load and
// one load into the high half, pixels k and k + 4 in one register (measured faster than gathers). The
// bytes are put in the order top-left, top-right, lower-left, lower-right of each channel, so that one
// unsigned-by-signed multiply-add with the negated weights, fx - 128 and -fx (each -128 .. 0, a signed
// byte), gives both column blends -h (-255 x 128 .. 0, no saturation) side by side, and one 16-bit
// multiply-add the row blend of the two, -sum; the rounding takes it from 2^13.
inline void blend_32x8(const uint8_t* texels, size_t row_bytes, __m256i top, __m256i fx, __m256i fy, uint8_t* out) {
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                           13, 2, 6, 10, 14, 3, 7, 11, 15);
    // the low 16 bits of lane k, spread over its half
    auto spread = [](int k) {
        const char low = (char)(4 * k), high = (char)(4 * k + 1);
        return _mm256_setr_epi8(low, high, low, high, low, high, low, high, low, high, low, high, low, high, low, high,
                                low, high, low, high, low, high, low, high, low, high, low, high, low, high, low, high);
    };
    const __m256i half = _mm256_set1_epi32(1 << 13);
    // column weights: the bytes fx - 128 (fx ^ 128 in a byte) and -fx in the low 16 bits of each lane;
    // row weights: the 16-bit halves 128 - fy and fy
    const __m256i wx = _mm256_sub_epi32(_mm256_xor_si256(fx, _mm256_set1_epi32(0x80)), _mm256_slli_epi32(fx, 8));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(SMOOTH_ONE), fy), _mm256_slli_epi32(fy, 16));
    const span_indexes index = span_spill(top);
    auto taps = [&](int k) {  // pixel k's top and lower pairs
        const uint8_t* pair = texels + (size_t)span_index_at(index, k) * 4;
        const __m128i upper = _mm_loadl_epi64((const __m128i*)pair);
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(upper), (const double*)(pair + row_bytes)));
    };
    // pixels k and k + 4, rounded, one channel a 32-bit lane
    auto two = [&](int k, __m256i wyk) {
        __m256i t = _mm256_inserti128_si256(_mm256_castsi128_si256(taps(k)), taps(k + 4), 1);
        t = _mm256_shuffle_epi8(t, order);
        const __m256i negated = _mm256_madd_epi16(_mm256_maddubs_epi16(t, _mm256_shuffle_epi8(wx, spread(k))), wyk);
        return _mm256_srli_epi32(_mm256_sub_epi32(half, negated), 14);
    };
    const __m256i p04 = two(0, _mm256_shuffle_epi32(wy, 0x00)), p15 = two(1, _mm256_shuffle_epi32(wy, 0x55));
    const __m256i p26 = two(2, _mm256_shuffle_epi32(wy, 0xAA)), p37 = two(3, _mm256_shuffle_epi32(wy, 0xFF));
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(p04, p15), _mm256_packs_epi32(p26, p37));
    _mm256_storeu_si256((__m256i*)out, bytes);
}

// Eight 5-5-5 pixels, a tap pair in each 32-bit lane as in smooth_blend_16x4, from the texel offsets of
// their top tap pairs (4 bytes each, loaded one by one and interleaved: here faster than gathers, and the
// order of the loads as written measured best); each lower pair lies row_bytes on.
inline void blend_16x8(const uint8_t* texels, size_t row_bytes, __m256i top, __m256i w_top, __m256i w_below,
                       uint8_t* out) {
    const span_indexes index = span_spill(top);
    auto pairs = [&](const uint8_t* row) {
        auto pair = [&](int i) {
            uint32_t p;
            memcpy(&p, row + (size_t)span_index_at(index, i) * 2, 4);
            return _mm_cvtsi32_si128((int)p);
        };
        const __m128i low =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(0), pair(1)), _mm_unpacklo_epi32(pair(2), pair(3)));
        const __m128i high =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(4), pair(5)), _mm_unpacklo_epi32(pair(6), pair(7)));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    };
    const __m256i t = pairs(texels), b = pairs(texels + row_bytes);
    // One channel where it lies, c 2^shift in each 16-bit half (at most 31 x 2^10, a signed 16-bit
    // value): its sum, 2^shift times the plain one (below 2^29), rounded with 2^(13 + shift) and shifted
    // down by 14 keeps the plain result's bits at the channel's place; the mask drops those below.
    auto channel = [&](int shift) {
        const __m256i mask = _mm256_set1_epi32((int)(0x001F001Fu << shift));
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(t, mask), w_top),
                                             _mm256_madd_epi16(_mm256_and_si256(b, mask), w_below));
        const __m256i value = _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << (13 + shift))), 14);
        return shift == 0 ? value : _mm256_and_si256(value, _mm256_set1_epi32(0x1F << shift));
    };
    const __m256i value = _mm256_or_si256(channel(0), _mm256_or_si256(channel(5), channel(10)));
    // 16-bit pixels 0-3 | 4-7 in the low quarter of each half, moved together
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(value, value), 0x08);
    _mm_storeu_si128((__m128i*)out, _mm256_castsi256_si128(packed));
}

// Pixels of the run: A and D as in the SSE2 file, lanes 0-3 in "a", 4-7 in "b", and their steps over
// eight pixels.
struct lanes {
    __m256d Da, Db, Aua, Aub, Ava, Avb;
    __m256d dD8, dAu8, dAv8;
};

inline void step(lanes& l) {
    l.Da = _mm256_add_pd(l.Da, l.dD8), l.Db = _mm256_add_pd(l.Db, l.dD8);
    l.Aua = _mm256_add_pd(l.Aua, l.dAu8), l.Aub = _mm256_add_pd(l.Aub, l.dAu8);
    l.Ava = _mm256_add_pd(l.Ava, l.dAv8), l.Avb = _mm256_add_pd(l.Avb, l.dAv8);
}

// The taps of eight pixels: the offset of each top pair (texels; the pair below is one row on) and the
// column and row fractions.
struct block {
    __m256i top, fx, fy;
};

// The taps of the eight pixels at l on a level of width x height; with clamp (the last block, whose
// lanes past the run follow rays that may leave the face, even divide by zero) the positions are held
// on the face first. The lanes within the run are exact either way.
template <bool NUDGED>
inline block locate(const lanes& l, __m256d one, int width, int height, bool clamp) {
    const __m256d Ra = _mm256_div_pd(one, l.Da), Rb = _mm256_div_pd(one, l.Db);
    __m256i Su = both(position<NUDGED>(l.Aua, l.Da, Ra), position<NUDGED>(l.Aub, l.Db, Rb));
    __m256i Sv = both(position<NUDGED>(l.Ava, l.Da, Ra), position<NUDGED>(l.Avb, l.Db, Rb));
    if (clamp) {
        const __m256i zero = _mm256_setzero_si256();
        Su = _mm256_min_epi32(_mm256_max_epi32(Su, zero), _mm256_set1_epi32((width - 1) * SMOOTH_ONE));
        Sv = _mm256_min_epi32(_mm256_max_epi32(Sv, zero), _mm256_set1_epi32((height - 1) * SMOOTH_ONE));
    }
    block b;
    __m256i column, row;
    pairs(Su, width, &column, &b.fx);
    pairs(Sv, height, &row, &b.fy);
    // row * width + column below 2^28; row and width fit in 15 bits, so one multiply-add of their
    // 16-bit halves gives the 32-bit product
    b.top = _mm256_add_epi32(_mm256_madd_epi16(row, _mm256_set1_epi32(width)), column);
    return b;
}

// Every pixel of the run, eight at a time, each block's taps located while the block before is
// blended, so that its loads need not wait for its divides. Only the run's own pixels of the last
// block are copied out.
template <int PIXEL_SIZE, bool NUDGED>
void vector_pixels(const span_run& run, uint8_t* out) {
    const double wm1 = (run.width - 1) * (double)SMOOTH_ONE, hm1 = (run.height - 1) * (double)SMOOTH_ONE;
    const __m256d k_a = _mm256_setr_pd(0, 1, 2, 3), k_b = _mm256_setr_pd(4, 5, 6, 7);
    const __m256d D = _mm256_set1_pd(2.0 * run.V), dD = _mm256_set1_pd(2.0 * run.dV);
    const __m256d Au = _mm256_set1_pd(((double)run.V + run.u) * wm1);
    const __m256d dAu = _mm256_set1_pd(((double)run.dV + run.du) * wm1);
    const __m256d Av = _mm256_set1_pd(((double)run.V + run.v) * hm1);
    const __m256d dAv = _mm256_set1_pd(((double)run.dV + run.dv) * hm1);
    const __m256d eight = _mm256_set1_pd(8), one = _mm256_set1_pd(NUDGED ? SMOOTH_NUDGE : 1.0);
    lanes l = {_mm256_add_pd(D, _mm256_mul_pd(k_a, dD)),   _mm256_add_pd(D, _mm256_mul_pd(k_b, dD)),
               _mm256_add_pd(Au, _mm256_mul_pd(k_a, dAu)), _mm256_add_pd(Au, _mm256_mul_pd(k_b, dAu)),
               _mm256_add_pd(Av, _mm256_mul_pd(k_a, dAv)), _mm256_add_pd(Av, _mm256_mul_pd(k_b, dAv)),
               _mm256_mul_pd(dD, eight),                   _mm256_mul_pd(dAu, eight),
               _mm256_mul_pd(dAv, eight)};
    const int width = run.width, height = run.height;
    const size_t row_bytes = (size_t)width * PIXEL_SIZE;
    alignas(32) uint8_t spare[8 * PIXEL_SIZE];
    block next = locate<NUDGED>(l, one, width, height, run.n < 8);
    for (int k = 0; k < run.n; k += 8) {
        const block b = next;
        if (k + 8 < run.n) {
            step(l);
            next = locate<NUDGED>(l, one, width, height, k + 16 > run.n);
        }
        const bool tail = k + 8 > run.n;
        uint8_t* o = tail ? spare : out + (size_t)k * PIXEL_SIZE;
        if constexpr (PIXEL_SIZE == 3) {
            smooth_taps taps;
            _mm256_store_si256((__m256i*)taps.top, b.top);
            _mm256_store_si256((__m256i*)taps.below, _mm256_add_epi32(b.top, _mm256_set1_epi32(width)));
            _mm256_store_si256((__m256i*)taps.fx, b.fx);
            _mm256_store_si256((__m256i*)taps.fy, b.fy);
            for (int i = 0; i < 8; i++) smooth_blend_24(run.texels, taps, i, o + 3 * i);
        } else if constexpr (PIXEL_SIZE == 4) {
            blend_32x8(run.texels, row_bytes, b.top, b.fx, b.fy, o);
        } else {
            __m256i w_top, w_below;
            weights(b.fx, b.fy, &w_top, &w_below);
            blend_16x8(run.texels, row_bytes, b.top, w_top, w_below, o);
        }
        if (tail) memcpy(out + (size_t)k * PIXEL_SIZE, spare, (size_t)(run.n - k) * PIXEL_SIZE);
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
