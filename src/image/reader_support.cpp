// The limits and the sample conversion shared by the face file readers.
#include "image/reader_support.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/readers.h"

// width x height x 3 must fit in a signed 32-bit int.
static const int64_t MAX_RGB_BYTES = INT32_MAX;
// Deflate's largest expansion: a 258-byte match in two bits.
static const int64_t DEFLATE_MAX_RATIO = 1032;
// A JPEG codes at least one bit for each block of 32 x 32 pixels (8 x 8 at a quarter resolution).
static const int64_t JPEG_MAX_PIXELS_PER_BYTE = 8 * 32 * 32;

// The last failed read's reason, per thread.
static thread_local char failure_text[256];
static thread_local bool failure_takes_bands;

void clear_read_failure() {
    failure_text[0] = '\0';
    failure_takes_bands = false;
}

void note_read_failure(const char* format, ...) {
    if (failure_text[0]) return;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(failure_text, sizeof failure_text, format, arguments);
    va_end(arguments);
}

void note_read_failure_bands() { failure_takes_bands = true; }

bool refuse_read(const char* reason) {
    note_read_failure("%s", reason);
    return false;
}

const char* read_failure() { return failure_text; }

bool read_failure_takes_bands() { return failure_takes_bands; }

const char* picture_failure(const char* path) {
    FILE* probe = fopen(path, "rb");
    if (!probe) return strerror(errno);
    fclose(probe);
    return failure_text;
}

bool rgb_size(int64_t width, int64_t height, size_t* bytes) {
    if (width <= 0 || height <= 0) {
        note_read_failure("damaged: a picture of %.0f x %.0f pixels", (double)width, (double)height);
        return false;
    }
    if (width > MAX_RGB_BYTES / 3 / height) {
        // Tenths of a GiB rounded up, so that a picture just over the limit never reads as at it.
        const double tenths = std::ceil((double)width * (double)height * 3 / (double)(1 << 30) * 10);
        note_read_failure("%.0f x %.0f needs %.1f GiB as RGB; the limit is 2 GiB", (double)width, (double)height,
                          tenths / 10);
        return false;
    }
    *bytes = (size_t)(width * height * 3);
    return true;
}

int64_t bytes_left(FILE* file) {
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
    long end = ftell(file);
    if (fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return (int64_t)end - here;
}

// A picture's buffer is as large as a face: the spare one of a face set load when it has the size,
// otherwise fresh, on huge pages where the system offers them, which spares most of its page faults.
// Every reader writes the whole buffer, so what a spare held does not show.
uint8_t* read_file_bytes(FILE* file, int64_t limit, size_t* size) {
    const int64_t bytes = bytes_left(file);
    if (bytes == 0) note_read_failure("empty");
    if (bytes > limit) note_read_failure("a file of %.0f bytes; the limit is %.0f", (double)bytes, (double)limit);
    if (bytes <= 0 || bytes > limit) return nullptr;
    uint8_t* data = (uint8_t*)malloc((size_t)bytes);
    if (!data) {
        note_read_failure("out of memory for the file's %.0f bytes", (double)bytes);
        return nullptr;
    }
    if (fread(data, 1, (size_t)bytes, file) != (size_t)bytes) {
        note_read_failure("cannot be read whole");
        free(data);
        return nullptr;
    }
    *size = (size_t)bytes;
    return data;
}

bool allocate_rgb(image* img, int width, int height, size_t bytes) {
    uint8_t* pixels = take_spare_picture(bytes);
    if (!pixels) pixels = allocate_pixels(bytes);
    if (!pixels) {
        note_read_failure("out of memory for %d x %d pixels", width, height);
        return false;
    }
    img->width = width;
    img->height = height;
    img->pixels = pixels;
    return true;
}

static void note_small_file(int64_t width, int64_t height, int64_t file_bytes) {
    note_read_failure("truncated or damaged: %.0f bytes cannot hold %.0f x %.0f pixels", (double)file_bytes,
                      (double)width, (double)height);
}

// The callers have passed rgb_size, so width x height < 2^31 and every product below fits in 64 bits.
bool png_fits_in_file(int64_t width, int64_t height, int channels, int bit_depth, int64_t file_bytes) {
    if (file_bytes < 0) return true;
    int64_t row_bytes = 1 + (width * channels * bit_depth + 7) / 8;
    if (row_bytes * height <= DEFLATE_MAX_RATIO * file_bytes) return true;
    note_small_file(width, height, file_bytes);
    return false;
}

bool jpeg_fits_in_file(int64_t width, int64_t height, int64_t file_bytes) {
    if (file_bytes < 0) return true;
    if (width * height <= JPEG_MAX_PIXELS_PER_BYTE * file_bytes) return true;
    note_small_file(width, height, file_bytes);
    return false;
}

bool coded_fits_in_file(int64_t width, int64_t height, int64_t file_bytes) {
    if (file_bytes < 0) return true;
    if (width * height <= CODED_MAX_PIXELS_PER_BYTE * file_bytes) return true;
    note_small_file(width, height, file_bytes);
    return false;
}

// round(c x a x 255 / max^2): max^2 is odd, so there is never a tie; c x a x 255 < 2^40. The divisor is
// a constant, which the compiler turns into a multiplication.
template <uint64_t MAX>
static uint8_t over_black(uint64_t colour, uint64_t alpha) {
    const uint64_t divisor = MAX * MAX;
    return (uint8_t)((colour * alpha * 255 + divisor / 2) / divisor);
}

template <uint64_t MAX>
static void wide_to_rgb(const uint16_t* p, int red, int blue, size_t count, uint8_t* rgb) {
    for (size_t i = 0; i < count; i++, p += 4, rgb += 3) {
        rgb[0] = over_black<MAX>(p[red], p[3]);
        rgb[1] = over_black<MAX>(p[1], p[3]);
        rgb[2] = over_black<MAX>(p[blue], p[3]);
    }
}

void rgba_to_rgb(const void* samples, int bits, sample_order order, size_t count, uint8_t* rgb) {
    const int red = order == SAMPLES_RGBA ? 0 : 2, blue = 2 - red;
    const uint16_t* wide = (const uint16_t*)samples;
    switch (bits) {
    case 16: wide_to_rgb<65535>(wide, red, blue, count, rgb); return;
    case 12: wide_to_rgb<4095>(wide, red, blue, count, rgb); return;
    case 10: wide_to_rgb<1023>(wide, red, blue, count, rgb); return;
    default: break;
    }
    const uint8_t* p = (const uint8_t*)samples;
    for (size_t i = 0; i < count; i++, p += 4, rgb += 3) {
        // Opaque pixels, the most common by far, come out as they are (what the rule gives them).
        if (p[3] == 255) {
            rgb[0] = p[red];
            rgb[1] = p[1];
            rgb[2] = p[blue];
            continue;
        }
        rgb[0] = over_black<255>(p[red], p[3]);
        rgb[1] = over_black<255>(p[1], p[3]);
        rgb[2] = over_black<255>(p[blue], p[3]);
    }
}

int png_channel_count(int colour_type) {
    switch (colour_type) {
    case 0: return 1;  // gray
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // gray and alpha
    case 6: return 4;  // RGB and alpha
    default: return 0;
    }
}

static uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// The CRC of PNG chunks (ISO 3309, reflected polynomial 0xEDB88320), bit by bit: the walk runs
// once per file over its critical chunks, where speed does not matter next to decoding.
static uint32_t png_crc(const uint8_t* data, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

static const size_t PNG_FILE_SIGNATURE = 8;
static const size_t PNG_IHDR_LENGTH = 13;
// The chunk length field holds at most 2^31 - 1.
static const uint32_t PNG_MAX_CHUNK = 0x7FFFFFFFu;

bool png_chunks_complete(const uint8_t* data, size_t size, png_header* header) {
    if (size < PNG_FILE_SIGNATURE) return false;
    // From here on at <= size: every step stays inside the file.
    size_t at = PNG_FILE_SIGNATURE;
    bool first = true;
    header->palette_entries = 0;
    while (size - at >= 12) {
        const uint32_t length = be32(data + at);
        if (length > PNG_MAX_CHUNK || length > size - at - 12) return false;
        const uint8_t* type = data + at + 4;
        const bool critical = !(type[0] & 0x20);
        if (critical && png_crc(type, 4 + (size_t)length) != be32(type + 4 + length)) return false;
        const bool ihdr = memcmp(type, "IHDR", 4) == 0;
        if (first != ihdr) return false;
        if (ihdr) {
            if (length != PNG_IHDR_LENGTH) return false;
            header->width = be32(type + 4);
            header->height = be32(type + 8);
            header->bit_depth = type[12];
            header->colour_type = type[13];
        }
        if (memcmp(type, "PLTE", 4) == 0) header->palette_entries = (int)(length / 3);
        if (memcmp(type, "IEND", 4) == 0) return true;
        first = false;
        at += 12 + (size_t)length;
    }
    return false;
}

static const int JPEG_SOI = 0xD8, JPEG_EOI = 0xD9, JPEG_SOS = 0xDA;

// True for the markers that stand alone, without a length: RST0 to RST7, SOI, EOI, TEM.
static bool jpeg_standalone(int marker) { return (marker >= 0xD0 && marker <= 0xD9) || marker == 0x01; }

// Frame headers SOF0 to SOF15, but not DHT (0xC4), JPG (0xC8) and DAC (0xCC).
static bool jpeg_frame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool jpeg_segments_complete(const uint8_t* data, size_t size, jpeg_header* header) {
    if (size < 2 || data[0] != 0xFF || data[1] != JPEG_SOI) return false;
    size_t at = 2;
    bool framed = false;
    for (;;) {
        // A marker: 0xFF, any number of fill bytes 0xFF, the code. Other bytes before it are skipped.
        while (at < size && data[at] != 0xFF) at++;
        while (at < size && data[at] == 0xFF) at++;
        if (at >= size) return false;
        const int marker = data[at++];
        if (marker == JPEG_EOI) return framed;
        if (jpeg_standalone(marker) || marker == 0) continue;
        if (size - at < 2) return false;
        const size_t length = (size_t)data[at] << 8 | data[at + 1];
        if (length < 2 || length > size - at) return false;
        if (jpeg_frame(marker)) {
            if (framed || length < 8) return false;
            framed = true;
            header->frame_marker = marker;
            header->height = (int64_t)data[at + 3] << 8 | data[at + 4];
            header->width = (int64_t)data[at + 5] << 8 | data[at + 6];
            header->components = data[at + 7];
        }
        at += length;
        if (marker != JPEG_SOS) continue;
        if (!framed) return false;
        // The coded data of the scan runs to the next marker that is not a stuffed 0xFF 0x00, a
        // restart marker or fill.
        for (;; at++) {
            if (size - at < 2) return false;
            if (data[at] != 0xFF) continue;
            const int next = data[at + 1];
            if (next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
        }
    }
}

uint64_t tiff_value(const uint8_t* p, int bytes, bool big_endian) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)p[big_endian ? bytes - 1 - i : i] << (8 * i);
    return v;
}

// Offsets are within the file's size, which bytes_left took from a long.
static bool tiff_read_at(FILE* file, uint64_t offset, uint8_t* data, size_t count) {
    if (offset > (uint64_t)LONG_MAX || fseek(file, (long)offset, SEEK_SET) != 0) return false;
    return fread(data, 1, count, file) == count;
}

// TIFF ("II*\0", "MM\0*") and BigTIFF ("II+\0", "MM\0+" with 8-byte offsets): the header, then the
// first directory's entries in turn, the directory and every entry checked to lie inside the file.
bool tiff_directory_entry(FILE* file, unsigned tag, tiff_entry* entry) {
    const int64_t file_bytes = bytes_left(file);
    const long start = ftell(file);
    uint8_t header[16];
    if (file_bytes < 8 || start < 0 || fread(header, 1, 8, file) != 8) return false;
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
    if (!tiff_read_at(file, (uint64_t)start + directory, field, (size_t)count_bytes)) return false;
    const uint64_t entries = tiff_value(field, count_bytes, big_endian);
    const uint64_t first = directory + (uint64_t)count_bytes;
    if (entries > (size - first) / (uint64_t)entry_bytes) return false;
    for (uint64_t i = 0; i < entries; i++) {
        uint8_t bytes[20];
        if (!tiff_read_at(file, (uint64_t)start + first + i * (uint64_t)entry_bytes, bytes, (size_t)entry_bytes))
            return false;
        if (tiff_value(bytes, 2, big_endian) != tag) continue;
        entry->type = (unsigned)tiff_value(bytes + 2, 2, big_endian);
        entry->count = tiff_value(bytes + 4, field_bytes, big_endian);
        memcpy(entry->value, bytes + 4 + field_bytes, (size_t)field_bytes);
        entry->value_bytes = field_bytes;
        entry->big_endian = big_endian;
        return true;
    }
    return false;
}

int tiff_first_extra_sample(FILE* file) {
    tiff_entry entry;
    // SHORT values; the first sits in the entry's own field whatever the count.
    const long start = ftell(file);
    const bool found = start >= 0 && tiff_directory_entry(file, 338, &entry) && entry.type == 3 && entry.count > 0;
    if (start < 0 || fseek(file, start, SEEK_SET) != 0) return -1;
    if (!found) return -1;
    if (entry.count > (uint64_t)entry.value_bytes / 2) {
        const int64_t file_bytes = bytes_left(file);
        const uint64_t offset = tiff_value(entry.value, entry.value_bytes, entry.big_endian);
        uint8_t first[2];
        const bool inside = file_bytes >= 2 && offset <= (uint64_t)file_bytes - 2;
        const bool read = inside && tiff_read_at(file, (uint64_t)start + offset, first, 2);
        if (fseek(file, start, SEEK_SET) != 0 || !read) return -1;
        return (int)tiff_value(first, 2, entry.big_endian);
    }
    return (int)tiff_value(entry.value, 2, entry.big_endian);
}
