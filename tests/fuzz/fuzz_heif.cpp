// The HEIF reader (HEIC, AVIF) on any bytes, as a file in memory, and the HEIF XMP walker on the same bytes:
// neither may read outside the input, and a packet found is within its limit.
#include "fuzz/fuzz_container.h"
#include "image/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_reader_and_walker(read_heif, heif_xmp_packet, data, size);
}
