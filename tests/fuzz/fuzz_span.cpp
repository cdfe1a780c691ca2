// The span renderers on random rays, steps and faces, the vector variants against the plain routine:
// pixel size, row width, the six face sizes, then the ray and its steps (16.16, any 32-bit values).
// Any byte in which a variant's row differs from the plain one is a finding. Each texel holds its
// slot, row and column, so every pixel of the plain row must also be black or a texel of its face.
// Faces end right before a page the process may not read (the vector loops fetch with instructions
// the address sanitizer does not see), rows are heap blocks of exactly their size.
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <tuple>

#include "fuzz/fuzz_util.h"
#include "render/span.h"
#include "state/viewer_state.h"

// Faces larger than this many texels are cut to fewer rows.
static const int64_t MAX_TEXELS = 1 << 16;
static const span_variant FAST_VARIANTS[] = {SPAN_SSE2, SPAN_AVX2};

// Texel code: (slot + 1) << 2b | row << b | column, never 0 (black), with b bits per coordinate as
// the pixel size allows; larger faces repeat their codes every 2^b rows or columns.
static int coordinate_bits(int pixel_size) { return pixel_size == 2 ? 6 : pixel_size == 3 ? 10 : 14; }

static uint32_t read_pixel(const uint8_t* p, int pixel_size) {
    uint32_t value = 0;
    for (int i = 0; i < pixel_size; i++) value |= (uint32_t)p[i] << (8 * i);
    return value;
}

// Faces made so far, by slot, size and pixel size: most inputs ask for faces an earlier one made.
// All are dropped when they hold more than FACE_CACHE_BYTES.
static const size_t FACE_CACHE_BYTES = (size_t)128 << 20;
static std::map<std::tuple<int, int, int, int>, guarded_face> face_cache;
static size_t face_cache_bytes = 0;

// The fill is the target's own hot loop, so it goes unchecked by the address sanitizer.
__attribute__((no_sanitize("address"))) static void fill_codes(uint8_t* p, int slot, int width, int height,
                                                               int pixel_size) {
    const int bits = coordinate_bits(pixel_size);
    const uint32_t mask = (1u << bits) - 1;
    for (int row = 0; row < height; row++) {
        const uint32_t row_code = (uint32_t)(slot + 1) << (2 * bits) | ((uint32_t)row & mask) << bits;
        for (int column = 0; column < width; column++, p += pixel_size) {
            const uint32_t code = row_code | ((uint32_t)column & mask);
            for (int i = 0; i < pixel_size; i++) p[i] = (uint8_t)(code >> (8 * i));
        }
    }
}

// Between inputs only: the faces of the current one may come from the cache.
static void trim_face_cache() {
    if (face_cache_bytes <= FACE_CACHE_BYTES) return;
    for (auto& entry : face_cache) munmap(entry.second.mapping, entry.second.mapping_bytes);
    face_cache.clear();
    face_cache_bytes = 0;
}

static image coded_face(int slot, int width, int height, int pixel_size) {
    if (width == 0 || height == 0) return image{width, height, nullptr};
    const auto key = std::make_tuple(slot, width, height, pixel_size);
    auto found = face_cache.find(key);
    if (found != face_cache.end()) return image{width, height, found->second.pixels};
    guarded_face face = new_guarded_face((size_t)width * height * pixel_size);
    fill_codes(face.pixels, slot, width, height, pixel_size);
    face_cache[key] = face;
    face_cache_bytes += face.mapping_bytes;
    return image{width, height, face.pixels};
}

// Every pixel black or the code of a texel of the faces.
static void check_row(const uint8_t* row, int width, int pixel_size) {
    const int bits = coordinate_bits(pixel_size);
    const uint32_t mask = (1u << bits) - 1;
    for (int k = 0; k < width; k++) {
        uint32_t code = read_pixel(row + (size_t)k * pixel_size, pixel_size);
        if (code == 0) continue;
        int slot = (int)(code >> (2 * bits)) - 1;
        FUZZ_CHECK(slot >= 0 && slot < 6);
        const image& face = viewer_state.faces[slot];
        FUZZ_CHECK((int)(code >> bits & mask) < face.height && (int)(code & mask) < face.width);
    }
}

// A face side: mostly below 64; with the top bit of its first byte set, anything up to beyond the
// largest face the vector loops sample themselves.
static int face_side(fuzz_input* in) {
    int side = in->byte();
    return side & 0x80 ? in->u16() % 17000 : side % 64;
}

// A row of the width in a block of its size; a pixel left unwritten reads as no texel's code.
static uint8_t* new_row(int width, int pixel_size) {
    uint8_t* row = (uint8_t*)malloc((size_t)width * pixel_size);
    memset(row, 0xbe, (size_t)width * pixel_size);
    return row;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in = {data, size};
    const int pixel_size = 2 + in.byte() % 3;
    const int width = 1 + in.u16() % 1024;
    trim_face_cache();
    viewer_state = viewer_state_record{};
    viewer_state.frame_width = width;
    for (int slot = 0; slot < 6; slot++) {
        int face_width = face_side(&in), face_height = face_side(&in);
        if ((int64_t)face_width * face_height > MAX_TEXELS) face_height = (int)(MAX_TEXELS / face_width);
        viewer_state.faces[slot] = coded_face(slot, face_width, face_height, pixel_size);
    }
    int32_t ray[6];
    for (int32_t& value : ray) value = (int32_t)in.u32();

    uint8_t* plain = new_row(width, pixel_size);
    span_routine_for(SPAN_PLAIN, pixel_size)(ray[0], ray[1], ray[2], ray[3], ray[4], ray[5], plain);
    check_row(plain, width, pixel_size);
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        uint8_t* fast = new_row(width, pixel_size);
        span_routine_for(variant, pixel_size)(ray[0], ray[1], ray[2], ray[3], ray[4], ray[5], fast);
        for (int k = 0; k < width; k++) {
            if (memcmp(plain + (size_t)k * pixel_size, fast + (size_t)k * pixel_size, pixel_size) != 0) {
                fprintf(stderr, "variant %d differs from the plain routine at pixel %d\n", (int)variant, k);
                abort();
            }
        }
        free(fast);
    }
    free(plain);
    return 0;
}
