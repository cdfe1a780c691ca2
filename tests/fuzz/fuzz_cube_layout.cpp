// The packed cube cut on random pictures: the picture's size, the layout (every one, cbmp and eac
// included), the padding and the face file, then the pixels (the rest of the input, repeated to fill
// the picture). A cut is made exactly when the file is one of the six and cube_face_size gives a face;
// it is then of that size, and every texel, a copy or a blend of picture pixels, lies within each
// channel's range in the picture. A refused cut leaves the face empty.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "image/cube_layout.h"

// Pictures above this many pixels are cut to fewer rows.
static const int64_t MAX_PIXELS = 1 << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in = {data, size};
    const int width = 1 + in.u16() % 1024;
    int height = 1 + in.u16() % 1024;
    if ((int64_t)width * height > MAX_PIXELS) height = (int)(MAX_PIXELS / width);
    const cube_layout layout = (cube_layout)(CUBE_6X1 + in.byte() % CUBE_CBMP);
    const int padding = (int)(in.byte() % 40) - 4;
    const int file = (int)(in.byte() % 8) - 1;

    const size_t bytes = (size_t)width * height * 3;
    image picture = {width, height, (uint8_t*)malloc(bytes)};
    for (size_t i = 0; i < bytes; i++) picture.pixels[i] = in.size ? in.data[i % in.size] : 0;
    uint8_t low[3], high[3];
    channel_ranges(picture.pixels, bytes, low, high);

    int face_width = 0, face_height = 0;
    const bool sized = cube_face_size(layout, padding, width, height, &face_width, &face_height);
    FUZZ_CHECK(sized == (face_width > 0 && face_height > 0));
    image face = {0, 0, nullptr};
    const bool made = cut_padded_cube_face(&picture, layout, padding, file, &face);
    FUZZ_CHECK(made == (sized && file >= 0 && file <= 5));
    if (made) {
        FUZZ_CHECK(face.width == face_width && face.height == face_height && face.pixels);
        FUZZ_CHECK((int64_t)face.width * face.height <= (int64_t)width * height);
        for (size_t i = 0; i < (size_t)face.width * face.height * 3; i += 3)
            for (int c = 0; c < 3; c++) FUZZ_CHECK(face.pixels[i + c] >= low[c] && face.pixels[i + c] <= high[c]);
    } else {
        FUZZ_CHECK(face.width == 0 && face.height == 0 && !face.pixels);
    }
    free_image(&face);
    free_image(&picture);
    return 0;
}
