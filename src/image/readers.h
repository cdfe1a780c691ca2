// Readers of the face file formats into RGB images. Each takes an empty record and a file open in byte
// mode at its start; none closes the file. Note the senses: read_ppm, read_tga, read_jpeg, read_png,
// read_webp, read_heif and read_tiff return 0 on success and 1 on failure, read_bmp returns 1 on success
// and 0 on failure. The library readers (JPEG, PNG, WebP, HEIF, TIFF) leave the record untouched when
// they fail; they go through libjpeg, libpng, libwebp, libheif and libtiff on Linux and through the
// Windows Imaging Component in the Windows build (the build picks the source file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "state/image.h"

int read_ppm(image* img, FILE* file);
int read_tga(image* img, FILE* file);
int read_bmp(image* img, FILE* file);
int read_jpeg(image* img, FILE* file);
int read_png(image* img, FILE* file);
int read_webp(image* img, FILE* file);
// HEIF, HEIC and AVIF.
int read_heif(image* img, FILE* file);
int read_tiff(image* img, FILE* file);

// Why the last read of this thread failed, in a few words for a line that names the file: "truncated",
// "damaged JPEG data (...)", "65500 x 32750 needs 6.0 GiB as RGB; the limit is 2 GiB", ...; empty
// after a read that succeeded or said nothing. Every reader clears it when it starts and sets it where
// it refuses; a thread's own, since the tile loader reads too.
const char* read_failure();
// True when that failure was the record's size limit on a JPEG or TIFF, which read_jpeg_rows and
// read_tiff_rows read all the same.
bool read_failure_takes_bands();
// Why path could not be read: the system's reason when it cannot be opened, else read_failure();
// empty when neither says.
const char* picture_failure(const char* path);
// The reason's writers: cleared as a read starts; a note is kept only when none is yet, so the first
// failure point reached, the innermost, names it. A loader that fails for a reason of its own (a
// pyramid's config) notes it the same way.
void clear_read_failure();
void note_read_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where a picture read in bands of rows goes: its size before any row, then its rows top to bottom.
struct row_sink {
    // False refuses the picture.
    bool (*begin)(void* user, int width, int height);
    // Rows first .. first + count - 1, count x width x 3 bytes; false stops the read.
    bool (*take)(void* user, const uint8_t* rgb, int first, int count);
    void* user;
};
// Pictures of any size the format holds, read as read_jpeg and read_tiff read them, every check
// kept but the record's limit, which applies to one band: band_rows rows at a time (a TIFF in tiles:
// a row of tiles) into sink, at most as many bytes as the record holds. 0 on success; 1 on failure,
// sink's refusals included. Linux only.
// The whole picture is at most MAX_BANDED_RGB_BYTES as RGB.
const int64_t MAX_BANDED_RGB_BYTES = (int64_t)1 << 40;
int read_jpeg_rows(FILE* file, int band_rows, const row_sink* sink);
int read_tiff_rows(FILE* file, int band_rows, const row_sink* sink);

// Bytes that begin every JPEG and every PNG file; read_picture peeks at them to fall back to TGA.
const int JPEG_SIGNATURE_SIZE = 3;
const int PNG_SIGNATURE_SIZE = 8;
// True when the count first bytes of a file begin as a JPEG (or a PNG) file does.
bool is_jpeg_signature(const uint8_t* start, size_t count);
bool is_png_signature(const uint8_t* start, size_t count);
