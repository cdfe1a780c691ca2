// Blanks and tokens of the command line: blanks are the bytes 1 to 32, tokens runs of bytes above 32
// (compared unsigned), with no quoting. No routine passes the terminating zero.
#pragma once

bool is_blank(unsigned char c);
bool is_token_byte(unsigned char c);
const char* skip_blanks(const char* p);
const char* skip_token(const char* p);
// Passes the blanks at src, copies at most size - 1 bytes of the token that follows into dst with a
// terminating zero, and returns the position just after the whole token.
const char* copy_token(const char* src, int size, char* dst);
