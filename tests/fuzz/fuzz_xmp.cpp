// The Photo Sphere reader on any bytes as an XMP packet, and the JPEG and PNG walkers on the same
// bytes as files: whatever a walker finds lies within the file and within the packet limit, and the
// reader reads only the packet's bytes (a copy of exactly that size, so the sanitizer sees any step past).
#include <cmath>
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "image/xmp.h"
#include "image/xmp_packet.h"

static void read_packet(const char* data, size_t size) {
    char* copy = (char*)malloc(size ? size : 1);
    if (!copy) return;
    memcpy(copy, data, size);
    photo_sphere_fields fields;
    const bool found = read_photo_sphere_fields(copy, size, &fields);
    bool any = false;
    for (int f = 0; f < PHOTO_SPHERE_FIELD_COUNT; f++) {
        if (!fields.present[f]) continue;
        any = true;
        FUZZ_CHECK(std::isfinite(fields.value[f]));
    }
    FUZZ_CHECK(found == any);
    free(copy);
}

static void walk(bool (*walker)(FILE*, xmp_packet*), const uint8_t* data, size_t size) {
    FILE* file = memory_file(data, size);
    if (!file) return;
    xmp_packet packet = {nullptr, 0};
    const bool found = walker(file, &packet);
    fclose(file);
    FUZZ_CHECK(found == (packet.data != nullptr));
    if (found) {
        FUZZ_CHECK(packet.size > 0 && packet.size <= XMP_PACKET_LIMIT && packet.size < size);
        read_packet(packet.data, packet.size);
    }
    free_xmp_packet(&packet);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_packet((const char*)data, size);
    walk(jpeg_xmp_packet, data, size);
    walk(png_xmp_packet, data, size);
    return 0;
}
