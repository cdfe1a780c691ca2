// Helpers shared by the fuzz targets: the input read as a stream of fields, memory files, and checks
// that end the run as a finding.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "state/image.h"

// A property the code under test broke: libFuzzer records the input as a crash.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                       \
        }                                                                                  \
    } while (0)

// The fuzz input taken from the front: fixed fields first, the rest as it is. Past the end every
// field reads 0.
struct fuzz_input {
    const uint8_t* data;
    size_t size;

    uint8_t byte() {
        if (size == 0) return 0;
        size--;
        return *data++;
    }
    uint16_t u16() { return (uint16_t)(byte() | byte() << 8); }
    uint32_t u32() { return (uint32_t)u16() | (uint32_t)u16() << 16; }
};

// A read-only stream over the bytes, seekable as a regular file is (glibc opens an empty one too).
inline FILE* memory_file(const uint8_t* data, size_t size) {
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// Reads every byte of the buffer, so that the address sanitizer checks its whole extent.
inline void touch_bytes(const uint8_t* p, size_t count) {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < count; i++) sink = sink ^ p[i];
    (void)sink;
}

// The least and the greatest value of each channel over the first bytes of an RGB picture.
inline void channel_ranges(const uint8_t* p, size_t bytes, uint8_t low[3], uint8_t high[3]) {
    for (int c = 0; c < 3; c++) low[c] = 255, high[c] = 0;
    for (size_t i = 0; i + 3 <= bytes; i += 3) {
        for (int c = 0; c < 3; c++) {
            if (p[i + c] < low[c]) low[c] = p[i + c];
            if (p[i + c] > high[c]) high[c] = p[i + c];
        }
    }
}

// One reader of the face file formats on the input as a file; success is the reader's result that
// means success. A picture that was read has a size and every pixel readable; it is left in img for
// the caller to free.
inline bool fuzz_read(int (*reader)(image*, FILE*), int success, const uint8_t* data, size_t size, image* img) {
    FILE* file = memory_file(data, size);
    if (!file) return false;
    const bool read = reader(img, file) == success;
    fclose(file);
    if (read) {
        FUZZ_CHECK(img->width > 0 && img->height > 0 && img->pixels);
        touch_bytes(img->pixels, (size_t)img->width * (size_t)img->height * 3);
    }
    return read;
}

inline void fuzz_reader(int (*reader)(image*, FILE*), int success, const uint8_t* data, size_t size) {
    image img = {0, 0, nullptr};
    fuzz_read(reader, success, data, size, &img);
    free_image(&img);
}

// Texels between two pages that cannot be read, ending at the second: the vector renderers fetch with
// instructions the address sanitizer does not see, so a fetch past either end faults instead.
struct guarded_face {
    uint8_t* mapping;
    size_t mapping_bytes;
    uint8_t* pixels;
};

inline guarded_face new_guarded_face(size_t bytes) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t data_bytes = (bytes + page - 1) / page * page;
    guarded_face face = {nullptr, data_bytes + 2 * page, nullptr};
    void* mapping = mmap(nullptr, face.mapping_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED || mprotect((uint8_t*)mapping + page, data_bytes, PROT_READ | PROT_WRITE) != 0)
        abort();
    face.mapping = (uint8_t*)mapping;
    face.pixels = face.mapping + page + data_bytes - bytes;
    return face;
}
