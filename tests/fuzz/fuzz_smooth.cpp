// The smooth span renderers on random rays, steps, row steps and faces, the vector variants against
// the plain routine: pixel size, row width, the six face sizes, then the ray, its steps and the row
// step (16.16, any 32-bit values). Any byte in which a variant's row differs from the plain one is a
// finding. Every level of every pyramid is copied between two pages the process may not read, so a
// tap outside a level faults; rows are heap blocks of exactly their size.
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "pixel/pyramid.h"
#include "render/smooth.h"
#include "state/viewer_state.h"

// Faces larger than this many texels are cut to fewer rows.
static const int64_t MAX_TEXELS = 1 << 16;
static const span_variant FAST_VARIANTS[] = {SPAN_SSE2, SPAN_AVX2};

// The guarded copies of the current input's levels, unmapped before the next input.
static guarded_face levels[6][PYRAMID_MAX_LEVELS];
static int level_count[6];

static void drop_levels() {
    for (int slot = 0; slot < 6; slot++) {
        for (int k = 0; k < level_count[slot]; k++) munmap(levels[slot][k].mapping, levels[slot][k].mapping_bytes);
        level_count[slot] = 0;
    }
}

// Face slot of width x height texels of pseudo-random values from seed, and its pyramid with every
// level guarded; texels past bit 14 of 2-byte pixels stay 0, as in device pixels.
static void make_face(int slot, int width, int height, int pixel_size, uint32_t seed) {
    image_pyramid& pyramid = viewer_state.pyramids[slot];
    if (width == 0 || height == 0) return;
    const size_t bytes = (size_t)width * height * pixel_size;
    uint8_t* texels = (uint8_t*)malloc(bytes);
    for (size_t i = 0; i < bytes; i++) {
        seed = seed * 1664525u + 1013904223u;
        texels[i] = (uint8_t)(seed >> 24);
        if (pixel_size == 2 && i % 2 == 1) texels[i] &= 0x7F;
    }
    image face = {width, height, texels};
    if (build_pyramid(&face, pixel_size, &pyramid) != 0) abort();
    for (int k = 0; k < pyramid.count; k++) {
        image& level = pyramid.levels[k];
        const size_t level_bytes = (size_t)level.width * level.height * pixel_size;
        levels[slot][k] = new_guarded_face(level_bytes);
        memcpy(levels[slot][k].pixels, level.pixels, level_bytes);
        level.pixels = levels[slot][k].pixels;
    }
    level_count[slot] = pyramid.count;
    viewer_state.faces[slot] = pyramid.levels[0];
    free(pyramid.buffer);  // the level records now point at the guarded copies
    pyramid.buffer = nullptr;
    free(texels);
}

static int face_side(fuzz_input* in) {
    int side = in->byte();
    return side & 0x80 ? in->u16() % 17000 : side % 64;
}

static uint8_t* new_row(int width, int pixel_size) {
    uint8_t* row = (uint8_t*)malloc((size_t)width * pixel_size);
    memset(row, 0xbe, (size_t)width * pixel_size);
    return row;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in = {data, size};
    const int pixel_size = 2 + in.byte() % 3;
    const int width = 1 + in.u16() % 1024;
    drop_levels();
    viewer_state = viewer_state_record{};
    viewer_state.frame_width = width;
    for (int slot = 0; slot < 6; slot++) {
        int face_width = face_side(&in), face_height = face_side(&in);
        if ((int64_t)face_width * face_height > MAX_TEXELS) face_height = (int)(MAX_TEXELS / face_width);
        make_face(slot, face_width, face_height, pixel_size, (uint32_t)slot * 977u + (uint32_t)face_width);
    }
    int32_t r[9];
    for (int32_t& value : r) value = (int32_t)in.u32();

    uint8_t* plain = new_row(width, pixel_size);
    smooth_routine_for(SPAN_PLAIN, pixel_size)(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], plain);
    for (span_variant variant : FAST_VARIANTS) {
        if (!span_variant_runs(variant)) continue;
        uint8_t* fast = new_row(width, pixel_size);
        smooth_routine_for(variant, pixel_size)(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], fast);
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
