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

// A 16-, 32- or 64-bit value of a TIFF file in its byte order.
static uint64_t tiff_value(const uint8_t* p, int bytes, bool big_endian) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)p[big_endian ? bytes - 1 - i : i] << (8 * i);
    return v;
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

// TIFF ("II*\0", "MM\0*") and BigTIFF ("II+\0", "MM\0+" with 8-byte offsets): the first directory's
// entries, for tag 700 of type BYTE (1) or UNDEFINED (7), its value inline when it fits.
bool tiff_xmp_packet(FILE* file, xmp_packet* packet) {
    const int64_t file_bytes = bytes_left(file);
    uint8_t header[16];
    if (file_bytes < 8 || fread(header, 1, 8, file) != 8) return false;
    const bool big_endian = header[0] == 'M';
    if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) return false;
    const uint64_t version = tiff_value(header + 2, 2, big_endian);
    if (version != 42 && version != 43) return false;
    const bool big = version == 43;
    uint64_t directory;
    if (big) {
        if (file_bytes < 16 || fread(header + 8, 1, 8, file) != 8) return false;
        if (tiff_value(header + 4, 2, big_endian) != 8 || tiff_value(header + 6, 2, big_endian) != 0) return false;
        directory = tiff_value(header + 8, 8, big_endian);
    } else {
        directory = tiff_value(header + 4, 4, big_endian);
    }
    const uint64_t size = (uint64_t)file_bytes;
    const int count_bytes = big ? 8 : 2, entry_bytes = big ? 20 : 12, field_bytes = big ? 8 : 4;
    uint8_t field[8];
    if (directory > size || (uint64_t)count_bytes > size - directory) return false;
    if (!read_at(file, directory, field, (size_t)count_bytes)) return false;
    const uint64_t entries = tiff_value(field, count_bytes, big_endian);
    const uint64_t first = directory + (uint64_t)count_bytes;
    if (entries > (size - first) / (uint64_t)entry_bytes) return false;
    for (uint64_t i = 0; i < entries; i++) {
        uint8_t entry[20];
        if (!read_at(file, first + i * (uint64_t)entry_bytes, entry, (size_t)entry_bytes)) return false;
        if (tiff_value(entry, 2, big_endian) != 700) continue;
        const uint64_t type = tiff_value(entry + 2, 2, big_endian);
        if (type != 1 && type != 7) return false;
        const uint64_t length = tiff_value(entry + 4, field_bytes, big_endian);
        const uint8_t* value = entry + 4 + field_bytes;
        if (length <= (uint64_t)field_bytes) {
            if (length == 0) return false;
            packet->data = (char*)malloc((size_t)length);
            if (!packet->data) return false;
            memcpy(packet->data, value, (size_t)length);
            packet->size = (size_t)length;
            return true;
        }
        const uint64_t offset = tiff_value(value, field_bytes, big_endian);
        if (offset > size || length > size - offset) return false;
        return read_packet(file, offset, length, packet);
    }
    return false;
}
