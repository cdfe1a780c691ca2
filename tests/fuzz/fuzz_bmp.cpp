// The BMP reader on any bytes, as a file in memory.
#include "fuzz/fuzz_util.h"
#include "image/readers.h"

// A short file may claim up to 16 MiB of missing rows, which the reader fills in black. Such claims
// above this many bytes are not read: they take milliseconds each and reach no code that smaller ones
// miss. Claims beyond 16 MiB, which the reader refuses before allocating, are still read.
static const int64_t MAX_ACCEPTED_BYTES = 1 << 18;
static const int64_t MISSING_LIMIT = 16 << 20;

static int64_t le32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 26) {
        const int64_t width = le32(data + 18), height = le32(data + 22);
        const int64_t most = MISSING_LIMIT + (int64_t)size;
        if (width > 0 && height > 0 && (width * 3 + 3) / 4 * 4 <= most / height) {
            const int64_t stored = (width * 3 + 3) / 4 * 4 * height;
            if (stored > MAX_ACCEPTED_BYTES) return 0;
        }
    }
    fuzz_reader(read_bmp, 1, data, size);
    return 0;
}
