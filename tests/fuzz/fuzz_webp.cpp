// The WebP reader on any bytes, as a file in memory, and the WebP XMP walker on the same bytes:
// neither may read outside the input, and a packet found is within its limit.
#include "fuzz/fuzz_util.h"
#include "image/readers.h"
#include "image/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image img = {0, 0, nullptr};
    const bool read = fuzz_read(read_webp, 0, data, size, &img);
    // A failed read leaves the record untouched.
    if (!read) FUZZ_CHECK(img.width == 0 && img.height == 0 && !img.pixels);
    free_image(&img);
    FILE* file = memory_file(data, size);
    if (!file) return 0;
    xmp_packet packet = {nullptr, 0};
    if (webp_xmp_packet(file, &packet)) {
        FUZZ_CHECK(packet.data && packet.size > 0 && packet.size <= XMP_PACKET_LIMIT && packet.size <= size);
        touch_bytes((const uint8_t*)packet.data, packet.size);
    } else {
        FUZZ_CHECK(!packet.data && packet.size == 0);
    }
    fclose(file);
    free(packet.data);
    return 0;
}
