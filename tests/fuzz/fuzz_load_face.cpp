// Loading one face: a display depth (the four with a layout and two without), one colour filter, a
// file name extension, a face slot, then the file's bytes. The loader opens faces by name and picks the
// reader by the extension, so the bytes go to a memory file, reached through a link of each
// extension's name in a temporary folder.
#include <stdlib.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "fuzz/fuzz_util.h"
#include "load/faces.h"
#include "load/slots.h"
#include "platform/headless.h"
#include "platform/win32.h"
#include "state/viewer_state.h"

static const int DEPTHS[] = {15, 16, 24, 32, 0, 8};
static const char* const EXTENSIONS[] = {".ppm", ".bmp", ".tga", ".jpg", ".jpeg", ".png", "", ".PPM", ".Bmp", ".x"};
static const int EXTENSION_COUNT = sizeof EXTENSIONS / sizeof EXTENSIONS[0];

// Pictures above this many pixels are left to the reader targets: loading them takes long and reaches
// no code that smaller ones miss. A short BMP file may claim 16 MiB of rows, so its header is looked
// at first; other pictures are read once to learn their size.
static const int64_t MAX_LOADED_PIXELS = 1 << 12;

static bool bmp_claims_big_picture(const char* extension, const uint8_t* data, size_t size) {
    if (strcasecmp(extension, ".bmp") != 0 || size < 26) return false;
    int64_t width = (int32_t)(data[18] | data[19] << 8 | data[20] << 16 | (uint32_t)data[21] << 24);
    int64_t height = (int32_t)(data[22] | data[23] << 8 | data[24] << 16 | (uint32_t)data[25] << 24);
    return width * height > MAX_LOADED_PIXELS;
}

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
    const int extension = in.byte() % EXTENSION_COUNT;
    const int slot = in.byte() % 6;
    if (bmp_claims_big_picture(EXTENSIONS[extension], in.data, in.size)) return 0;
    char path[128];
    link_path(path, sizeof path, extension);
    if (ftruncate(memory_fd, 0) != 0 || pwrite(memory_fd, in.data, in.size, 0) != (ssize_t)in.size) abort();

    image picture = {0, 0, nullptr};
    const bool readable = read_picture(&picture, path);
    const int width = picture.width, height = picture.height;
    free_image(&picture);
    if (readable && (int64_t)width * height > MAX_LOADED_PIXELS) return 0;

    // The depth as load_faces takes it from the display.
    headless_reset();
    headless_set_depth(bits);
    viewer_state = viewer_state_record{};
    viewer_state.device_bits = GetDeviceCaps(GetDC(nullptr), BITSPIXEL);
    viewer_state.device_bytes = (viewer_state.device_bits + 7) / 8;
    // Bit 0 asks for gray; the next bits give an order of the three channels, as -t sets it.
    viewer_state.grayscale = filter & 1;
    int order = (filter >> 1) % 27;
    for (int i = 0; i < 3; i++, order /= 3) viewer_state.channel_order[i] = (uint8_t)(order % 3);

    image face = {0, 0, nullptr};
    const int loaded = load_face(&face, path, slot);
    FUZZ_CHECK(loaded == (readable ? 1 : 0));
    if (!loaded) {
        FUZZ_CHECK(face.width == 0 && face.height == 0 && !face.pixels);
        return 0;
    }
    // Slots 0 and 3 are turned a quarter, the others keep the picture's shape.
    const bool turned = slot == 0 || slot == 3;
    FUZZ_CHECK(face.width == (turned ? height : width) && face.height == (turned ? width : height));
    const bool has_layout = bits == 15 || bits == 16 || bits == 24 || bits == 32;
    FUZZ_CHECK((face.pixels != nullptr) == has_layout);
    if (face.pixels) touch_bytes(face.pixels, (size_t)face.width * face.height * viewer_state.device_bytes);
    free_image(&face);
    return 0;
}
