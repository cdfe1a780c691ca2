// The XMP packet of JPEG and PNG files: a walk over the JPEG segments before the first scan, or over
// the PNG chunks, that reads only their headers and the one segment or chunk that holds the packet.
#include "image/xmp_packet.h"

#include <cstdlib>
#include <cstring>

void free_xmp_packet(xmp_packet* packet) {
    free(packet->data);
    packet->data = nullptr;
    packet->size = 0;
}

// Reads size bytes into a fresh packet; false (packet empty) when they are not all there.
static bool read_packet(FILE* file, size_t size, xmp_packet* packet) {
    if (size == 0 || size > XMP_PACKET_LIMIT) return false;
    packet->data = (char*)malloc(size);
    if (!packet->data) return false;
    packet->size = size;
    if (fread(packet->data, 1, size, file) == size) return true;
    free_xmp_packet(packet);
    return false;
}

static bool skip(FILE* file, long count) {
    return count == 0 || fseek(file, count, SEEK_CUR) == 0;
}

static const char XMP_SIGNATURE[] = "http://ns.adobe.com/xap/1.0/";  // and its terminating zero
static const size_t XMP_SIGNATURE_SIZE = sizeof XMP_SIGNATURE;

bool jpeg_xmp_packet(FILE* file, xmp_packet* packet) {
    uint8_t start[2];
    if (fread(start, 1, 2, file) != 2 || start[0] != 0xFF || start[1] != 0xD8) return false;
    for (;;) {
        int c = fgetc(file);
        if (c != 0xFF) return false;
        int marker;
        do marker = fgetc(file);
        while (marker == 0xFF);  // fill bytes
        if (marker == EOF || marker == 0xD9 || marker == 0xDA) return false;  // the end, or the first scan
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        uint8_t length_bytes[2];
        if (fread(length_bytes, 1, 2, file) != 2) return false;
        const size_t length = (size_t)length_bytes[0] << 8 | length_bytes[1];
        if (length < 2) return false;
        size_t payload = length - 2;
        if (marker == 0xE1 && payload > XMP_SIGNATURE_SIZE) {
            char signature[XMP_SIGNATURE_SIZE];
            if (fread(signature, 1, XMP_SIGNATURE_SIZE, file) != XMP_SIGNATURE_SIZE) return false;
            if (memcmp(signature, XMP_SIGNATURE, XMP_SIGNATURE_SIZE) == 0)
                return read_packet(file, payload - XMP_SIGNATURE_SIZE, packet);
            payload -= XMP_SIGNATURE_SIZE;
        }
        if (!skip(file, (long)payload)) return false;
    }
}

static uint32_t big_endian_32(const uint8_t* b) {
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

static const char PNG_XMP_KEYWORD[] = "XML:com.adobe.xmp";  // and its terminating zero
// The longest keyword, language tag and translated keyword taken before the text.
static const size_t ITXT_HEADER_LIMIT = 1024;

// The text of an iTXt chunk's data: keyword, zero, compression flag and method, language tag, zero,
// translated keyword, zero, text. False for another keyword, compressed text or a broken chunk.
static bool itxt_xmp_text(const char* data, size_t size, size_t* text_start) {
    const size_t keyword = sizeof PNG_XMP_KEYWORD;
    if (size < keyword + 2 || memcmp(data, PNG_XMP_KEYWORD, keyword) != 0) return false;
    if (data[keyword] != 0) return false;  // compressed
    size_t p = keyword + 2;
    for (int zeros = 0; zeros < 2; zeros++) {
        const char* zero = (const char*)memchr(data + p, 0, size - p);
        if (!zero) return false;
        p = (size_t)(zero - data) + 1;
    }
    *text_start = p;
    return true;
}

bool png_xmp_packet(FILE* file, xmp_packet* packet) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t start[8];
    if (fread(start, 1, 8, file) != 8 || memcmp(start, signature, 8) != 0) return false;
    for (;;) {
        uint8_t header[8];
        if (fread(header, 1, 8, file) != 8) return false;
        const uint32_t length = big_endian_32(header);
        if (length > 0x7FFFFFFFu) return false;
        if (memcmp(header + 4, "IEND", 4) == 0) return false;
        if (memcmp(header + 4, "iTXt", 4) == 0 && length > sizeof PNG_XMP_KEYWORD &&
            length <= XMP_PACKET_LIMIT + ITXT_HEADER_LIMIT) {
            xmp_packet chunk = {nullptr, 0};
            if (!read_packet(file, length, &chunk)) return false;
            size_t text = 0;
            if (itxt_xmp_text(chunk.data, chunk.size, &text) && chunk.size > text &&
                chunk.size - text <= XMP_PACKET_LIMIT) {
                memmove(chunk.data, chunk.data + text, chunk.size - text);
                chunk.size -= text;
                *packet = chunk;
                return true;
            }
            free_xmp_packet(&chunk);
            if (!skip(file, 4)) return false;  // the CRC
            continue;
        }
        if (!skip(file, (long)length + 4)) return false;
    }
}
