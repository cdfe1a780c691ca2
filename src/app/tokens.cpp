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
    bool quoted = false;
    for (; *p != '\0'; ++p) {
        if (*p == '"') quoted = !quoted;
        else if (!quoted && is_blank(static_cast<unsigned char>(*p))) break;
    }
    return p;
}

const char* copy_token(const char* src, int size, char* dst) {
    const char* start = skip_blanks(src);
    const char* end = skip_token(start);
    if (size <= 0) return end;  // no room even for the terminating zero
    // Copy the word's bytes that fit, leaving one byte for the zero; the caller still passes the
    // whole token. Inside the token every '"' is a quote, never part of the word.
    long n = 0;
    for (const char* p = start; p != end && n < size - 1; ++p) {
        if (*p != '"') dst[n++] = *p;
    }
    dst[n] = '\0';
    return end;
}
