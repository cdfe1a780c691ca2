// The XMP packet of a picture file, found by walking the file's container (JPEG segments, PNG and
// WebP chunks, TIFF tags, HEIF items) without decoding the picture and without searching its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A packet larger than this is taken as absent: no panorama metadata needs more.
const size_t XMP_PACKET_LIMIT = (size_t)1 << 20;

// One packet's bytes as the file holds them (UTF-8 XML, not terminated); data is malloc'ed and owned
// by the record. An empty record has data null and size 0.
struct xmp_packet {
    char* data;
    size_t size;
};

void free_xmp_packet(xmp_packet* packet);

// Each takes a file open in byte mode at its start and an empty record. True when the file holds a
// packet of at most XMP_PACKET_LIMIT bytes, read whole into the record; false for no packet or any
// damage on the way to it, the record then empty. The file's position afterwards is unspecified.
//
// JPEG: the first APP1 segment that begins with "http://ns.adobe.com/xap/1.0/" and a zero byte.
bool jpeg_xmp_packet(FILE* file, xmp_packet* packet);
// PNG: the first iTXt chunk with the keyword "XML:com.adobe.xmp", uncompressed.
bool png_xmp_packet(FILE* file, xmp_packet* packet);
// WebP: the "XMP " chunk of an extended (VP8X) file.
bool webp_xmp_packet(FILE* file, xmp_packet* packet);
// TIFF and BigTIFF: tag 700 (XMLPacket) of the first directory.
bool tiff_xmp_packet(FILE* file, xmp_packet* packet);
// HEIF, HEIC and AVIF: the primary picture's XMP item, where the build's reader hands it out.
bool heif_xmp_packet(FILE* file, xmp_packet* packet);
