// The six face file names: six names as given, or six derived from one through its last index digit.
#include "app/face_names.h"

#include <cstring>

#include "app/tokens.h"
#include "load/multires.h"
#include "state/viewer_state.h"

static const char WRONG_COUNT[] = "Wrong number of filenames";
static const char NO_DIGIT[] = "Unable to find digit 0..6 in filename";
static const char TOO_LONG[] = "File name too long";
static const char UNKNOWN_LAYOUT[] = "Unknown cube layout: -c takes 6x1, 1x6, 3x2, cross or eac";

char* face_index_digit(char* name) {
    char* index = nullptr;
    for (char* c = name; *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '5') index = c;
    }
    return index;
}

// The one-name form: names[k] gets digit k at names[0]'s index digit.
static const char* derive_names(char* names[6]) {
    char* index = face_index_digit(names[0]);
    if (index == nullptr) return NO_DIGIT;
    size_t position = static_cast<size_t>(index - names[0]);
    size_t bytes = strlen(names[0]) + 1;
    for (int k = 0; k < 6; ++k) {
        if (k > 0) memcpy(names[k], names[0], bytes);
        names[k][position] = static_cast<char>('0' + k);
    }
    return nullptr;
}

const char* make_face_names(const char* rest, int size, char* names[6]) {
    if (size < 1) return WRONG_COUNT;  // no buffer can hold even an empty name
    const char* p = rest;
    for (int i = 0; i < 6; ++i) {
        const char* next = copy_token(p, size, names[i]);
        // No token was left: exactly one name, or a wrong count. A quoted empty name is a name.
        if (*skip_blanks(p) == '\0') return i == 1 ? derive_names(names) : WRONG_COUNT;
        p = next;
    }
    return nullptr;  // tokens after the sixth are never looked at
}

const char* make_equirect_names(const char* rest, int size, char* names[6]) {
    if (size < 1) return WRONG_COUNT;
    const char* p = copy_token(rest, size, names[0]);
    if (*skip_blanks(rest) == '\0' || *skip_blanks(p) != '\0') return WRONG_COUNT;  // none, or more than one
    size_t bytes = strlen(names[0]) + 1;
    for (int k = 1; k < 6; ++k) memcpy(names[k], names[0], bytes);
    return nullptr;
}

const char* make_names(const char* rest, int size, char* names[6]) {
    if (viewer_state.cube_layout < 0) return UNKNOWN_LAYOUT;
    if (viewer_state.equirect || viewer_state.cube_layout != 0) return make_equirect_names(rest, size, names);
    // A pyramid's config (or its folder) is one name without an index digit.
    if (make_equirect_names(rest, size, names) == nullptr && is_multires_name(names[0])) return nullptr;
    return make_face_names(rest, size, names);
}

const char* make_names_of(const char* name, int size, char* names[6]) {
    if (viewer_state.cube_layout < 0) return UNKNOWN_LAYOUT;
    const size_t bytes = strlen(name) + 1;
    if (size < 1 || bytes > (size_t)size) return TOO_LONG;
    for (int k = 0; k < 6; ++k) memcpy(names[k], name, bytes);
    if (viewer_state.equirect || viewer_state.cube_layout != 0 || is_multires_name(name)) return nullptr;
    return derive_names(names);
}
