// The option parser and the face file names on any command line: the first byte sets the size of the
// name buffers (1 to FACE_NAME_SIZE), the rest is the line. Line and buffers are heap blocks of
// exactly their size, so that the address sanitizer sees any access beyond them.
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "app/face_names.h"
#include "app/options.h"
#include "app/tokens.h"
#include "fuzz/fuzz_util.h"
#include "image/cube_layout.h"
#include "platform/headless.h"
#include "state/viewer_state.h"

// The parser leaves viewer_state with values the later stages can take.
static void check_options(const char* line, size_t length, const char* rest) {
    FUZZ_CHECK(rest >= line && rest <= line + length);
    FUZZ_CHECK(*rest == '\0' || is_token_byte((unsigned char)*rest));
    // No file names: the help box has been shown, at least once.
    if (*rest == '\0') FUZZ_CHECK(!headless_boxes().empty());
    for (const headless_box& box : headless_boxes()) FUZZ_CHECK(box.caption == "Parametrs");
    for (uint8_t channel : viewer_state.channel_order) FUZZ_CHECK(channel < 3);
    FUZZ_CHECK(viewer_state.view_scale > 0.01 && viewer_state.view_scale < 100.0);
    FUZZ_CHECK(std::isfinite(viewer_state.aspect));
    FUZZ_CHECK(viewer_state.grayscale == 0 || viewer_state.grayscale == 1);
    FUZZ_CHECK(viewer_state.cube_layout >= -1 && viewer_state.cube_layout <= CUBE_LAST_NAMED);  // -1: unknown
}

// With one token left the six names are derived from it: the same name with '0' to '5' at one place.
static void check_derived(char* names[6]) {
    const size_t length = strlen(names[0]);
    size_t differing = length;
    for (int k = 1; k < 6; k++) {
        FUZZ_CHECK(strlen(names[k]) == length);
        for (size_t i = 0; i < length; i++) {
            if (names[k][i] != names[0][i]) {
                FUZZ_CHECK(differing == length || differing == i);
                differing = i;
            }
        }
    }
    FUZZ_CHECK(differing < length);
    for (int k = 0; k < 6; k++) FUZZ_CHECK(names[k][differing] == '0' + k);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in = {data, size};
    const int name_size = 1 + in.byte() % FACE_NAME_SIZE;
    // The line ends at the first zero byte, as a command line does.
    const size_t length = strnlen((const char*)in.data, in.size);
    char* line = (char*)malloc(length + 1);
    memcpy(line, in.data, length);
    line[length] = '\0';

    headless_reset();
    viewer_state = viewer_state_record{};
    const char* rest = parse_options(line);
    check_options(line, length, rest);
    if (*rest != '\0') {
        char* names[6];
        for (char*& name : names) name = (char*)malloc((size_t)name_size);
        const char* error = make_face_names(rest, name_size, names);
        if (error) {
            FUZZ_CHECK(strcmp(error, "Wrong number of filenames") == 0 ||
                       strcmp(error, "Unable to find digit 0..6 in filename") == 0);
        } else {
            for (char* name : names) FUZZ_CHECK(memchr(name, '\0', (size_t)name_size) != nullptr);
            if (*skip_blanks(skip_token(rest)) == '\0') check_derived(names);
        }
        for (char* name : names) free(name);
    }
    free(line);
    return 0;
}
