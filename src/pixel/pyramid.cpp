// Level pyramids: each level the 2 x 2 average of the level before, channel by channel, in the device
// format. The rounding is to the nearest, halves up, once per channel; 5-bit channels are averaged as
// they are, with no new dither.
#include "pixel/pyramid.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

int pyramid_level_count(int width, int height) {
    if (width < 1 || height < 1) return 0;
    int count = 1;
    while (width > 1 || height > 1) {
        width = width / 2 + width % 2;  // halved, rounding up, without overflow at INT_MAX
        height = height / 2 + height % 2;
        count++;
    }
    return count;
}

size_t pyramid_bytes(int width, int height, int pixel_size) {
    const int count = pyramid_level_count(width, height);
    size_t total = 0;
    for (int k = 1; k < count; k++) {
        width = width / 2 + width % 2;
        height = height / 2 + height % 2;
        const size_t pixels = (size_t)width * (size_t)height;  // a level above 0 is at most a quarter of the face
        if (pixels > (SIZE_MAX - total) / (size_t)pixel_size) return 0;
        total += pixels * (size_t)pixel_size;
    }
    return total;
}

// A 5-5-5 pixel with its channels moved apart, blue at bit 0, red at 10, green at 21, so that sums of up
// to four pixels (7 bits a channel) stay in their own fields.
static inline uint32_t spread_555(uint16_t p) {
    return (uint32_t)(p & 0x7C1Fu) | ((uint32_t)(p & 0x03E0u) << 16);
}

// The average of count (1, 2 or 4) spread pixels summed in sum, rounded half up, packed back.
static inline uint16_t average_555(uint32_t sum, int shift) {
    const uint32_t half = shift == 0 ? 0 : (1u << (shift - 1)) * (1u | 1u << 10 | 1u << 21);
    const uint32_t mean = (sum + half) >> shift;
    return (uint16_t)((mean & 0x7C1Fu) | ((mean >> 16) & 0x03E0u));
}

// The pixels of one level row from one or two rows of the level below (b == a for an odd last row).
static void halve_row_555(const uint8_t* a, const uint8_t* b, int width, uint8_t* out, int out_width) {
    const int row_shift = a == b ? 0 : 1;
    for (int x = 0; x < out_width; x++) {
        const int x0 = 2 * x, x1 = x0 + 1 < width ? x0 + 1 : x0;
        uint16_t p[4];
        memcpy(&p[0], a + 2 * x0, 2);
        memcpy(&p[1], a + 2 * x1, 2);
        memcpy(&p[2], b + 2 * x0, 2);
        memcpy(&p[3], b + 2 * x1, 2);
        uint32_t sum = spread_555(p[0]);
        if (x1 != x0) sum += spread_555(p[1]);
        if (row_shift) sum += spread_555(p[2]);
        if (row_shift && x1 != x0) sum += spread_555(p[3]);
        const uint16_t mean = average_555(sum, row_shift + (x1 != x0));
        memcpy(out + 2 * x, &mean, 2);
    }
}

// The same with SSE2, four level pixels from eight of each row at a time: the spread pixels in 32-bit
// lanes, top plus below, then neighbouring lanes added; the rest as halve_row_555 does it.
static void halve_row_555_sse2(const uint8_t* a, const uint8_t* b, int width, uint8_t* out, int out_width) {
    if (a == b) {
        halve_row_555(a, b, width, out, out_width);
        return;
    }
    const __m128i zero = _mm_setzero_si128(), keep = _mm_set1_epi32(0x7C1F), green = _mm_set1_epi32(0x03E0);
    const __m128i half = _mm_set1_epi32(2 | 2 << 10 | 2 << 21);
    auto spread = [&](__m128i p) {
        return _mm_or_si128(_mm_and_si128(p, keep), _mm_slli_epi32(_mm_and_si128(p, green), 16));
    };
    const int blocks = width / 8;
    for (int i = 0; i < blocks; i++) {
        const __m128i top = _mm_loadu_si128((const __m128i*)(a + 16 * i));
        const __m128i below = _mm_loadu_si128((const __m128i*)(b + 16 * i));
        const __m128i low =
            _mm_add_epi32(spread(_mm_unpacklo_epi16(top, zero)), spread(_mm_unpacklo_epi16(below, zero)));
        const __m128i high =
            _mm_add_epi32(spread(_mm_unpackhi_epi16(top, zero)), spread(_mm_unpackhi_epi16(below, zero)));
        const __m128 l = _mm_castsi128_ps(low), h = _mm_castsi128_ps(high);
        const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0))),
                                          _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i mean = _mm_srli_epi32(_mm_add_epi32(sum, half), 2);
        const __m128i packed = _mm_or_si128(_mm_and_si128(mean, keep), _mm_and_si128(_mm_srli_epi32(mean, 16), green));
        _mm_storel_epi64((__m128i*)(out + 8 * i), _mm_packs_epi32(packed, zero));
    }
    const int done = 8 * blocks;
    halve_row_555(a + 2 * done, b + 2 * done, width - done, out + 2 * (done / 2), out_width - done / 2);
}

// The same for pixels of SIZE bytes, each byte a channel: full 2 x 2 blocks first, then the odd column.
template <int SIZE>
static void halve_row_bytes(const uint8_t* a, const uint8_t* b, int width, uint8_t* out, int out_width) {
    const int pairs = width / 2;
    if (a != b) {
        for (int x = 0; x < pairs; x++) {
            const uint8_t *pa = a + 2 * SIZE * x, *pb = b + 2 * SIZE * x;
            for (int c = 0; c < SIZE; c++) {
                out[SIZE * x + c] = (uint8_t)((pa[c] + pa[SIZE + c] + pb[c] + pb[SIZE + c] + 2) >> 2);
            }
        }
        if (pairs < out_width) {
            const uint8_t *pa = a + 2 * SIZE * pairs, *pb = b + 2 * SIZE * pairs;
            for (int c = 0; c < SIZE; c++) out[SIZE * pairs + c] = (uint8_t)((pa[c] + pb[c] + 1) >> 1);
        }
    } else {
        for (int x = 0; x < pairs; x++) {
            const uint8_t* pa = a + 2 * SIZE * x;
            for (int c = 0; c < SIZE; c++) out[SIZE * x + c] = (uint8_t)((pa[c] + pa[SIZE + c] + 1) >> 1);
        }
        if (pairs < out_width) memcpy(out + SIZE * pairs, a + 2 * SIZE * pairs, SIZE);
    }
}

// 4-byte pixels with SSE2 (every build has it): four level pixels from eight of each row at a time,
// channels widened to 16 bits, the same (sum + 2) >> 2; the rest as halve_row_bytes<4> does it.
static void halve_row_32(const uint8_t* a, const uint8_t* b, int width, uint8_t* out, int out_width) {
    if (a == b) {
        halve_row_bytes<4>(a, b, width, out, out_width);
        return;
    }
    const int blocks = width / 8;
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    // the sums of level pixels 2i and 2i + 1 of one 16-byte half: [p0 + p1, p2 + p3] per channel
    auto pairs = [&](__m128i top, __m128i below) {
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(below, zero));
        const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(below, zero));
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
        return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    };
    for (int i = 0; i < blocks; i++) {
        const __m128i* pa = (const __m128i*)(a + 32 * i);
        const __m128i* pb = (const __m128i*)(b + 32 * i);
        const __m128i first = pairs(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
        const __m128i second = pairs(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
        _mm_storeu_si128((__m128i*)(out + 16 * i), _mm_packus_epi16(first, second));
    }
    const int done = 8 * blocks;
    halve_row_bytes<4>(a + 4 * done, b + 4 * done, width - done, out + 4 * (done / 2), out_width - done / 2);
}

typedef void (*halve_routine)(const uint8_t* a, const uint8_t* b, int width, uint8_t* out, int out_width);

int build_pyramid(const image* face, int pixel_size, image_pyramid* pyramid) {
    static const halve_routine halves[3] = {halve_row_555_sse2, halve_row_bytes<3>, halve_row_32};
    *pyramid = image_pyramid{};
    if (!face->pixels || pixel_size < 2 || pixel_size > 4) return -1;
    const int count = pyramid_level_count(face->width, face->height);
    if (count < 1 || count > PYRAMID_MAX_LEVELS) return -1;
    uint8_t* buffer = nullptr;
    if (count > 1) {
        const size_t bytes = pyramid_bytes(face->width, face->height, pixel_size);
        buffer = bytes ? allocate_pixels(bytes) : nullptr;  // on huge pages where there are some
        if (!buffer) return -1;
    }
    const halve_routine halve = halves[pixel_size - 2];
    pyramid->levels[0] = *face;
    uint8_t* next = buffer;
    for (int k = 1; k < count; k++) {
        const image& below = pyramid->levels[k - 1];
        image& level = pyramid->levels[k];
        level.width = below.width / 2 + below.width % 2;
        level.height = below.height / 2 + below.height % 2;
        level.pixels = next;
        const size_t below_row = (size_t)below.width * pixel_size, row = (size_t)level.width * pixel_size;
        for (int y = 0; y < level.height; y++) {
            const uint8_t* a = below.pixels + (size_t)(2 * y) * below_row;
            const uint8_t* b = 2 * y + 1 < below.height ? a + below_row : a;
            halve(a, b, below.width, level.pixels + (size_t)y * row, level.width);
        }
        next += (size_t)level.height * row;
    }
    pyramid->count = count;
    pyramid->buffer = buffer;
    return 0;
}
