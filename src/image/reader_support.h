// What every face file reader shares, in every build: the image record's size limit, the bytes a file
// can still supply, the bounds on what a compressed file of a given length can hold, the one routine
// that turns decoded samples (8 or 16 bits, with alpha) into the record's RGB bytes, the walks over a
// whole JPEG or PNG file in memory that the Windows build makes before it decodes, and the look-up of
// one entry of a TIFF file's first directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "state/image.h"

// Marks the note (read_failure) as the record's limit on a picture the banded readers take.
void note_read_failure_bands();
// A reader's refusal: reason noted (read_failure), then false.
bool refuse_read(const char* reason);

// Bytes of a width x height RGB picture in *bytes; false (and noted) for a size of 0 or less or one
// whose width x height x 3 does not fit in a signed 32-bit int.
bool rgb_size(int64_t width, int64_t height, size_t* bytes);

// Bytes between the current position and the end of the file, or -1 when the stream cannot tell
// (a pipe, say); the position is left where it was.
int64_t bytes_left(FILE* file);

// The rest of the file read into a malloc'ed buffer of *size bytes, owned by the caller; null when the
// stream cannot tell its size, holds nothing, more than limit bytes, or less than it said.
uint8_t* read_file_bytes(FILE* file, int64_t limit, size_t* size);

// Allocates bytes for img and sets its size; false (record untouched) when the memory is not there.
bool allocate_rgb(image* img, int width, int height, size_t bytes);

// False when file_bytes (-1: unknown, always true) cannot hold a PNG of this size: deflate expands at
// most 1032 times, so the unfiltered rows (a filter byte and the packed samples of each row) must fit in
// 1032 times the file.
bool png_fits_in_file(int64_t width, int64_t height, int channels, int bit_depth, int64_t file_bytes);

// False when file_bytes (-1: unknown, always true) cannot hold a Huffman-coded JPEG of this size: its
// first scan codes every 8 x 8 block of a component in at least one bit, and a component's blocks
// cover at most 32 x 32 pixels, so a file holds at most 8192 pixels a byte.
bool jpeg_fits_in_file(int64_t width, int64_t height, int64_t file_bytes);

// False when file_bytes (-1: unknown, always true) is too small for a WebP, HEIF or AVIF picture of
// this size: at most CODED_MAX_PIXELS_PER_BYTE pixels a byte. Lossy coding spends bits on every block;
// lossless coding can write a single colour in almost nothing, so this is no bound of the format but a
// refusal of a tiny file that claims a huge picture, far beyond what any photograph compresses to.
const int64_t CODED_MAX_PIXELS_PER_BYTE = 65536;
bool coded_fits_in_file(int64_t width, int64_t height, int64_t file_bytes);

// Channel orders of decoded pixels.
enum sample_order { SAMPLES_RGBA, SAMPLES_BGRA };

// Writes count RGB pixels from count pixels of four samples (colour and alpha; 8-bit bytes, or 10-,
// 12- or 16-bit values in 16-bit words of host byte order), each colour composited over black and scaled
// to 8 bits in one rounding: round(c x a x 255 / max^2) with max = 2^bits - 1. The readers of both
// builds end here, so both give the same bytes for the same samples.
void rgba_to_rgb(const void* samples, int bits, sample_order order, size_t count, uint8_t* rgb);

// The fields of a PNG's IHDR chunk that the readers use.
struct png_header {
    int64_t width, height;
    int bit_depth, colour_type;
    int palette_entries;  // of the PLTE chunk, 0 without one
};

// Samples a pixel of a PNG colour type as stored (palette images: one index); 0 for no valid type.
int png_channel_count(int colour_type);

// True when data, a whole PNG file of size bytes with its signature, is a chain of chunks from IHDR
// to IEND each inside the file, every critical chunk (IHDR, PLTE, IDAT, IEND, ...) with a matching
// CRC; *header then holds IHDR's fields and the number of palette entries. A file cut short or with a damaged critical chunk fails,
// as libpng fails it. Bytes after IEND are not looked at.
bool png_chunks_complete(const uint8_t* data, size_t size, png_header* header);

// The fields of a JPEG's frame header that the readers use.
struct jpeg_header {
    int64_t width, height;
    int components;
    int frame_marker;  // 0xC0 to 0xCF: the coding process (0xC0, 0xC1 Huffman sequential, 0xC2 progressive)
};

// True when data, a whole JPEG file of size bytes, is a chain of segments and scans from the start
// marker to the end marker each inside the file, with one frame header before the first scan;
// *header then holds its fields. Stray bytes between segments are skipped as libjpeg skips them.
bool jpeg_segments_complete(const uint8_t* data, size_t size, jpeg_header* header);

// A 16-, 32- or 64-bit value of a TIFF file in its byte order.
uint64_t tiff_value(const uint8_t* p, int bytes, bool big_endian);

// One entry of a TIFF file's first directory.
struct tiff_entry {
    unsigned type;   // 1 BYTE, 3 SHORT, 7 UNDEFINED, ...
    uint64_t count;  // values of the type
    uint8_t value[8];  // the field as stored: the values themselves when they fit, else their offset
    int value_bytes;   // of the field: 4, or 8 in BigTIFF
    bool big_endian;
};

// True when the TIFF or BigTIFF file (open at its start) has the tag in its first directory, the
// header and the directory inside the file; *entry then holds it. False for no such tag or any damage
// on the way. The file's position afterwards is unspecified; offsets count from the start.
bool tiff_directory_entry(FILE* file, unsigned tag, tiff_entry* entry);

// The meaning of a TIFF file's first extra sample (ExtraSamples, tag 338: 0 unspecified, 1 associated
// alpha, 2 unassociated alpha), or -1 for a file without one or no TIFF file. The file's position is
// kept.
int tiff_first_extra_sample(FILE* file);
