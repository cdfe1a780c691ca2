// The six face file names: six given, one given with its index digit, and the wrong counts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/face_names.h"
#include "app_test_util.h"
#include "state/viewer_state.h"

namespace {

const std::string WRONG_COUNT = "Wrong number of filenames";
const std::string NO_DIGIT = "Unable to find digit 0..6 in filename";

struct name_result {
    std::string error;  // empty on success
    std::array<std::string, 6> names;
};

// Runs make_face_names on an exact-size copy of rest with six exact-size buffers of size bytes.
name_result make_names(const std::string& rest, int size = FACE_NAME_SIZE) {
    std::vector<char> line = exact_line(rest);
    std::vector<std::vector<char>> buffers(6, std::vector<char>(size, '\0'));
    char* names[6];
    for (int i = 0; i < 6; ++i) names[i] = buffers[i].data();
    const char* error = make_face_names(line.data(), size, names);
    name_result result;
    if (error != nullptr) result.error = error;
    for (int i = 0; i < 6; ++i) result.names[i] = std::string(names[i]);
    return result;
}

// The six names that differ only at position, where they hold '0' to '5'.
std::array<std::string, 6> derived(const std::string& name, size_t position) {
    std::array<std::string, 6> names;
    for (int k = 0; k < 6; ++k) {
        names[k] = name;
        names[k][position] = static_cast<char>('0' + k);
    }
    return names;
}

}  // namespace

TEST(FaceNames, SixNamesAreTakenAsGiven) {
    const std::array<std::string, 6> six = {"f.bmp", "r9.tga", "b", "l", "u\xe9.ppm", "-d"};
    for (const std::string& rest : {std::string("f.bmp r9.tga b \"l\" u\xe9.ppm -d"),
                                    std::string("f.bmp\tr9.tga  b\r\n\"l\" u\xe9.ppm -d  "),
                                    std::string("f.bmp r9.tga b \"l\" u\xe9.ppm -d seventh eighth")}) {
        SCOPED_TRACE(rest);
        name_result r = make_names(rest);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.names, six);
    }
}

TEST(FaceNames, QuotedNamesKeepTheirBlanks) {
    const std::array<std::string, 6> six = {"My Pano0.bmp", "b", "", "C:\\x y\\d", "e e", "f"};
    name_result r = make_names("\"My Pano0.bmp\" b \"\" \"C:\\x y\\d\" e\" \"e f");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.names, six);
    // One quoted name is indexed as any other; an empty one is a name without a digit.
    r = make_names("  \"My Pano 3.bmp\"  ");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.names, derived("My Pano 3.bmp", 8));
    EXPECT_EQ(make_names("\"\"").error, NO_DIGIT);
    EXPECT_EQ(make_names("\"a0 b0\" \"c").error, WRONG_COUNT);
}

TEST(FaceNames, OneNameIsIndexedAtItsLastDigitFromZeroToFive) {
    struct one_case {
        std::string rest;
        std::string name;
        size_t position;
    };
    const one_case cases[] = {
        {"pano3.bmp", "pano3.bmp", 4},
        {"  pano0.bmp  ", "pano0.bmp", 4},
        {"img5_2.tga", "img5_2.tga", 5},        // the '5' before the last index digit stays
        {"set2\\view.bmp", "set2\\view.bmp", 3},  // a directory's digit counts like any other
        {"dir4/pano9.bmp", "dir4/pano9.bmp", 3},  // '6' to '9' are no index digits
        {"x6789.tg1", "x6789.tg1", 8},          // the extension counts too
    };
    for (const one_case& c : cases) {
        SCOPED_TRACE(c.rest);
        name_result r = make_names(c.rest);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.names, derived(c.name, c.position));
    }
    for (const std::string rest : {"shot7.bmp", "pano.bmp", "a6b7c8d9", "\xb3\xb5"}) {
        SCOPED_TRACE(rest);
        EXPECT_EQ(make_names(rest).error, NO_DIGIT);
    }
}

TEST(FaceNames, WrongCounts) {
    for (const std::string rest : {"", "   ", "a0 b0", "a b c", "a b c d", "a b c d e", "a0 b0\t"}) {
        SCOPED_TRACE(rest);
        EXPECT_EQ(make_names(rest).error, WRONG_COUNT);
    }
}

TEST(FaceNames, LongNamesAreCutTo259Bytes) {
    // The one name: its '4' lies beyond byte 259, so the index position is the earlier '3'.
    std::string one = std::string(100, 'a') + "3" + std::string(200, 'b') + "4.bmp";
    name_result r = make_names(one);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.names, derived(one.substr(0, 259), 100));

    // With every index digit beyond the cut there is none.
    EXPECT_EQ(make_names(std::string(300, 'c') + "3.bmp").error, NO_DIGIT);

    // The next name starts after the whole long token.
    std::string six = std::string(270, 'd') + "0 b c d e f";
    r = make_names(six);
    EXPECT_EQ(r.error, "");
    const std::array<std::string, 6> expected = {std::string(259, 'd'), "b", "c", "d", "e", "f"};
    EXPECT_EQ(r.names, expected);
    EXPECT_EQ(make_names(std::string(270, 'd') + "0 b").error, WRONG_COUNT);
}

TEST(FaceNames, SmallBuffersAreNeverOverrun) {
    // At size 5 "pano3.bmp" is cut to "pano", which has no index digit.
    EXPECT_EQ(make_names("pano3.bmp", 5).error, NO_DIGIT);
    name_result r = make_names("ab2cdef", 5);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.names, derived("ab2c", 2));
    // At size 1 six names are still six names, each cut to nothing.
    r = make_names("a b c d e f", 1);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.names, (std::array<std::string, 6>{}));
    EXPECT_EQ(make_names("a b c", 1).error, WRONG_COUNT);
}

TEST(FaceNames, EquirectTakesOneNameWithoutTheDigitRule) {
    char buffers[6][FACE_NAME_SIZE];
    char* names[6];
    for (int i = 0; i < 6; i++) names[i] = buffers[i];
    ASSERT_EQ(make_equirect_names("  shot7.jpg  ", FACE_NAME_SIZE, names), nullptr);
    for (int i = 0; i < 6; i++) EXPECT_STREQ(names[i], "shot7.jpg");
    const std::string long_name(300, 'x');
    ASSERT_EQ(make_equirect_names(long_name.c_str(), FACE_NAME_SIZE, names), nullptr);
    EXPECT_EQ(std::string(names[5]), long_name.substr(0, 259));
    ASSERT_EQ(make_equirect_names(" \"My Pictures\\pano 1.jpg\" ", FACE_NAME_SIZE, names), nullptr);
    for (int i = 0; i < 6; i++) EXPECT_STREQ(names[i], "My Pictures\\pano 1.jpg");
    ASSERT_EQ(make_equirect_names("\"\"", FACE_NAME_SIZE, names), nullptr);  // a name, if no file's
    EXPECT_STREQ(names[5], "");
    for (const char* line : {"", "  ", "a.jpg b.jpg", "a b c d e f", "\"a.jpg\" b", "\"a b\" \"\""})
        EXPECT_STREQ(make_equirect_names(line, FACE_NAME_SIZE, names), "Wrong number of filenames") << line;
}
