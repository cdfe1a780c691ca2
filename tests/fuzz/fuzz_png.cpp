// The PNG reader on any bytes, as a file in memory, and the walk over a whole PNG file that the
// Windows build makes before it decodes: where both take the file, they agree on its size.
#include "fuzz/fuzz_util.h"
#include "image/reader_support.h"
#include "image/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image img = {0, 0, nullptr};
    const bool read = fuzz_read(read_png, 0, data, size, &img);
    // A failed read leaves the record untouched.
    if (!read) FUZZ_CHECK(img.width == 0 && img.height == 0 && !img.pixels);
    png_header header = {};
    if (png_chunks_complete(data, size, &header) && read)
        FUZZ_CHECK(header.width == img.width && header.height == img.height);
    free_image(&img);
    return 0;
}
