// The XMP walkers of the WebP and TIFF containers, our own in both builds: each reads the headers it
// needs to reach the packet, every offset and length checked against the file's size before it is
// used, and then the packet alone.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/reader_support.h"
#include "image/xmp_packet.h"

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Offsets are within the file's size, which bytes_left took from a long.
static bool read_at(FILE* file, uint64_t offset, void* data, size_t count) {
    if (offset > (uint64_t)LONG_MAX || fseek(file, (long)offset, SEEK_SET) != 0) return false;
    return fread(data, 1, count, file) == count;
}

// Reads size bytes at offset (already checked to lie in the file) into the packet.
static bool read_packet(FILE* file, uint64_t offset, uint64_t size, xmp_packet* packet) {
    if (size == 0 || size > XMP_PACKET_LIMIT) return false;
    char* data = (char*)malloc((size_t)size);
    if (!data) return false;
    if (!read_at(file, offset, data, (size_t)size)) {
        free(data);
        return false;
    }
    packet->data = data;
    packet->size = (size_t)size;
    return true;
}

// RIFF "WEBP": its first chunk VP8X, then the chunks in turn, each padded to an even length, up to
// the end of the RIFF form or of the file, whichever comes first.
bool webp_xmp_packet(FILE* file, xmp_packet* packet) {
    const int64_t file_bytes = bytes_left(file);
    uint8_t header[20];
    if (file_bytes < (int64_t)sizeof header || fread(header, 1, sizeof header, file) != sizeof header) return false;
    if (memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WEBPVP8X", 8) != 0) return false;
    uint64_t end = 8 + (uint64_t)le32(header + 4);
    if (end > (uint64_t)file_bytes) end = (uint64_t)file_bytes;
    uint64_t at = 12;
    while (at + 8 <= end) {
        uint8_t chunk[8];
        if (!read_at(file, at, chunk, sizeof chunk)) return false;
        const uint64_t size = le32(chunk + 4);
        if (size > end - at - 8) return false;
        if (memcmp(chunk, "XMP ", 4) == 0) return read_packet(file, at + 8, size, packet);
        at += 8 + size + (size & 1);
    }
    return false;
}

// TIFF and BigTIFF: tag 700 of type BYTE (1) or UNDEFINED (7), its value inline when it fits.
bool tiff_xmp_packet(FILE* file, xmp_packet* packet) {
    const int64_t file_bytes = bytes_left(file);
    tiff_entry entry;
    if (!tiff_directory_entry(file, 700, &entry)) return false;
    if (entry.type != 1 && entry.type != 7) return false;
    const uint64_t length = entry.count;
    if (length <= (uint64_t)entry.value_bytes) {
        if (length == 0) return false;
        packet->data = (char*)malloc((size_t)length);
        if (!packet->data) return false;
        memcpy(packet->data, entry.value, (size_t)length);
        packet->size = (size_t)length;
        return true;
    }
    const uint64_t offset = tiff_value(entry.value, entry.value_bytes, entry.big_endian);
    if (offset > (uint64_t)file_bytes || length > (uint64_t)file_bytes - offset) return false;
    return read_packet(file, offset, length, packet);
}
