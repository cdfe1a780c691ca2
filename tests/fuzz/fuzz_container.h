// The reader of a container format and that format's XMP walker on the same bytes: neither may read
// outside the input, a failed read leaves the record untouched, and a packet found is within its limit.
#pragma once

#include "fuzz/fuzz_util.h"
#include "image/xmp_packet.h"

inline int fuzz_reader_and_walker(int (*reader)(image*, FILE*), bool (*walker)(FILE*, xmp_packet*),
                                  const uint8_t* data, size_t size) {
    image img = {0, 0, nullptr};
    const bool read = fuzz_read(reader, 0, data, size, &img);
    if (!read) FUZZ_CHECK(img.width == 0 && img.height == 0 && !img.pixels);
    free_image(&img);
    FILE* file = memory_file(data, size);
    if (!file) return 0;
    xmp_packet packet = {nullptr, 0};
    if (walker(file, &packet)) {
        FUZZ_CHECK(packet.data && packet.size > 0 && packet.size <= XMP_PACKET_LIMIT && packet.size <= size);
        touch_bytes((const uint8_t*)packet.data, packet.size);
    } else {
        FUZZ_CHECK(!packet.data && packet.size == 0);
    }
    fclose(file);
    free_xmp_packet(&packet);
    return 0;
}
