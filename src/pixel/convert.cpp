// The per-depth channel layouts and the conversion of an RGB image into device pixels.
//
// A channel of 256 levels is an exact copy of its source byte, so when all three have 256 levels the
// conversion is a plain repacking. Any other level count is quantised with error diffusion over one
// error line per channel: one third of a pixel's error to the right, one third down, one ninth down-left
// and one ninth down-right, each share truncated toward zero.
#include "pixel/convert.h"

#include "pixel/dither_wave.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>


const channel_layout channel_layouts[4] = {
    {15, 2, 10, 5, 0, 32},
    {16, 2, 10, 5, 0, 32},
    {24, 3, 16, 8, 0, 256},
    {32, 4, 16, 8, 0, 256},
};

const channel_layout* find_channel_layout(int device_bits) {
    for (const channel_layout& layout : channel_layouts) {
        if (layout.device_bits == device_bits) return &layout;
    }
    return nullptr;
}

// The running state of one channel while a row is converted.
struct channel_state {
    int32_t* line;        // w + 2 entries: left guard, columns 0 .. w - 1, right guard
    int32_t carry;        // error carried into the next pixel of this row
    int32_t ahead;        // the row above's collection for the column after the next pixel
    int32_t top;          // levels - 1
    uint32_t multiplier;  // where the level goes in the device pixel
};

// Writes the low SIZE bytes of value, least significant first: on a little-endian machine those are
// the value's first bytes in memory, stored at once (a 2-byte pixel in one store, not two).
template <int SIZE>
static inline void store_pixel(uint8_t* out, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(out, &value, SIZE);
    } else {
        for (int i = 0; i < SIZE; i++) out[i] = (uint8_t)(value >> (8 * i));
    }
}

// What one channel value v becomes: its level and the two truncated shares of its error.
struct quantised {
    int32_t level;
    int32_t third;
    int32_t ninth;
};

// level = t((M v + 127) / 255), error = v - t(level 255 / M), M = top; divisions truncate toward zero.
// The products are 64-bit so that a large level count cannot overflow M x v.
static constexpr quantised quantise_value(int32_t v, int32_t top) {
    int64_t level = ((int64_t)top * v + 127) / 255;
    int32_t error = v - (int32_t)(level * 255 / top);
    return quantised{(int32_t)level, error / 3, error / 9};
}

// At 32 levels every v lies within -2 .. 257 (errors -4 .. +5, carries -2 .. +2), so those values are
// looked up instead of divided; the table is the formula's own results.
static constexpr int32_t TABLE_LOW = -2;
static constexpr int32_t TABLE_SIZE = 260;
struct quantise_table {
    quantised entry[TABLE_SIZE];
};
static constexpr quantise_table make_table_32() {
    quantise_table table = {};
    for (int32_t i = 0; i < TABLE_SIZE; i++) table.entry[i] = quantise_value(TABLE_LOW + i, 31);
    return table;
}
static constexpr quantise_table table_32 = make_table_32();

// From the table at 32 levels, by the formula for other counts and for any v outside the table.
template <bool LEVELS_32>
static inline quantised quantise(int32_t v, int32_t top) {
    if constexpr (LEVELS_32) {
        uint32_t index = (uint32_t)v - (uint32_t)TABLE_LOW;
        if (index < (uint32_t)TABLE_SIZE) return table_32.entry[index];
    }
    return quantise_value(v, top);
}

// Quantises one channel of pixel x, hands its error to the line and the carry, and returns the level
// times the channel's multiplier. READ_AHEAD is false for a row's last pixel, whose read-ahead would
// lie behind the line and would go nowhere.
template <bool LEVELS_32, bool READ_AHEAD>
static inline uint32_t convert_channel(channel_state* c, uint8_t source, size_t x) {
    quantised q = quantise<LEVELS_32>((int32_t)source + c->carry, c->top);
    int32_t third = q.third;  // truncated shares of the error
    int32_t ninth = q.ninth;
    // Entry x + 1 is column x: x - 1 takes a ninth (down-left), x a third (down); x + 1 had its row-above
    // value taken out as read-ahead, so this ninth (down-right) is its first share for the next row.
    c->line[x] += ninth;
    c->line[x + 1] += third;
    c->line[x + 2] = ninth;
    // Next pixel: a third from the left plus what the row above collected for it.
    c->carry = third + c->ahead;
    if constexpr (READ_AHEAD) c->ahead = c->line[x + 3];
    return (uint32_t)q.level * c->multiplier;  // wraps as an unsigned packing
}

// One pixel: red, green and blue from source bytes 0, 1, 2, packed and stored.
template <bool LEVELS_32, int SIZE, bool READ_AHEAD>
static inline void convert_pixel(channel_state channels[3], const uint8_t* in, uint8_t* out, size_t x) {
    uint32_t value = convert_channel<LEVELS_32, READ_AHEAD>(&channels[0], in[0], x);
    value += convert_channel<LEVELS_32, READ_AHEAD>(&channels[1], in[1], x);
    value += convert_channel<LEVELS_32, READ_AHEAD>(&channels[2], in[2], x);
    store_pixel<SIZE>(out, value);
}

// Error-diffused conversion of one row of width pixels (at least 1), the next row of the picture after
// the one whose errors the lines hold.
template <bool LEVELS_32, int SIZE>
static inline void convert_dithered_row(channel_state channels[3], const uint8_t* in, uint8_t* out,
                                        size_t width) {
    // Row start: column 0's carry is what the row above collected for it, the read-ahead is column
    // 1's; the left guard and column 0 start collecting afresh for the next row.
    for (int c = 0; c < 3; c++) {
        int32_t* line = channels[c].line;
        channels[c].carry = line[1];
        channels[c].ahead = line[2];
        line[0] = 0;
        line[1] = 0;
    }
    // All pixels but the last read ahead; the last one's rightward share is dropped with its carry.
    for (size_t x = 0; x + 1 < width; x++) {
        convert_pixel<LEVELS_32, SIZE, true>(channels, in, out, x);
        in += 3;
        out += SIZE;
    }
    convert_pixel<LEVELS_32, SIZE, false>(channels, in, out, width - 1);
}

// Error-diffused conversion of width x height pixels (both at least 1) with the lines in place.
template <bool LEVELS_32, int SIZE>
static void convert_dithered(const uint8_t* in, uint8_t* out, size_t width, size_t height,
                             const channel_state start[3]) {
    // A local copy that nothing else points to, so the running values can live in registers.
    channel_state channels[3] = {start[0], start[1], start[2]};
    for (size_t y = 0; y < height; y++) {
        convert_dithered_row<LEVELS_32, SIZE>(channels, in, out, width);
        in += width * 3;
        out += width * SIZE;
    }
}

// Exact repacking: every level is its source byte.
template <int SIZE>
static void convert_exact(const uint8_t* in, uint8_t* out, size_t count, uint32_t red_multiplier,
                          uint32_t green_multiplier, uint32_t blue_multiplier) {
    for (size_t i = 0; i < count; i++) {
        uint32_t value = in[0] * red_multiplier + in[1] * green_multiplier + in[2] * blue_multiplier;
        store_pixel<SIZE>(out, value);
        in += 3;
        out += SIZE;
    }
}

typedef void (*dithered_routine)(const uint8_t*, uint8_t*, size_t, size_t, const channel_state*);
typedef void (*exact_routine)(const uint8_t*, uint8_t*, size_t, uint32_t, uint32_t, uint32_t);

// Routines by pixel size 1 to 4.
static const dithered_routine dithered_32_levels[4] = {
    convert_dithered<true, 1>,
    convert_dithered<true, 2>,
    convert_dithered<true, 3>,
    convert_dithered<true, 4>,
};
static const dithered_routine dithered_any_levels[4] = {
    convert_dithered<false, 1>,
    convert_dithered<false, 2>,
    convert_dithered<false, 3>,
    convert_dithered<false, 4>,
};
static const exact_routine exact_repacking[4] = {convert_exact<1>, convert_exact<2>, convert_exact<3>,
                                                 convert_exact<4>};

// The error lines of a dithered conversion: one zero-filled block of 3 x (width + 2) entries (red line,
// green line, blue line), with the three channels set up on it. The block, to be freed, or null when
// it cannot be had.
static int32_t* make_error_lines(size_t width, channel_state channels[3], uint32_t red_multiplier, int red_levels,
                                 uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                                 int blue_levels) {
    if (width > (SIZE_MAX / sizeof(int32_t) - 6) / 3) return nullptr;
    const size_t line_size = width + 2;
    int32_t* lines = (int32_t*)calloc(3 * line_size, sizeof(int32_t));
    if (!lines) return nullptr;
    channels[0] = {lines, 0, 0, red_levels - 1, red_multiplier};
    channels[1] = {lines + line_size, 0, 0, green_levels - 1, green_multiplier};
    channels[2] = {lines + 2 * line_size, 0, 0, blue_levels - 1, blue_multiplier};
    return lines;
}

int convert_to_device(const image* source, int pixel_size, uint8_t* destination, uint32_t red_multiplier,
                      int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                      int blue_levels) {
    if (pixel_size < 1 || pixel_size > 4 || red_levels < 2 || green_levels < 2 || blue_levels < 2) return -1;
    if (source->width <= 0 || source->height <= 0) return 0;
    size_t width = (size_t)source->width;
    size_t height = (size_t)source->height;

    if (red_levels == 256 && green_levels == 256 && blue_levels == 256) {
        exact_repacking[pixel_size - 1](source->pixels, destination, width * height, red_multiplier,
                                        green_multiplier, blue_multiplier);
        return 0;
    }

    channel_state channels[3];
    int32_t* lines = make_error_lines(width, channels, red_multiplier, red_levels, green_multiplier, green_levels,
                                      blue_multiplier, blue_levels);
    if (!lines) return -1;
    bool all_32 = red_levels == 32 && green_levels == 32 && blue_levels == 32;
    const dithered_routine* routines = all_32 ? dithered_32_levels : dithered_any_levels;
    routines[pixel_size - 1](source->pixels, destination, width, height, channels);
    free(lines);
    return 0;
}

// ---- The oriented conversion: the same device pixels as convert_to_device on the turned or flipped
// picture, read straight from the picture as it was read, in one pass and with no picture-sized copy.
// Rows of the oriented picture that run along the source's rows (forward or mirrored) are read as
// they stand; otherwise (a quarter turn) the picture is taken in tiles of a few columns, each
// read column by column, which in the source are runs of adjacent pixels, and written row by row:
// a cache-blocked quarter turn on the way into the conversion.

// A tile is BAND_ROWS rows by TILE_COLUMNS columns. Turned, that is TILE_COLUMNS source rows read a
// run of BAND_ROWS pixels each: the runs are long so that each source row's page is looked up once
// per BAND_ROWS pixels (on small pages every source row lies on pages of its own), and the source
// lines of the next tile are fetched ahead, since its rows are too far apart for the hardware to guess.
static const int BAND_ROWS = 256;
static const int TILE_COLUMNS = 16;

// The source index of oriented pixel (x, y).
static inline ptrdiff_t walk_index(const oriented_source* s, ptrdiff_t x, ptrdiff_t y) {
    return s->origin + x * s->column_step + y * s->row_step;
}

// Asks for the cache lines of the source pixels of oriented column x, rows y0 .. y0 + rows - 1, when
// they lie close together (a quarter turn); a prefetch never faults, so no bound is needed.
static inline void fetch_column_ahead(const oriented_source* s, ptrdiff_t x, int y0, int rows) {
    if (s->row_step != 1 && s->row_step != -1) return;
    const uintptr_t a = (uintptr_t)s->rgb + (uintptr_t)(walk_index(s, x, y0) * 3);
    const uintptr_t b = (uintptr_t)s->rgb + (uintptr_t)(walk_index(s, x, y0 + rows - 1) * 3);
    const uintptr_t low = a < b ? a : b, high = (a < b ? b : a) + 2;
    for (uintptr_t line = low & ~(uintptr_t)63; line <= high; line += 64) __builtin_prefetch((const void*)line);
}

// Oriented rows y0 .. y0 + rows - 1 (rows <= BAND_ROWS), tile by tile: read(source pixel) gives a
// tile entry, put(j, x0, cols, entries) takes cols entries of row y0 + j starting at column x0.
template <typename ENTRY, typename READ, typename PUT>
static inline void for_each_tile(const oriented_source* s, int y0, int rows, READ read, PUT put) {
    ENTRY tile[BAND_ROWS][TILE_COLUMNS];
    for (int x0 = 0; x0 < s->width; x0 += TILE_COLUMNS) {
        const int cols = s->width - x0 < TILE_COLUMNS ? s->width - x0 : TILE_COLUMNS;
        for (int i = x0 + TILE_COLUMNS; i < s->width && i < x0 + 2 * TILE_COLUMNS; i++)
            fetch_column_ahead(s, i, y0, rows);
        for (int i = 0; i < cols; i++) {
            const ptrdiff_t first = walk_index(s, x0 + i, y0);
            for (int j = 0; j < rows; j++) tile[j][i] = read(s->rgb + (first + j * s->row_step) * 3);
        }
        for (int j = 0; j < rows; j++) put(j, x0, cols, tile[j]);
    }
}

// The exact repacking of one RGB pixel. In the layout of the 24- and 32-bit displays (red << 16,
// green << 8, blue) one 4-byte load serves: on a little-endian machine the bytes red, green, blue,
// next are the word next << 24 | blue << 16 | green << 8 | red, whose byte reversal shifted right by
// 8 is red << 16 | green << 8 | blue. The fourth byte must exist, so the source's very last pixel
// takes the three single loads.
struct repacker {
    uint32_t red_multiplier, green_multiplier, blue_multiplier;
    bool swap_layout;           // multipliers 1 << 16, 1 << 8, 1 on a little-endian machine
    const uint8_t* last_pixel;  // the source's last pixel, which has no byte after it
};
static repacker make_repacker(const oriented_source* s, uint32_t red_multiplier, uint32_t green_multiplier,
                              uint32_t blue_multiplier) {
    const bool swap_layout = std::endian::native == std::endian::little && red_multiplier == 1u << 16 &&
                             green_multiplier == 1u << 8 && blue_multiplier == 1;
    // The walk's largest index is its last pixel; every index a walk makes lies in the buffer.
    ptrdiff_t largest = 0;
    const ptrdiff_t corners[4] = {walk_index(s, 0, 0), walk_index(s, s->width - 1, 0),
                                  walk_index(s, 0, s->height - 1), walk_index(s, s->width - 1, s->height - 1)};
    for (ptrdiff_t corner : corners) largest = corner > largest ? corner : largest;
    return repacker{red_multiplier, green_multiplier, blue_multiplier, swap_layout, s->rgb + largest * 3};
}
static inline uint32_t repack(const repacker& r, const uint8_t* in) {
    if (r.swap_layout && in != r.last_pixel) {
        uint32_t word;
        memcpy(&word, in, 4);
        return __builtin_bswap32(word) >> 8;
    }
    return in[0] * r.red_multiplier + in[1] * r.green_multiplier + in[2] * r.blue_multiplier;
}

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define CONVERT_AVX2 1
#include <immintrin.h>

// The processor's flag, which the compiler's runtime sets only where the system also saves the
// 256-bit registers.
static bool avx2_runs() {
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return runs;
}

// repack's byte reversal in the layout of the 24- and 32-bit displays, eight pixels a step, as 4-byte
// words: each 128-bit half takes four source pixels (12 of 16 bytes read) and puts them as blue,
// green, red, 0. Mirrored, the four come from the highest address down. A step is taken only when all
// 16 bytes of each read lie before end, the source's last byte + 1 (eight_fit).
template <int STEP>
static inline bool eight_fit(const uint8_t* p, const uint8_t* end) {
    // Forward, pixels i .. i + 7 read from p to p + 28; mirrored, i + 3 .. i from p - 9 to p + 7 and
    // i + 7 .. i + 4 below that.
    return STEP == 3 ? end - p >= 28 : end - p >= 7;
}
// Pixels i .. i + 7 from pixel i at p, repacked: a mirrored run never points before its picture.
template <int STEP>
__attribute__((target("avx2"))) static inline __m256i eight_pixels(const uint8_t* p) {
    const char z = (char)0x80;  // a zero byte
    if constexpr (STEP == 3) {
        const __m256i forward = _mm256_setr_epi8(2, 1, 0, z, 5, 4, 3, z, 8, 7, 6, z, 11, 10, 9, z,  //
                                                 2, 1, 0, z, 5, 4, 3, z, 8, 7, 6, z, 11, 10, 9, z);
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)p)),
                                                  _mm_loadu_si128((const __m128i*)(p + 12)), 1);
        return _mm256_shuffle_epi8(v, forward);
    } else {
        const __m256i backward = _mm256_setr_epi8(11, 10, 9, z, 8, 7, 6, z, 5, 4, 3, z, 2, 1, 0, z,  //
                                                  11, 10, 9, z, 8, 7, 6, z, 5, 4, 3, z, 2, 1, 0, z);
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(p - 9))),
                                                  _mm_loadu_si128((const __m128i*)(p - 21)), 1);
        return _mm256_shuffle_epi8(v, backward);
    }
}

// The pixels done, a multiple of 8.
template <int STEP>
__attribute__((target("avx2"))) static size_t repack_run_avx2(const uint8_t* in, uint8_t* out, size_t count,
                                                              const uint8_t* end) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t* p = in + (ptrdiff_t)i * STEP;
        if (!eight_fit<STEP>(p, end)) break;
        _mm256_storeu_si256((__m256i*)(out + i * 4), eight_pixels<STEP>(p));
    }
    _mm256_zeroupper();
    return i;
}
#endif

// Exact repacking of count pixels read STEP bytes apart (3 forward, -3 mirrored).
template <int SIZE, int STEP>
static void repack_run(const repacker& r, const uint8_t* in, uint8_t* out, size_t count) {
    size_t i = 0;
#if defined(CONVERT_AVX2)
    if (SIZE == 4 && r.swap_layout && avx2_runs()) {
        i = repack_run_avx2<STEP>(in, out, count, r.last_pixel + 3);
        out += i * SIZE;
    }
#endif
    // Pixel i at in + i x STEP: a mirrored run never points before its picture.
    for (; i < count; i++, out += SIZE) store_pixel<SIZE>(out, repack(r, in + (ptrdiff_t)i * STEP));
}

template <int SIZE>
static void convert_exact_oriented(const oriented_source* s, uint8_t* out, uint32_t red_multiplier,
                                   uint32_t green_multiplier, uint32_t blue_multiplier) {
    const size_t width = (size_t)s->width, out_row = width * SIZE;
    const repacker r = make_repacker(s, red_multiplier, green_multiplier, blue_multiplier);
    if (s->column_step == 1 || s->column_step == -1) {
        for (int y = 0; y < s->height; y++) {
            const uint8_t* in = s->rgb + walk_index(s, 0, y) * 3;
            uint8_t* row_out = out + (size_t)y * out_row;
            if (s->column_step == 1) {
                repack_run<SIZE, 3>(r, in, row_out, width);
            } else {
                repack_run<SIZE, -3>(r, in, row_out, width);
            }
        }
        return;
    }
    auto read = [&r](const uint8_t* in) -> uint32_t { return repack(r, in); };
    for (int y0 = 0; y0 < s->height; y0 += BAND_ROWS) {
        const int rows = s->height - y0 < BAND_ROWS ? s->height - y0 : BAND_ROWS;
        auto put = [&](int j, int x0, int cols, const uint32_t* values) {
            uint8_t* o = out + (size_t)(y0 + j) * out_row + (size_t)x0 * SIZE;
            for (int i = 0; i < cols; i++, o += SIZE) store_pixel<SIZE>(o, values[i]);
        };
        for_each_tile<uint32_t>(s, y0, rows, read, put);
    }
}

// ---- A band of rows repacked into columns: pixel (x, y) of the band goes to out + y x SIZE +
// x x row_bytes, so that row y of the band is column y of a device picture whose rows lie row_bytes
// apart. An upright cut of a face that its slot turns a quarter is written so, band by band, with no
// turned walk over the cut.

// The definition, over band columns x0 .. x1 - 1 and rows y0 .. y1 - 1: one device row (a column of
// the band) at a time, down the band. The walk and the repacker are copied, so that the byte stores
// cannot be taken to change them and the steps stay in registers.
template <int SIZE>
static void repack_columns_plain(const oriented_source* s, const repacker& r, uint8_t* out, ptrdiff_t row_bytes,
                                 int x0, int x1, int y0, int y1) {
    const oriented_source walk = *s;
    const repacker packer = r;
    const ptrdiff_t down = walk.row_step * 3;  // bytes from a band row to the next
    for (int x = x0; x < x1; x++) {
        const uint8_t* in = walk.rgb + walk_index(&walk, x, y0) * 3;
        uint8_t* o = out + x * row_bytes + (ptrdiff_t)y0 * SIZE;
        for (int y = y0; y < y1; y++, in += down, o += SIZE) store_pixel<SIZE>(o, repack(packer, in));
    }
}

#if defined(CONVERT_AVX2)
// Eight vectors of eight 32-bit pixels, rows a .. h, turned into their eight columns, column j in
// the vector that held row j: pairs of rows interleaved by pixel, then by pixel pair, then the 128-bit
// halves exchanged. Written out, not looped over arrays, so that all sixteen values stay in registers.
__attribute__((target("avx2"))) static inline void transpose_eight(__m256i& a, __m256i& b, __m256i& c, __m256i& d,
                                                                   __m256i& e, __m256i& f, __m256i& g, __m256i& h) {
    const __m256i ab0 = _mm256_unpacklo_epi32(a, b);  // a0 b0 a1 b1 | a4 b4 a5 b5
    const __m256i ab2 = _mm256_unpackhi_epi32(a, b);  // a2 b2 a3 b3 | a6 b6 a7 b7
    const __m256i cd0 = _mm256_unpacklo_epi32(c, d);
    const __m256i cd2 = _mm256_unpackhi_epi32(c, d);
    const __m256i ef0 = _mm256_unpacklo_epi32(e, f);
    const __m256i ef2 = _mm256_unpackhi_epi32(e, f);
    const __m256i gh0 = _mm256_unpacklo_epi32(g, h);
    const __m256i gh2 = _mm256_unpackhi_epi32(g, h);
    const __m256i ad0 = _mm256_unpacklo_epi64(ab0, cd0);  // a0 b0 c0 d0 | a4 b4 c4 d4
    const __m256i ad1 = _mm256_unpackhi_epi64(ab0, cd0);  // a1 .. d1 | a5 .. d5
    const __m256i ad2 = _mm256_unpacklo_epi64(ab2, cd2);  // a2 .. d2 | a6 .. d6
    const __m256i ad3 = _mm256_unpackhi_epi64(ab2, cd2);  // a3 .. d3 | a7 .. d7
    const __m256i eh0 = _mm256_unpacklo_epi64(ef0, gh0);  // e0 .. h0 | e4 .. h4
    const __m256i eh1 = _mm256_unpackhi_epi64(ef0, gh0);
    const __m256i eh2 = _mm256_unpacklo_epi64(ef2, gh2);
    const __m256i eh3 = _mm256_unpackhi_epi64(ef2, gh2);
    a = _mm256_permute2x128_si256(ad0, eh0, 0x20);  // column 0: a0 .. d0, then e0 .. h0
    b = _mm256_permute2x128_si256(ad1, eh1, 0x20);
    c = _mm256_permute2x128_si256(ad2, eh2, 0x20);
    d = _mm256_permute2x128_si256(ad3, eh3, 0x20);
    e = _mm256_permute2x128_si256(ad0, eh0, 0x31);  // column 4
    f = _mm256_permute2x128_si256(ad1, eh1, 0x31);
    g = _mm256_permute2x128_si256(ad2, eh2, 0x31);
    h = _mm256_permute2x128_si256(ad3, eh3, 0x31);
}

// Eight device pixels of SIZE bytes from the eight 32-bit ones of v, at out: at 3 bytes, each 128-bit
// half drops its four high bytes, and the two twelve-byte runs are stored as 16 and 8 bytes, so that
// nothing past the eighth pixel is written.
template <int SIZE>
__attribute__((target("avx2"))) static inline void store_eight(uint8_t* out, __m256i v) {
    if constexpr (SIZE == 4) {
        _mm256_storeu_si256((__m256i*)out, v);
    } else {
        const char z = (char)0x80;
        const __m256i low_three = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z,  //
                                                   0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, low_three), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128((__m128i*)out, _mm256_castsi256_si128(v));
        _mm_storel_epi64((__m128i*)(out + 16), _mm256_extracti128_si256(v, 1));
    }
}

// Pixels in the layout of the 24- and 32-bit displays, band rows read STEP bytes a pixel apart:
// blocks of eight rows by eight columns, each row's eight repacked as repack_run_avx2 does, the block
// turned and stored as eight runs of eight device pixels, the blocks of one column run down the band
// before the next, so that each device row's part is written in one go. A block whose reads would pass
// the source's last byte takes the plain routine. Rows and columns past the last whole block are left
// to the caller.
template <int SIZE, int STEP>
__attribute__((target("avx2"))) static void repack_columns_avx2(const oriented_source* s, const repacker& r,
                                                                uint8_t* out, ptrdiff_t row_bytes) {
    const uint8_t* end = r.last_pixel + 3;
    const ptrdiff_t down = s->row_step * 3;  // bytes from a band row to the next
    for (int x0 = 0; x0 + 8 <= s->width; x0 += 8) {
        for (int y0 = 0; y0 + 8 <= s->height; y0 += 8) {
            const uint8_t* p = s->rgb + walk_index(s, x0, y0) * 3;
            // Of the eight rows, the one at the highest address is the one whose reads end last.
            if (!eight_fit<STEP>(down > 0 ? p + 7 * down : p, end)) {
                repack_columns_plain<SIZE>(s, r, out, row_bytes, x0, x0 + 8, y0, y0 + 8);
                continue;
            }
            __m256i a = eight_pixels<STEP>(p), b = eight_pixels<STEP>(p + down);
            __m256i c = eight_pixels<STEP>(p + 2 * down), d = eight_pixels<STEP>(p + 3 * down);
            __m256i e = eight_pixels<STEP>(p + 4 * down), f = eight_pixels<STEP>(p + 5 * down);
            __m256i g = eight_pixels<STEP>(p + 6 * down), h = eight_pixels<STEP>(p + 7 * down);
            transpose_eight(a, b, c, d, e, f, g, h);
            uint8_t* o = out + x0 * row_bytes + (ptrdiff_t)y0 * SIZE;
            store_eight<SIZE>(o, a);
            store_eight<SIZE>(o + row_bytes, b);
            store_eight<SIZE>(o + 2 * row_bytes, c);
            store_eight<SIZE>(o + 3 * row_bytes, d);
            store_eight<SIZE>(o + 4 * row_bytes, e);
            store_eight<SIZE>(o + 5 * row_bytes, f);
            store_eight<SIZE>(o + 6 * row_bytes, g);
            store_eight<SIZE>(o + 7 * row_bytes, h);
        }
    }
    _mm256_zeroupper();
}
#endif

template <int SIZE>
static void convert_exact_columns(const oriented_source* s, uint8_t* out, ptrdiff_t row_bytes, const repacker& r,
                                  bool vector) {
    int x0 = 0, y0 = 0;  // the whole blocks done: columns 0 .. x0 - 1 of rows 0 .. y0 - 1
#if defined(CONVERT_AVX2)
    if constexpr (SIZE == 3 || SIZE == 4) {
        if (vector && r.swap_layout && (s->column_step == 1 || s->column_step == -1) && avx2_runs()) {
            if (s->column_step == 1) {
                repack_columns_avx2<SIZE, 3>(s, r, out, row_bytes);
            } else {
                repack_columns_avx2<SIZE, -3>(s, r, out, row_bytes);
            }
            x0 = s->width / 8 * 8;
            y0 = s->height / 8 * 8;
        }
    }
#endif
    (void)vector;
    // Right of the blocks, then below them.
    repack_columns_plain<SIZE>(s, r, out, row_bytes, x0, s->width, 0, y0);
    repack_columns_plain<SIZE>(s, r, out, row_bytes, 0, s->width, y0, s->height);
}

// At 32 levels the error diffusion shrinks to two shares. Start with v = source byte (0 .. 255), no
// error yet. For every v in -2 .. 257 the formula's error is below 6 in size (checked below over the
// whole range), so every ninth share is 0 and every third share is -1, 0 or +1: the carried error is
// the third from the left plus the third from above, within -2 .. +2, which keeps the next v within
// -2 .. 257 again. One byte per column and channel (the third that falls down) is then the whole
// error line, and the table's results are the formula's own.
static constexpr bool thirds_only_at_32_levels() {
    for (int32_t i = 0; i < TABLE_SIZE; i++) {
        quantised q = table_32.entry[i];
        if (q.ninth != 0 || q.third < -1 || q.third > 1 || q.level < 0 || q.level > 31) return false;
    }
    return TABLE_LOW == -2 && TABLE_LOW + TABLE_SIZE - 1 == 257;
}
static_assert(thirds_only_at_32_levels(), "at 32 levels the ninths vanish and the thirds stay within -1 .. 1");

// The step of each channel for each v: entry[c][v + 2] for channel c (0 red, 1 green, 2 blue). The
// low half holds the level times the channel's multiplier (the packing wraps at 32 bits, as the plain
// one does), the high half third + 1, which is 0, 1 or 2. With the thirds kept that way,
// v + 2 = source byte + (third from above + 1) + (third from the left + 1): two adds and one load a
// channel, each channel's table reached by a constant offset from one base, which leaves registers for
// the six carry chains of two rows.
struct dither_steps {
    uint64_t entry[3][TABLE_SIZE];
};
static void make_dither_steps(dither_steps* steps, const uint32_t multipliers[3]) {
    for (int32_t i = 0; i < TABLE_SIZE; i++) {
        quantised q = table_32.entry[i];
        for (int c = 0; c < 3; c++) {
            uint32_t packed = (uint32_t)q.level * multipliers[c];
            steps->entry[c][i] = (uint64_t)(q.third + 1) << 32 | packed;
        }
    }
}

// One channel of one pixel: the step at index i (v + 2); *third becomes the new third + 1.
static inline uint32_t dither_step(const uint64_t* steps, uint64_t i, uint64_t* third) {
    uint64_t step = steps[i];
    *third = step >> 32;
    return (uint32_t)step;
}

// Rows at 32 levels in all three channels, read STEP bytes a pixel apart (step bytes when STEP is 0):
// one row, or two (PAIR) taken side by side, the lower one at in0 + lower_in and out0 + lower_out, so
// that the lower row's pixel follows its upper neighbour in the same step and the two rows' carry
// chains overlap. down holds 3 x width values third + 1 that the row above sent down (1 above the
// first row) and takes those of the last row done. carry holds the thirds + 1 from the left that the
// rows start with (red, green, blue of the upper row, then of the lower one; 1 at a row's start) and
// takes those the rows' last pixels send on, for a part of a row that continues to their right.
template <int SIZE, int STEP, bool PAIR>
static void dither_rows_32(const uint8_t* in0, ptrdiff_t step, ptrdiff_t lower_in, uint8_t* out0,
                           ptrdiff_t lower_out, uint8_t* down, size_t width, const dither_steps* table,
                           uint8_t carry[6]) {
    const ptrdiff_t pixel_step = STEP != 0 ? STEP : step;
    const uint64_t* red = table->entry[0];
    const uint64_t* green = table->entry[1];
    const uint64_t* blue = table->entry[2];
    uint64_t red0 = carry[0], green0 = carry[1], blue0 = carry[2];  // from the left, upper row
    uint64_t red1 = carry[3], green1 = carry[4], blue1 = carry[5];  // and lower row
    for (size_t x = 0; x < width; x++, out0 += SIZE, down += 3) {
        // Pixel x at in0 + x step: a mirrored row never points before its picture.
        const uint8_t* p = in0 + (ptrdiff_t)x * pixel_step;
        // Upper row: source + from above + from the left; each chain is one add and one load.
        uint32_t value = dither_step(red, (uint64_t)p[0] + down[0] + red0, &red0);
        value += dither_step(green, (uint64_t)p[1] + down[1] + green0, &green0);
        value += dither_step(blue, (uint64_t)p[2] + down[2] + blue0, &blue0);
        store_pixel<SIZE>(out0, value);
        if constexpr (PAIR) {
            // Lower row: what falls from above is the upper pixel's third just made.
            const uint8_t* in1 = p + lower_in;
            value = dither_step(red, (uint64_t)in1[0] + red0 + red1, &red1);
            value += dither_step(green, (uint64_t)in1[1] + green0 + green1, &green1);
            value += dither_step(blue, (uint64_t)in1[2] + blue0 + blue1, &blue1);
            store_pixel<SIZE>(out0 + lower_out, value);
            down[0] = (uint8_t)red1;
            down[1] = (uint8_t)green1;
            down[2] = (uint8_t)blue1;
        } else {
            down[0] = (uint8_t)red0;
            down[1] = (uint8_t)green0;
            down[2] = (uint8_t)blue0;
        }
    }
    const uint8_t left[6] = {(uint8_t)red0, (uint8_t)green0, (uint8_t)blue0,
                             (uint8_t)red1, (uint8_t)green1, (uint8_t)blue1};
    memcpy(carry, left, PAIR ? 6 : 3);
}

// What the dithered oriented conversion works with: the plain lines for level counts other than 32,
// the thirds and the step tables at 32.
struct dither_work {
    bool all_32;
    channel_state channels[3];
    uint8_t* down;
    const dither_steps* steps;
    const uint32_t* multipliers;
    uint8_t* wave;  // the diagonal front's scratch, at 2 bytes a pixel where the processor runs it
};

// Rows first .. first + count - 1 of the oriented picture: row(k) gives row k's first source byte,
// whose pixels lie STEP bytes apart (3, or -3 mirrored at 32 levels only). In pairs at 32 levels.
template <int SIZE, int STEP, typename ROW>
static inline void dither_rows(dither_work* work, ROW row, int first, int count, uint8_t* out, size_t width) {
    const size_t out_row = width * SIZE;
    int k = 0;
    if constexpr (SIZE == 2 && STEP != 0) {
        if (work->all_32 && work->wave) {
            // Up to 16 rows at once on a diagonal front.
            for (; k < count; k += 16) {
                const int rows = count - k < 16 ? count - k : 16;
                const uint8_t* starts[16];
                for (int j = 0; j < rows; j++) starts[j] = row(first + k + j);
                dither_wave_32(starts, rows, STEP, out + (size_t)(first + k) * out_row, out_row, width, work->down,
                               work->multipliers, work->wave);
            }
            return;
        }
    }
    if (work->all_32) {
        for (; k + 1 < count; k += 2) {
            uint8_t* o = out + (size_t)(first + k) * out_row;
            const uint8_t* upper = row(first + k);
            uint8_t carry[6] = {1, 1, 1, 1, 1, 1};
            dither_rows_32<SIZE, STEP, true>(upper, STEP, row(first + k + 1) - upper, o, (ptrdiff_t)out_row,
                                             work->down, width, work->steps, carry);
        }
        if (k < count) {
            uint8_t carry[6] = {1, 1, 1, 1, 1, 1};
            dither_rows_32<SIZE, STEP, false>(row(first + k), STEP, 0, out + (size_t)(first + k) * out_row, 0,
                                              work->down, width, work->steps, carry);
        }
        return;
    }
    if constexpr (STEP == 3) {
        for (; k < count; k++)
            convert_dithered_row<false, SIZE>(work->channels, row(first + k), out + (size_t)(first + k) * out_row,
                                              width);
    }
}

// A turned walk at 32 levels, dithered straight from the picture in tiles of TILE_COLUMNS columns by
// BAND_ROWS rows, each tile's rows in pairs from the top: a row's part in a tile starts with the carries
// its part in the tile to the left sent on. A pixel needs only the thirds of its left and upper
// neighbours, which are done by then, so every pixel gets the integers of the row-by-row walk and
// each row its carries in the same order. A tile's columns are source rows read a run of BAND_ROWS
// pixels each, small enough to stay in the first-level cache while the tile's rows take them pixel by
// pixel; the next tile's source lines are fetched ahead.
template <int SIZE>
static void dither_turned_32(const oriented_source* s, uint8_t* out, dither_work* work) {
    const size_t out_row = (size_t)s->width * SIZE;
    const ptrdiff_t along = s->column_step * 3, across = s->row_step * 3;
    uint8_t carries[BAND_ROWS * 3];  // per row of the band: third + 1 from the left, red, green, blue
    for (int y0 = 0; y0 < s->height; y0 += BAND_ROWS) {
        const int rows = s->height - y0 < BAND_ROWS ? s->height - y0 : BAND_ROWS;
        memset(carries, 1, sizeof carries);
        for (int x0 = 0; x0 < s->width; x0 += TILE_COLUMNS) {
            const int cols = s->width - x0 < TILE_COLUMNS ? s->width - x0 : TILE_COLUMNS;
            for (int i = x0 + TILE_COLUMNS; i < s->width && i < x0 + 2 * TILE_COLUMNS; i++)
                fetch_column_ahead(s, i, y0, rows);
            uint8_t* const tile_out = out + (size_t)y0 * out_row + (size_t)x0 * SIZE;
            uint8_t* const down = work->down + (size_t)x0 * 3;
            int j = 0;
            for (; j + 1 < rows; j += 2) {
                const uint8_t* in = s->rgb + walk_index(s, x0, y0 + j) * 3;
                dither_rows_32<SIZE, 0, true>(in, along, across, tile_out + (size_t)j * out_row, (ptrdiff_t)out_row,
                                              down, (size_t)cols, work->steps, carries + 3 * j);
            }
            if (j < rows) {
                const uint8_t* in = s->rgb + walk_index(s, x0, y0 + j) * 3;
                dither_rows_32<SIZE, 0, false>(in, along, 0, tile_out + (size_t)j * out_row, 0, down, (size_t)cols,
                                               work->steps, carries + 3 * j);
            }
        }
    }
}

// Error-diffused conversion of the oriented picture, row by row from the top as the plain one goes.
template <int SIZE>
static int convert_dithered_oriented(const oriented_source* s, uint8_t* out, dither_work* work) {
    const size_t width = (size_t)s->width;
    auto source_row = [s](int y) { return s->rgb + walk_index(s, 0, y) * 3; };
    if (s->column_step == 1) {
        dither_rows<SIZE, 3>(work, source_row, 0, s->height, out, width);
        return 0;
    }
    if (s->column_step == -1 && work->all_32) {
        dither_rows<SIZE, -3>(work, source_row, 0, s->height, out, width);
        return 0;
    }
    if (work->all_32) {
        dither_turned_32<SIZE>(s, out, work);
        return 0;
    }
    // Other walks at other level counts: BAND_ROWS rows at a time gathered into a band, then converted
    // in order.
    if (width > SIZE_MAX / 3 / BAND_ROWS) return -1;
    uint8_t* band = allocate_pixels(width * 3 * BAND_ROWS);
    if (!band) return -1;
    struct rgb_pixel {
        uint8_t c[3];
    };
    static_assert(sizeof(rgb_pixel) == 3, "tile rows are packed RGB");
    auto read = [](const uint8_t* in) { return rgb_pixel{{in[0], in[1], in[2]}}; };
    auto put = [&](int j, int x0, int cols, const rgb_pixel* pixels) {
        memcpy(band + width * 3 * (size_t)j + (size_t)x0 * 3, pixels, (size_t)cols * 3);
    };
    for (int y0 = 0; y0 < s->height; y0 += BAND_ROWS) {
        const int rows = s->height - y0 < BAND_ROWS ? s->height - y0 : BAND_ROWS;
        for_each_tile<rgb_pixel>(s, y0, rows, read, put);
        auto band_row = [&](int y) -> const uint8_t* { return band + width * 3 * (size_t)(y - y0); };
        dither_rows<SIZE, 3>(work, band_row, y0, rows, out, width);
    }
    free(band);
    return 0;
}

typedef void (*exact_oriented_routine)(const oriented_source*, uint8_t*, uint32_t, uint32_t, uint32_t);
typedef int (*dithered_oriented_routine)(const oriented_source*, uint8_t*, dither_work*);
static const exact_oriented_routine exact_oriented[4] = {
    convert_exact_oriented<1>, convert_exact_oriented<2>, convert_exact_oriented<3>, convert_exact_oriented<4>};
typedef void (*exact_columns_routine)(const oriented_source*, uint8_t*, ptrdiff_t, const repacker&, bool);
static const exact_columns_routine exact_columns[4] = {convert_exact_columns<1>, convert_exact_columns<2>,
                                                       convert_exact_columns<3>, convert_exact_columns<4>};
static const dithered_oriented_routine dithered_oriented[4] = {
    convert_dithered_oriented<1>, convert_dithered_oriented<2>, convert_dithered_oriented<3>,
    convert_dithered_oriented<4>};

// A conversion's state between bands: the layout and, when dithered, its work with the step tables
// or the error lines.
struct conversion_state {
    int pixel_size;
    uint32_t multipliers[3];
    bool exact;
    dither_work work;
    dither_steps steps;
    void* storage;  // the work's down values or error lines
};

int begin_conversion(device_conversion* conversion, int width, int pixel_size, uint32_t red_multiplier,
                     int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                     int blue_levels) {
    conversion->state = nullptr;
    conversion->width = width;
    if (pixel_size < 1 || pixel_size > 4 || red_levels < 2 || green_levels < 2 || blue_levels < 2) return -1;
    if (width <= 0) return 0;  // nothing to convert
    conversion_state* c = (conversion_state*)malloc(sizeof(conversion_state));
    if (!c) return -1;
    *c = conversion_state{pixel_size, {red_multiplier, green_multiplier, blue_multiplier}, false, {}, {}, nullptr};
    c->exact = red_levels == 256 && green_levels == 256 && blue_levels == 256;
    if (!c->exact) {
        const size_t w = (size_t)width;
        c->work.all_32 = red_levels == 32 && green_levels == 32 && blue_levels == 32;
        if (c->work.all_32) {
            make_dither_steps(&c->steps, c->multipliers);
            c->work.steps = &c->steps;
            c->work.multipliers = c->multipliers;
            // Only a speed-up: without its scratch the rows go in pairs.
            const size_t wave_bytes = dither_wave_scratch_bytes(w);
            if (pixel_size == 2 && dither_wave_runs() && wave_bytes > 0) c->work.wave = (uint8_t*)malloc(wave_bytes);
            // Nothing falls on the first row: every third from above is 0, kept as 0 + 1.
            c->storage = c->work.down = (uint8_t*)malloc(w * 3);
            if (c->work.down) memset(c->work.down, 1, w * 3);
        } else {
            // The plain error lines, as convert_to_device keeps them.
            c->storage = make_error_lines(w, c->work.channels, red_multiplier, red_levels, green_multiplier,
                                          green_levels, blue_multiplier, blue_levels);
        }
        if (!c->storage) {
            free(c->work.wave);
            free(c);
            return -1;
        }
    }
    conversion->state = c;
    return 0;
}

int convert_next_rows(device_conversion* conversion, const oriented_source* rows, uint8_t* destination) {
    conversion_state* c = conversion->state;
    if (!c || rows->height <= 0) return 0;
    if (rows->width != conversion->width) return -1;
    if (c->exact) {
        exact_oriented[c->pixel_size - 1](rows, destination, c->multipliers[0], c->multipliers[1], c->multipliers[2]);
        return 0;
    }
    // Every band's rows start afresh from the left and take what the band above sent down, as the
    // rows of one whole picture do.
    return dithered_oriented[c->pixel_size - 1](rows, destination, &c->work);
}

// convert_rows_into_columns with the vector variant where asked for.
static int rows_into_columns(device_conversion* conversion, const oriented_source* rows, uint8_t* destination,
                             ptrdiff_t row_bytes, bool vector) {
    conversion_state* c = conversion->state;
    if (!c || rows->height <= 0) return 0;
    if (rows->width != conversion->width || !c->exact) return -1;
    const repacker r = make_repacker(rows, c->multipliers[0], c->multipliers[1], c->multipliers[2]);
    exact_columns[c->pixel_size - 1](rows, destination, row_bytes, r, vector);
    return 0;
}

int convert_rows_into_columns(device_conversion* conversion, const oriented_source* rows, uint8_t* destination,
                              ptrdiff_t row_bytes) {
    return rows_into_columns(conversion, rows, destination, row_bytes, true);
}

int convert_rows_into_columns_plain(device_conversion* conversion, const oriented_source* rows,
                                    uint8_t* destination, ptrdiff_t row_bytes) {
    return rows_into_columns(conversion, rows, destination, row_bytes, false);
}

void end_conversion(device_conversion* conversion) {
    if (conversion->state) {
        free(conversion->state->work.wave);
        free(conversion->state->storage);
        free(conversion->state);
    }
    conversion->state = nullptr;
}

int convert_oriented(const oriented_source* source, int pixel_size, uint8_t* destination, uint32_t red_multiplier,
                     int red_levels, uint32_t green_multiplier, int green_levels, uint32_t blue_multiplier,
                     int blue_levels) {
    if (pixel_size < 1 || pixel_size > 4 || red_levels < 2 || green_levels < 2 || blue_levels < 2) return -1;
    if (source->width <= 0 || source->height <= 0) return 0;
    device_conversion conversion;
    if (begin_conversion(&conversion, source->width, pixel_size, red_multiplier, red_levels, green_multiplier,
                         green_levels, blue_multiplier, blue_levels) != 0)
        return -1;
    int result = convert_next_rows(&conversion, source, destination);
    end_conversion(&conversion);
    return result;
}

void device_to_rgb(const uint8_t* device, size_t count, int pixel_size, uint8_t* rgb) {
    for (size_t i = 0; i < count; i++) {
        const uint8_t* px = device + i * pixel_size;
        uint8_t* out = rgb + i * 3;
        if (pixel_size == 2) {
            const unsigned word = px[0] | (unsigned)px[1] << 8;
            const unsigned levels[3] = {word >> 10 & 31, word >> 5 & 31, word & 31};
            for (int c = 0; c < 3; c++) out[c] = (uint8_t)(levels[c] << 3 | levels[c] >> 2);
        } else {
            out[0] = px[2];
            out[1] = px[1];
            out[2] = px[0];
        }
    }
}
