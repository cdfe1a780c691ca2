// The equirectangular cut on random pictures: the picture's size, the face file and the face size,
// whether and where the picture is placed on the sphere (Photo Sphere fields, pose included), then the
// pixels (the rest of the input, repeated to fill the picture). A cut that is made is size x size, and
// every texel, a blend of picture pixels, lies within each channel's range in the picture, or is black
// outside a placed picture; each vector variant's cut, and the transposed one mirrored back, equal the
// plain one; a cut that is refused (file or size out of range) leaves the face empty.
#include <climits>
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "image/equirect.h"
#include "image/placement.h"

// Pictures above this many pixels are cut to fewer rows; a rare wide picture of one row may reach
// WIDE_LIMIT columns.
static const int64_t MAX_PIXELS = 1 << 15;
static const int WIDE_LIMIT = 1 << 20;
// Face sizes beyond the cut's limit on a face's bytes (refused before allocating), and others wrong.
static const int REFUSED_SIZES[] = {0, -1, INT_MIN, 26755, INT_MAX};

static int picture_width(fuzz_input* in) {
    const uint8_t mode = in->byte();
    if (mode == 0xff) return 1 + (int)(in->u32() % WIDE_LIMIT);
    return 1 + in->u16() % 2048;
}

// A placement from fields of the input: each Photo Sphere field present or not, with a value of
// -32768 .. 32767 (pixels, or degrees for the pose and the view).
static panorama_placement placement_of(fuzz_input* in, int width, int height, bool* placed) {
    const uint16_t present = in->u16();
    *placed = present & 0x8000;
    if (!*placed) return full_sphere_placement(width, height);
    photo_sphere_fields fields = {};
    for (int f = 0; f < PHOTO_SPHERE_FIELD_COUNT; f++) {
        const int16_t value = (int16_t)in->u16();
        if (!(present >> f & 1)) continue;
        fields.present[f] = true;
        fields.value[f] = value;
    }
    return metadata_placement(width, height, &fields);
}

static int face_size(fuzz_input* in) {
    const uint8_t mode = in->byte();
    if (mode >= 0xf0) return REFUSED_SIZES[mode % (sizeof REFUSED_SIZES / sizeof REFUSED_SIZES[0])];
    return 1 + mode % 48;
}

// The pattern repeated over the buffer, the filled part copied onward in doubling steps.
static void fill_repeated(uint8_t* out, size_t bytes, const uint8_t* pattern, size_t length) {
    size_t done = length < bytes ? length : bytes;
    memcpy(out, pattern, done);
    while (done < bytes) {
        const size_t step = done < bytes - done ? done : bytes - done;
        memcpy(out + done, out, step);
        done += step;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in = {data, size};
    const int width = picture_width(&in);
    int height = 1 + in.u16() % 1024;
    if ((int64_t)width * height > MAX_PIXELS) height = width >= MAX_PIXELS ? 1 : (int)(MAX_PIXELS / width);
    const int file = (int)(in.byte() % 8) - 1;
    const int side = face_size(&in);
    bool placed = false;
    const panorama_placement placement = placement_of(&in, width, height, &placed);

    const size_t bytes = (size_t)width * height * 3;
    image picture = {width, height, (uint8_t*)malloc(bytes)};
    // No bytes left: a black picture.
    static const uint8_t black = 0;
    const uint8_t* pattern = in.size ? in.data : &black;
    const size_t length = in.size ? in.size : 1;
    fill_repeated(picture.pixels, bytes, pattern, length);
    uint8_t low[3], high[3];
    // Every pair of pattern position and channel that occurs at all occurs within the first 3 x length
    // bytes, the period of the two together.
    channel_ranges(picture.pixels, bytes < 3 * length ? bytes : 3 * length, low, high);

    image face = {0, 0, nullptr};
    const bool made = placed ? cut_placed_face(&picture, &placement, file, side, &face)
                             : cut_equirect_face(&picture, file, side, &face);
    const bool valid = file >= 0 && file <= 5 && side > 0 && side <= 26754;
    FUZZ_CHECK(made == valid);
    if (made) {
        FUZZ_CHECK(face.width == side && face.height == side && face.pixels);
        for (size_t i = 0; i < (size_t)side * side * 3; i += 3) {
            const uint8_t* t = face.pixels + i;
            if (placed && t[0] == 0 && t[1] == 0 && t[2] == 0) continue;  // outside the picture
            for (int c = 0; c < 3; c++) FUZZ_CHECK(t[c] >= low[c] && t[c] <= high[c]);
        }
        if (placed) {
            image plain = {0, 0, nullptr};
            FUZZ_CHECK(cut_placed_face_plain(&picture, &placement, file, side, &plain));
            FUZZ_CHECK(memcmp(plain.pixels, face.pixels, (size_t)side * side * 3) == 0);
            // Each vector variant the processor runs, upright and as the transposed cut of the turned
            // slots (texel (x, y) at row x, column y).
            static const cut_variant vector_variants[] = {CUT_SSE2, CUT_AVX2};
            for (cut_variant variant : vector_variants) {
                if (!cut_force_variant(variant)) continue;
                image upright = {0, 0, nullptr}, turned = {0, 0, nullptr};
                FUZZ_CHECK(cut_placed_face(&picture, &placement, file, side, &upright));
                FUZZ_CHECK(memcmp(plain.pixels, upright.pixels, (size_t)side * side * 3) == 0);
                FUZZ_CHECK(cut_placed_face_transposed(&picture, &placement, file, side, &turned));
                for (int y = 0; y < side; y++)
                    for (int x = 0; x < side; x++)
                        FUZZ_CHECK(memcmp(turned.pixels + ((size_t)x * side + y) * 3,
                                          plain.pixels + ((size_t)y * side + x) * 3, 3) == 0);
                free_image(&turned);
                free_image(&upright);
            }
            cut_force_variant(cut_variant_runs(CUT_AVX2) ? CUT_AVX2 : CUT_SSE2);
            free_image(&plain);
        }
    } else {
        FUZZ_CHECK(face.width == 0 && face.height == 0 && !face.pixels);
    }
    free_image(&face);
    free_image(&picture);
    return 0;
}
