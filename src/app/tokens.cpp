// Blanks and tokens of the command line, shared by the option parser and the face file names.
#include "app/tokens.h"

bool is_blank(unsigned char c) {
    return c >= 1 && c <= 32;
}

bool is_token_byte(unsigned char c) {
    return c > 32;
}

const char* skip_blanks(const char* p) {
    while (is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

const char* skip_token(const char* p) {
    while (is_token_byte(static_cast<unsigned char>(*p))) ++p;
    return p;
}

const char* copy_token(const char* src, int size, char* dst) {
    const char* start = skip_blanks(src);
    const char* end = skip_token(start);
    if (size <= 0) return end;  // no room even for the terminating zero
    // Copy what fits, leaving one byte for the zero; the caller still passes the whole token.
    long n = end - start;
    if (n > size - 1) n = size - 1;
    for (long i = 0; i < n; ++i) dst[i] = start[i];
    dst[n] = '\0';
    return end;
}
