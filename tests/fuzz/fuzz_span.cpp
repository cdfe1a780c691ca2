// The span renderers on random rays, steps and faces: pixel size, row width, the six face sizes, then
// the ray and its steps (16.16, any 32-bit values). Each texel holds its own slot, row and column,
// so every pixel of the row must be black or a texel that exists; faces and row are heap blocks of
// exactly their size, so that the address sanitizer sees any access beyond them.
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "render/span.h"
#include "state/viewer_state.h"

// Texel code: (slot + 1) << 2b | row << b | column, never 0 (black). b = 4 fits 2-byte pixels.
static int coordinate_bits(int pixel_size) { return pixel_size == 2 ? 4 : 6; }

static uint32_t read_pixel(const uint8_t* p, int pixel_size) {
    uint32_t value = 0;
    for (int i = 0; i < pixel_size; i++) value |= (uint32_t)p[i] << (8 * i);
    return value;
}

// A width x height face for slot (empty when either is 0), each texel its code. The last face made
// for each slot is kept for the next input, which mostly asks for the same.
static image coded_face(int slot, int width, int height, int pixel_size) {
    static image kept[6];
    static int kept_pixel_size[6];
    if (width == 0 || height == 0) return image{width, height, nullptr};
    image& face = kept[slot];
    if (face.pixels && face.width == width && face.height == height && kept_pixel_size[slot] == pixel_size)
        return face;
    free_image(&face);
    const int bits = coordinate_bits(pixel_size);
    uint8_t* pixels = (uint8_t*)malloc((size_t)width * height * pixel_size);
    for (int row = 0; row < height; row++) {
        for (int column = 0; column < width; column++) {
            uint32_t code = (uint32_t)(slot + 1) << (2 * bits) | (uint32_t)row << bits | (uint32_t)column;
            uint8_t* p = pixels + ((size_t)row * width + column) * pixel_size;
            for (int i = 0; i < pixel_size; i++) p[i] = (uint8_t)(code >> (8 * i));
        }
    }
    face = image{width, height, pixels};
    kept_pixel_size[slot] = pixel_size;
    return face;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in = {data, size};
    const int pixel_size = 2 + in.byte() % 3;
    const int width = 1 + in.u16() % 1024;
    const int max_side = (1 << coordinate_bits(pixel_size)) - 1;
    viewer_state = viewer_state_record{};
    viewer_state.frame_width = width;
    for (int slot = 0; slot < 6; slot++) {
        int face_width = in.byte() % (max_side + 1), face_height = in.byte() % (max_side + 1);
        viewer_state.faces[slot] = coded_face(slot, face_width, face_height, pixel_size);
    }
    int32_t ray[6];
    for (int32_t& value : ray) value = (int32_t)in.u32();

    // A pixel left unwritten reads as no texel's code.
    uint8_t* row = (uint8_t*)malloc((size_t)width * pixel_size);
    memset(row, 0xbe, (size_t)width * pixel_size);
    span_routine render = pixel_size == 2 ? span_render_16 : pixel_size == 3 ? span_render_24 : span_render_32;
    render(ray[0], ray[1], ray[2], ray[3], ray[4], ray[5], row);
    check_row(row, width, pixel_size);

    free(row);
    return 0;
}
