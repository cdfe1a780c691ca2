// The per-pixel bilinear blends of the vector smooth renderers, with SSE2 intrinsics: included by the
// SSE2 file and by the AVX2 file (built for AVX2, where the same intrinsics give the same integers).
// Every function here is static inline, so no copy built for AVX2 can stand in for another elsewhere.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The taps of up to four pixels, as the position loops leave them: pair offsets (texels) of the top
// row and of the row below, column fraction fx and row fraction fy (0 .. 128, see smooth_vector.h).
struct smooth_taps {
    alignas(16) int32_t top[8], below[8], fx[8], fy[8];
};

// One 32-bit pixel: both tap pairs as 8-byte loads; the column blend in 16-bit lanes (t (128 - fx) +
// t' fx <= 255 x 128, exact), the row blend by multiply-add into 32-bit sums, the one rounding at the end.
static inline void smooth_blend_32(const uint8_t* texels, const smooth_taps& taps, int i, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_loadl_epi64((const __m128i*)(texels + (size_t)taps.top[i] * 4));
    const __m128i below = _mm_loadl_epi64((const __m128i*)(texels + (size_t)taps.below[i] * 4));
    const int fx = taps.fx[i], fy = taps.fy[i];
    const __m128i wx = _mm_setr_epi16((short)(128 - fx), (short)(128 - fx), (short)(128 - fx), (short)(128 - fx),
                                      (short)fx, (short)fx, (short)fx, (short)fx);
    __m128i h_top = _mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wx);
    __m128i h_below = _mm_mullo_epi16(_mm_unpacklo_epi8(below, zero), wx);
    h_top = _mm_add_epi16(h_top, _mm_srli_si128(h_top, 8));  // left tap's four channels plus the right's
    h_below = _mm_add_epi16(h_below, _mm_srli_si128(h_below, 8));
    const __m128i wy = _mm_set1_epi32((int)((uint32_t)(128 - fy) | (uint32_t)fy << 16));
    __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(h_top, h_below), wy);  // per channel, below 2^22
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 13)), 14);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
    const uint32_t value = (uint32_t)_mm_cvtsi128_si32(bytes);
    memcpy(out, &value, 4);
}

// One 24-bit pixel: the plain formula on the pair loads (a 24-bit pair is 6 bytes).
static inline void smooth_blend_24(const uint8_t* texels, const smooth_taps& taps, int i, uint8_t* out) {
    const uint8_t* top = texels + (size_t)taps.top[i] * 3;
    const uint8_t* below = texels + (size_t)taps.below[i] * 3;
    const uint32_t fx = (uint32_t)taps.fx[i], fy = (uint32_t)taps.fy[i];
    const uint32_t w00 = (128 - fx) * (128 - fy), w01 = fx * (128 - fy), w10 = (128 - fx) * fy, w11 = fx * fy;
    for (int c = 0; c < 3; c++) {
        const uint32_t sum = top[c] * w00 + top[3 + c] * w01 + below[c] * w10 + below[3 + c] * w11;
        out[c] = (uint8_t)((sum + (1u << 13)) >> 14);
    }
}

// Four 5-5-5 pixels at once, channels in 32-bit lanes: each lane's tap pair is one 32-bit load (left
// tap low, right tap high), so a channel masked out of it is the pair that multiply-add weighs.
static inline void smooth_blend_16x4(const uint8_t* texels, const smooth_taps& taps, int first, uint8_t* out) {
    uint32_t top[4], below[4];
    for (int i = 0; i < 4; i++) {
        memcpy(&top[i], texels + (size_t)taps.top[first + i] * 2, 4);
        memcpy(&below[i], texels + (size_t)taps.below[first + i] * 2, 4);
    }
    const __m128i t = _mm_setr_epi32((int)top[0], (int)top[1], (int)top[2], (int)top[3]);
    const __m128i b = _mm_setr_epi32((int)below[0], (int)below[1], (int)below[2], (int)below[3]);
    const __m128i fx = _mm_load_si128((const __m128i*)(taps.fx + first));
    const __m128i fy = _mm_load_si128((const __m128i*)(taps.fy + first));
    const __m128i one = _mm_set1_epi32(128);
    const __m128i fx0 = _mm_sub_epi32(one, fx), fy0 = _mm_sub_epi32(one, fy);
    // weights up to 2^14 each, built in the low 16 bits of each lane, then paired (left, right)
    const __m128i w_top = _mm_or_si128(_mm_mullo_epi16(fx0, fy0), _mm_slli_epi32(_mm_mullo_epi16(fx, fy0), 16));
    const __m128i w_below = _mm_or_si128(_mm_mullo_epi16(fx0, fy), _mm_slli_epi32(_mm_mullo_epi16(fx, fy), 16));
    const __m128i mask = _mm_set1_epi32(0x001F001F), half = _mm_set1_epi32(1 << 13);
    // one channel at bit shift of the four pairs, blended and rounded, in its place
    auto channel = [&](__m128i ct, __m128i cb, int shift) {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(ct, mask), w_top),
                                          _mm_madd_epi16(_mm_and_si128(cb, mask), w_below));
        return _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(sum, half), 14), shift);
    };
    const __m128i blue = channel(t, b, 0), green = channel(_mm_srli_epi32(t, 5), _mm_srli_epi32(b, 5), 5);
    const __m128i value = _mm_or_si128(_mm_or_si128(blue, green), channel(_mm_srli_epi32(t, 10), _mm_srli_epi32(b, 10), 10));
    alignas(16) uint32_t pixels[4];
    _mm_store_si128((__m128i*)pixels, value);
    for (int i = 0; i < 4; i++) {
        const uint16_t p = (uint16_t)pixels[i];
        memcpy(out + 2 * i, &p, 2);
    }
}
