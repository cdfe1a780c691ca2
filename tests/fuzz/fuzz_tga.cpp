// The TGA reader on any bytes, as a file in memory.
#include "fuzz/fuzz_util.h"
#include "image/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader(read_tga, 0, data, size);
    return 0;
}
