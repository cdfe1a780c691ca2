// Blanks and tokens of the command line: blanks are the bytes 1 to 32 (compared unsigned), a token a
// run of other bytes, in which each '"' starts or ends a quoted part where blanks belong to the token.
// The quotes themselves are no part of the word; there are no escapes, so that a backslash stays an
// ordinary byte of a Windows path, and a quote left open takes the rest of the line. A word without
// '"' is exactly the run of bytes above 32. No routine passes the terminating zero.
#pragma once

bool is_blank(unsigned char c);
bool is_token_byte(unsigned char c);
const char* skip_blanks(const char* p);
// Passes the token at p, quoted parts included; p itself when a blank or the end is there.
const char* skip_token(const char* p);
// Passes the blanks at src, copies the word of the token that follows (its quotes removed), at most
// size - 1 bytes of it, into dst with a terminating zero, and returns the position just after the
// whole token. `""` is a token whose word is empty: compare the returned position to tell it from none.
const char* copy_token(const char* src, int size, char* dst);
