// The TIFF reader on any bytes, as a file in memory, and the TIFF XMP walker and the extra-sample
// look-up (the Windows build's) on the same bytes: none may read outside the input, a packet found is
// within its limit, and the look-up keeps the file's position.
#include "fuzz/fuzz_util.h"
#include "image/reader_support.h"
#include "image/readers.h"
#include "image/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image img = {0, 0, nullptr};
    const bool read = fuzz_read(read_tiff, 0, data, size, &img);
    // A failed read leaves the record untouched.
    if (!read) FUZZ_CHECK(img.width == 0 && img.height == 0 && !img.pixels);
    free_image(&img);
    FILE* file = memory_file(data, size);
    if (!file) return 0;
    const int extra = tiff_first_extra_sample(file);
    FUZZ_CHECK(extra >= -1 && extra <= 0xFFFF && ftell(file) == 0);
    xmp_packet packet = {nullptr, 0};
    if (tiff_xmp_packet(file, &packet)) {
        FUZZ_CHECK(packet.data && packet.size > 0 && packet.size <= XMP_PACKET_LIMIT && packet.size <= size);
        touch_bytes((const uint8_t*)packet.data, packet.size);
    } else {
        FUZZ_CHECK(!packet.data && packet.size == 0);
    }
    fclose(file);
    free(packet.data);
    return 0;
}
