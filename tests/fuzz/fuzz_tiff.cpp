// The TIFF reader on any bytes, as a file in memory, and the TIFF XMP walker and the extra-sample
// look-up (the Windows build's) on the same bytes: none may read outside the input, a packet found is
// within its limit, and the look-up keeps the file's position.
#include "fuzz/fuzz_container.h"
#include "image/reader_support.h"
#include "image/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = memory_file(data, size);
    if (file) {
        const int extra = tiff_first_extra_sample(file);
        FUZZ_CHECK(extra >= -1 && extra <= 0xFFFF && ftell(file) == 0);
        fclose(file);
    }
    return fuzz_reader_and_walker(read_tiff, tiff_xmp_packet, data, size);
}
