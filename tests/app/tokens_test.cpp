// The command-line token routines: which bytes are blanks, where a token ends with its quoted parts,
// and copying a token's word into a small buffer.
#include <gtest/gtest.h>

#include <string>

#include "app/tokens.h"
#include "app_test_util.h"

TEST(Tokens, BytesAreClassifiedUnsigned) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(is_blank(static_cast<unsigned char>(c)), c >= 1 && c <= 32);
        EXPECT_EQ(is_token_byte(static_cast<unsigned char>(c)), c > 32);
    }
}

TEST(Tokens, SkipRoutinesStopAtTheTerminatingZero) {
    struct skip_case {
        std::string text;
        size_t after_blanks;
        size_t after_token;  // skip_token applied where skip_blanks stopped
    };
    const skip_case cases[] = {
        {"", 0, 0},
        {" \t\r\n\x01\x1f", 6, 6},
        {"  ab c", 2, 4},
        {"\x7f\x80\xff\"q\" x", 0, 6},
        {"\x1f" "abc", 1, 4},
        // Inside quotes blanks belong to the token; a quote anywhere in a word opens or closes.
        {" \"My Pictures\\pano 1.jpg\" x", 1, 25},
        {"a\"b c\"d e", 0, 7},
        {"\"\" x", 0, 2},
        {"\"a\"\"b c\" d", 0, 8},
        {"\"open to the end ", 0, 17},  // no closing quote: the rest of the line
        {"\"", 0, 1},
    };
    for (const skip_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> line = exact_line(c.text);
        const char* blanks_end = skip_blanks(line.data());
        EXPECT_EQ(static_cast<size_t>(blanks_end - line.data()), c.after_blanks);
        EXPECT_EQ(static_cast<size_t>(skip_token(blanks_end) - line.data()), c.after_token);
    }
}

TEST(Tokens, CopyTokenCutsToTheBufferAndPassesTheWholeToken) {
    struct copy_case {
        std::string text;
        int size;
        std::string copied;
        size_t end;
    };
    const copy_case cases[] = {
        {"  abc def", 8, "abc", 5},
        {"abcdefgh rest", 4, "abc", 8},  // cut to size - 1, position after the whole token
        {"abc", 4, "abc", 3},             // exactly fits
        {"abc", 1, "", 3},                // room for the zero only
        {" \t ", 8, "", 3},               // no token left: empty, at the end
        {"", 8, "", 0},
        {"\xe9t\xe9\x01x", 8, "\xe9t\xe9", 3},
        // Quotes are removed, blanks inside kept, backslashes ordinary bytes.
        {" \"C:\\My Pictures\\p.jpg\" next", 32, "C:\\My Pictures\\p.jpg", 23},
        {"a\"b c\"d", 8, "ab cd", 7},
        {"\"\" x", 8, "", 2},                    // an empty word, yet a token
        {"\"\"\"\"ab", 8, "ab", 6},
        {"\"to the end\t", 32, "to the end\t", 12},
        {"\"ab cd\" x", 4, "ab ", 7},             // the word cut, the whole token passed
        {"\"a\"\"b\"", 2, "a", 6},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> line = exact_line(c.text);
        std::vector<char> dst(c.size);  // exact size: any write past it is caught
        const char* end = copy_token(line.data(), c.size, dst.data());
        EXPECT_EQ(static_cast<size_t>(end - line.data()), c.end);
        EXPECT_EQ(std::string(dst.data()), c.copied);
    }
}

TEST(Tokens, CopyTokenWithoutRoomWritesNothing) {
    std::vector<char> line = exact_line(" abc d");
    char guard = '#';
    EXPECT_EQ(copy_token(line.data(), 0, &guard), line.data() + 4);
    EXPECT_EQ(guard, '#');
}
