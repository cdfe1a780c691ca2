// The face set loader on one file given for all six faces: a display depth (the four with a layout
// and two without), one colour filter, a file name extension, then the file's bytes. The loader opens
// faces by name and picks the reader by the extension, so the bytes go to a memory file, reached
// through a link of each extension's name in a temporary folder.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "fuzz/fuzz_util.h"
#include "load/faces.h"
#include "platform/headless.h"
#include "state/viewer_state.h"

static const int DEPTHS[] = {15, 16, 24, 32, 0, 8};
static const char* const EXTENSIONS[] = {".ppm", ".bmp", ".tga", ".jpg", ".jpeg", ".png", "", ".PPM", ".Bmp", ".x"};
static const int EXTENSION_COUNT = sizeof EXTENSIONS / sizeof EXTENSIONS[0];

static char folder[64];
static int memory_fd = -1;

static void link_path(char* path, size_t size, int extension) {
    snprintf(path, size, "%s/face%s", folder, EXTENSIONS[extension]);
}

static void remove_folder() {
    for (int i = 0; i < EXTENSION_COUNT; i++) {
        char path[128];
        link_path(path, sizeof path, i);
        unlink(path);
    }
    rmdir(folder);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = getenv("TMPDIR");
    snprintf(folder, sizeof folder, "%s/orvex-fuzz-XXXXXX", tmp && strlen(tmp) < 40 ? tmp : "/tmp");
    memory_fd = memfd_create("face", 0);
    if (memory_fd < 0 || !mkdtemp(folder)) abort();
    atexit(remove_folder);
    char target[64];
    snprintf(target, sizeof target, "/proc/self/fd/%d", memory_fd);
    for (int i = 0; i < EXTENSION_COUNT; i++) {
        char path[128];
        link_path(path, sizeof path, i);
        if (symlink(target, path) != 0) abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in = {data, size};
    const int bits = DEPTHS[in.byte() % (sizeof DEPTHS / sizeof DEPTHS[0])];
    const uint8_t filter = in.byte();
    char path[128];
    link_path(path, sizeof path, in.byte() % EXTENSION_COUNT);
    if (ftruncate(memory_fd, 0) != 0 || pwrite(memory_fd, in.data, in.size, 0) != (ssize_t)in.size) abort();

    headless_reset();
    headless_set_depth(bits);
    viewer_state = viewer_state_record{};
    // Bit 0 asks for gray; the next bits give an order of the three channels, as -t sets it.
    viewer_state.grayscale = filter & 1;
    int order = (filter >> 1) % 27;
    for (int i = 0; i < 3; i++, order /= 3) viewer_state.channel_order[i] = (uint8_t)(order % 3);

    char* names[6];
    for (char*& name : names) name = path;
    const int result = load_faces(names);

    FUZZ_CHECK(viewer_state.device_bits == bits && viewer_state.device_bytes == (bits + 7) / 8);
    if (result == 0) {
        FUZZ_CHECK(bits == 15 || bits == 16 || bits == 24 || bits == 32);
        FUZZ_CHECK(viewer_state.span_renderer != nullptr);
        for (const image& face : viewer_state.faces) {
            FUZZ_CHECK(face.width > 0 && face.height > 0 && face.pixels);
            touch_bytes(face.pixels, (size_t)face.width * face.height * viewer_state.device_bytes);
        }
        // Slots 2 and 4 keep the picture's shape, slots 0 and 3 are turned a quarter.
        FUZZ_CHECK(viewer_state.faces[0].width == viewer_state.faces[2].height);
        FUZZ_CHECK(viewer_state.faces[0].height == viewer_state.faces[2].width);
    } else {
        FUZZ_CHECK(viewer_state.span_renderer == nullptr);
    }
    for (image& face : viewer_state.faces) free_image(&face);
    return 0;
}
