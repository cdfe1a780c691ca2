// The readers of the three simple face formats: raw PPM ("P6"), uncompressed true-colour TGA (type 2)
// and 24-bit BMP.
//
// Each checks its header in one order: magic and fixed fields, each dimension, the size product
// (overflow-checked), the bytes the file can still supply, and only then allocates and reads. Pixel
// data goes straight into the image buffer; colour swaps and row reversals work in place. The JPEG and
// PNG signature tests live here too, since both builds' readers of those formats use them.
#include "image/readers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/reader_support.h"
#include "image/transforms.h"

// PPM header lines are read at most 255 characters at a time.
static const int PPM_LINE_SIZE = 256;
static const int TGA_HEADER_SIZE = 18;
static const int BMP_HEADER_SIZE = 54;
// A short BMP file still loads, its missing rows black; but the rows it lacks may exceed neither
// what it holds nor this many bytes, whichever is more, so a tiny file cannot claim a huge allocation
// while a large file cut short still loads.
static const int64_t BMP_MISSING_LIMIT = 16 << 20;

static uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

static int32_t le32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Blue, green, red becomes red, green, blue in every pixel.
static void swap_red_blue(image* img) {
    size_t count = (size_t)img->width * (size_t)img->height;
    uint8_t* p = img->pixels;
    for (size_t i = 0; i < count; i++, p += 3) {
        uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
}

// A picture that the file cannot hold whole: noted with what it holds of it, then 1.
static int note_truncated(int64_t left, size_t bytes) {
    note_read_failure("truncated: %.0f of its %.0f bytes of pixels", (double)(left > 0 ? left : 0), (double)bytes);
    return 1;
}

static const char NOT_A_PICTURE[] = "not a picture this program reads (nor an uncompressed TGA)";

// Two decimal integers, as "%d%d" scans them; numbers beyond the range of long saturate instead of
// overflowing, and the size checks then refuse them.
static bool scan_size(const char* line, int64_t* width, int64_t* height) {
    char* end;
    long w = strtol(line, &end, 10);
    if (end == line) return false;
    line = end;
    long h = strtol(line, &end, 10);
    if (end == line) return false;
    *width = w;
    *height = h;
    return true;
}

// A refusal of the simple readers: noted, then 1.
static int refused(const char* reason) {
    refuse_read(reason);
    return 1;
}

int read_ppm(image* img, FILE* file) {
    clear_read_failure();
    char line[PPM_LINE_SIZE];
    // Magic line: "P6", the rest of the line ignored.
    if (!fgets(line, PPM_LINE_SIZE, file) || line[0] != 'P' || line[1] != '6')
        return refused("not a binary PPM (P6)");
    // Comment lines only here, between the magic and the size line.
    do {
        if (!fgets(line, PPM_LINE_SIZE, file)) return refused("truncated in its PPM header");
    } while (line[0] == '#');
    int64_t width, height;
    size_t bytes;
    if (!scan_size(line, &width, &height)) return refused("damaged: no size in its PPM header");
    if (!rgb_size(width, height, &bytes)) return 1;
    // The maximum sample value: read and ignored, every sample is one byte.
    if (!fgets(line, PPM_LINE_SIZE, file)) return refused("truncated in its PPM header");

    // A file too short for its raster would fail after the read anyway; refuse it before allocating.
    int64_t left = bytes_left(file);
    if (left >= 0 && left < (int64_t)bytes) return note_truncated(left, bytes);
    if (!allocate_rgb(img, (int)width, (int)height, bytes)) return 1;
    // The raster is already red, green, blue, top row first.
    if (fread(img->pixels, 1, bytes, file) == bytes) return 0;
    return refused("truncated");
}

// Moves past count bytes of a stream that cannot seek; false when the file ends first.
static bool skip_by_reading(FILE* file, int count) {
    for (int i = 0; i < count; i++)
        if (fgetc(file) == EOF) return false;
    return true;
}

int read_tga(image* img, FILE* file) {
    clear_read_failure();
    uint8_t header[TGA_HEADER_SIZE];
    // TGA is also what a name of no known format is read as: a file that is not one is "not a picture".
    if (fread(header, 1, TGA_HEADER_SIZE, file) != (size_t)TGA_HEADER_SIZE) return refused(NOT_A_PICTURE);
    if (header[2] != 2) return refused(NOT_A_PICTURE);
    const int id_length = header[0];
    const int width = (int)le16(header + 12), height = (int)le16(header + 14);
    size_t bytes;
    if (!rgb_size(width, height, &bytes)) return 1;

    // The image ID and the whole pixel block must still be in the file.
    int64_t left = bytes_left(file);
    if (left >= 0 && left < id_length + (int64_t)bytes) return note_truncated(left - id_length, bytes);
    if (!allocate_rgb(img, width, height, bytes)) return 1;

    // The pixels follow the image ID at once; a colour map is not skipped.
    if (left >= 0) {
        if (fseek(file, id_length, SEEK_CUR) != 0) return refused("truncated");
    } else if (!skip_by_reading(file, id_length)) {
        return refused("truncated");
    }
    if (fread(img->pixels, 1, bytes, file) != bytes) return refused("truncated");
    swap_red_blue(img);
    // Descriptor bit 5 clear: the first stored row is the bottom one.
    if (!(header[17] & 0x20)) flip_image(img, 0);
    return 0;
}

// The same for read_bmp, whose failure is 0.
static int bmp_refused(const char* reason) {
    refuse_read(reason);
    return 0;
}

int read_bmp(image* img, FILE* file) {
    clear_read_failure();
    uint8_t header[BMP_HEADER_SIZE];
    if (fread(header, 1, BMP_HEADER_SIZE, file) != (size_t)BMP_HEADER_SIZE) return bmp_refused("not a picture (too short for a BMP header)");
    if (header[0] != 'B' || header[1] != 'M') return bmp_refused("not a BMP");
    if (le16(header + 26) != 1 || le16(header + 28) != 24) {
        note_read_failure("a BMP of %u bits a pixel; only 24-bit BMP is read", (unsigned)le16(header + 28));
        return 0;
    }
    // Bottom-up files only: a height of 0 or less (top-down files included) is refused.
    const int32_t width = le32(header + 18), height = le32(header + 22);
    if (height < 0) return bmp_refused("a top-down BMP, which is not read");
    size_t bytes;
    if (!rgb_size(width, height, &bytes)) return 0;
    // Stored rows are padded to a multiple of 4 bytes.
    const size_t row_length = ((size_t)width * 3 + 3) & ~(size_t)3;
    const size_t row_bytes = (size_t)width * 3;

    // The rows are read from offset 54 on, where the header read left the file, whatever bfOffBits
    // says. Missing rows are allowed, up to a limit.
    int64_t left = bytes_left(file);
    if (left >= 0) {
        int64_t missing = (int64_t)row_length * height - left;
        if (missing > left && missing > BMP_MISSING_LIMIT) {
            note_truncated(left, row_length * height);
            return 0;
        }
    }

    uint8_t* row = (uint8_t*)malloc(row_length);
    if (!row) return bmp_refused("out of memory for a row");
    if (!allocate_rgb(img, width, height, bytes)) {
        free(row);
        return 0;
    }
    // Stored row k is image row height - 1 - k, blue, green, red in each pixel; it is copied into
    // place as red, green, blue in the same pass. Whatever the file does not supply stays black.
    for (int32_t k = 0; k < height; k++) {
        size_t got = fread(row, 1, row_length, file);
        if (got < row_length) memset(row + got, 0, row_length - got);
        const uint8_t* in = row;
        uint8_t* out = img->pixels + (size_t)(height - 1 - k) * row_bytes;
        // Each pixel but the last as one 4-byte load and store, its bytes reversed: the fourth byte
        // read is the next pixel's and the fourth written is overwritten by it, both inside the row.
        for (int32_t i = 0; i + 1 < width; i++, in += 3, out += 3) {
            uint32_t v;
            memcpy(&v, in, 4);
            v = __builtin_bswap32(v) >> 8;
            memcpy(out, &v, 4);
        }
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    free(row);
    return 1;
}

bool is_jpeg_signature(const uint8_t* start, size_t count) {
    static const uint8_t SIGNATURE[JPEG_SIGNATURE_SIZE] = {0xFF, 0xD8, 0xFF};
    return count >= (size_t)JPEG_SIGNATURE_SIZE && memcmp(start, SIGNATURE, JPEG_SIGNATURE_SIZE) == 0;
}

bool is_png_signature(const uint8_t* start, size_t count) {
    static const uint8_t SIGNATURE[PNG_SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return count >= (size_t)PNG_SIGNATURE_SIZE && memcmp(start, SIGNATURE, PNG_SIGNATURE_SIZE) == 0;
}
