// What the AVX2 span renderers share, nearest and smooth, inside this folder only: included by files
// built for AVX2 alone, and everything here is static inline, so no copy built for AVX2 can stand in
// for one elsewhere.
#pragma once

#include <immintrin.h>

#include <cstdint>

// Eight texel indexes out of their register: on x86-64 in pairs through the integer registers
// (measured faster than one extraction per lane), on 32-bit x86 through memory.
#if defined(__x86_64__)
struct span_indexes {
    uint64_t pairs[4];
};

static inline span_indexes span_spill(__m256i both) {
    __m128i low = _mm256_castsi256_si128(both), high = _mm256_extracti128_si256(both, 1);
    return span_indexes{{(uint64_t)_mm_cvtsi128_si64(low), (uint64_t)_mm_extract_epi64(low, 1),
                         (uint64_t)_mm_cvtsi128_si64(high), (uint64_t)_mm_extract_epi64(high, 1)}};
}

static inline uint32_t span_index_at(const span_indexes& index, int i) {
    return (uint32_t)(index.pairs[i / 2] >> (32 * (i % 2)));
}
#else
struct span_indexes {
    alignas(32) uint32_t lanes[8];
};

static inline span_indexes span_spill(__m256i both) {
    span_indexes index;
    _mm256_store_si256((__m256i*)index.lanes, both);
    return index;
}

static inline uint32_t span_index_at(const span_indexes& index, int i) {
    return index.lanes[i];
}
#endif
