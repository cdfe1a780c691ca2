// The option loop and each option's rules, the help box count, and the help text itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "app/options.h"
#include "image/cube_layout.h"
#include "app_test_util.h"

namespace {

// Runs the option parser over tables of command lines and compares everything it leaves behind. A
// row pairs a line with the expected unparsed rest, the number of help boxes and the option
// fields, whose defaults stand for the state after a reset, so a row names just the fields it
// changes. The fixture's check method resets the shared viewer_state and the recorded boxes,
// parses a private copy of the line, then compares the pointer returned, the fields and the boxes.
// The HelpText tests at the end use no fixture, since they examine just the constant help_text.
struct option_case {
    std::string line;
    std::string rest;  // what parse_options returns, a suffix of line
    int help_boxes;
    // The option fields afterwards.
    int grayscale = 0;
    int equirect = 0;
    int smooth = 0;
    // 0 when no -c was given, -1 when its argument names no layout, otherwise one of the CUBE_
    // constants.
    int cube_layout = 0;
    // The reciprocal of the -z argument: -z 2 gives 0.5.
    double view_scale = 1.0;
    int width = 640;
    int height = 480;
    double aspect = 1.0;
    // Entry i comes from character i of the -t argument: r or 0 gives 0, g or 1 gives 1, b or 2
    // gives 2, in either case. So bgr gives {2, 1, 0}.
    std::array<int, 3> order = {0, 1, 2};
    // Both field sizes stay 0 until an -f argument is accepted as a whole.
    double field_width = 0;
    double field_height = 0;
    int tile_budget_mib = 256;
    int inertia = 0;
    // Degrees a second with a sign; 0 means no turning.
    double autorotation_speed = 0;
};

// The parser writes to global state, so the fixture resets it before and after each test to keep
// one test's options out of the next.
class Options : public ::testing::Test {
protected:
    void SetUp() override { reset_app_state(); }
    void TearDown() override { reset_app_state(); }

    // The ASSERT macros return from this method alone, so a row that fails one of them is
    // abandoned while the caller's loop goes on with the rows after it.
    void check(const option_case& c) {
        // All rows of a table fail at the same source lines; the trace tells which command line
        // was being parsed.
        SCOPED_TRACE("line: " + c.line);
        // SetUp runs once per test, not once per row. Without this reset a -g in one row would
        // still be set in the next, and help boxes would add up across rows.
        reset_app_state();
        // The buffer has to outlive rest, which points into it.
        std::vector<char> line = exact_line(c.line);
        const char* rest = parse_options(line.data());
        // The range is asserted before rest is read as a string, since reading through a pointer
        // outside the buffer would be undefined. The upper bound is inclusive because a line with
        // no names left returns a pointer to the terminator.
        ASSERT_GE(rest, line.data());
        ASSERT_LE(rest, line.data() + c.line.size());
        // The expected offset follows from the suffix: "-g -z2 a0.bmp" has 13 characters and its
        // rest 6, so rest must point at offset 7. The next line then compares the bytes from there
        // to the terminator.
        EXPECT_EQ(static_cast<size_t>(rest - line.data()), c.line.size() - c.rest.size());
        EXPECT_EQ(std::string(rest), c.rest);

        // All fields are compared, also those a row leaves out, so a row also shows that its
        // options touch nothing else.
        EXPECT_EQ(viewer_state.grayscale, c.grayscale);
        EXPECT_EQ(viewer_state.smooth, c.smooth);
        EXPECT_EQ(viewer_state.equirect, c.equirect);
        EXPECT_EQ(viewer_state.cube_layout, c.cube_layout);
        // Exact comparison of doubles works here because the expected values are the correctly
        // rounded quotients, such as 6.0 / 5 and 1.2. It also fails on a stored NaN, which equals
        // nothing.
        EXPECT_EQ(viewer_state.view_scale, c.view_scale);
        EXPECT_EQ(viewer_state.frame_width, c.width);
        EXPECT_EQ(viewer_state.frame_height, c.height);
        EXPECT_EQ(viewer_state.aspect, c.aspect);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(viewer_state.channel_order[i], c.order[i]) << "entry " << i;
        EXPECT_EQ(viewer_state.field_width, c.field_width);
        EXPECT_EQ(viewer_state.field_height, c.field_height);
        EXPECT_EQ(viewer_state.tile_budget_mib, c.tile_budget_mib);
        EXPECT_EQ(viewer_state.inertia, c.inertia);
        EXPECT_EQ(viewer_state.autorotation_speed, c.autorotation_speed);

        const std::vector<headless_box>& boxes = headless_boxes();
        // A wrong count does not stop the check; the boxes that were shown are still examined
        // below.
        EXPECT_EQ(static_cast<int>(boxes.size()), c.help_boxes);
        for (const headless_box& box : boxes) {
            EXPECT_EQ(box.owner, nullptr);
            EXPECT_EQ(box.text, help_text);
            EXPECT_EQ(box.caption, "Parametrs");
            EXPECT_EQ(box.style, static_cast<UINT>(MB_OK));
        }
    }
};

}  // namespace

// A letter that takes an argument uses what is left of its group, or the next token if nothing is
// left. In "-gz2", g sets grayscale and z takes "2", giving 0.5. In "-x a0.bmp" the name is
// consumed as the argument of x, so nothing remains and the help appears; in "-Gg a0.bmp" G takes
// the "g" and the name survives.
TEST_F(Options, GroupsEndingsAndUnlistedLetters) {
    // Designated initialisers must follow the member order of option_case, whatever the order of
    // the options in the line.
    const option_case cases[] = {
        {.line = "", .rest = "", .help_boxes = 1},
        {.line = " \t  ", .rest = "", .help_boxes = 1},
        {.line = "a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        {.line = "-g -z2 a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .grayscale = 1, .view_scale = 0.5},
        {.line = "-gz2 a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .grayscale = 1, .view_scale = 0.5},
        {.line = "-s a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .smooth = 1},
        {.line = "-gsz2 a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .grayscale = 1, .smooth = 1, .view_scale = 0.5},
        {.line = "-g", .rest = "", .help_boxes = 1, .grayscale = 1},
        {.line = "  -g   a b", .rest = "a b", .help_boxes = 0, .grayscale = 1},
        // The lone '-' is an empty group.
        {.line = "- a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        {.line = "-", .rest = "", .help_boxes = 1},
        {.line = "- - -g x", .rest = "x", .help_boxes = 0, .grayscale = 1},
        // "--" ends the options, also inside a group and before a name that begins with '-'.
        {.line = "-- -a0.bmp", .rest = "-a0.bmp", .help_boxes = 0},
        {.line = "--a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        {.line = "-g- -g", .rest = "-g", .help_boxes = 0, .grayscale = 1},
        {.line = "--", .rest = "", .help_boxes = 1},
        {.line = "-- ", .rest = "", .help_boxes = 1},
        // Unlisted letters, upper case included, take one argument and end their group.
        {.line = "-x 5 a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        {.line = "-x a0.bmp", .rest = "", .help_boxes = 1},
        {.line = "-G a0.bmp", .rest = "", .help_boxes = 1},
        {.line = "-Gg a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        {.line = "-xg", .rest = "", .help_boxes = 1},
        {.line = "-x", .rest = "", .help_boxes = 1},
        // An argument is the next token whatever it begins with.
        {.line = "-z -g a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        {.line = "-w -h a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        // Options after the first name are names.
        {.line = "a0.bmp -g", .rest = "a0.bmp -g", .help_boxes = 0},
    };
    for (const option_case& c : cases) check(c);
}

// Each h or ? read as an option shows a box at once, so "-hh" shows two. One more appears at the
// end only if no name is left and no box was shown before: "-h --" stays at one, while "-w 800x600
// -t bgr" gets one although its options were applied.
TEST_F(Options, HelpBoxCountForEachEnding) {
    const option_case cases[] = {
        {.line = "-h", .rest = "", .help_boxes = 1},
        {.line = "-?", .rest = "", .help_boxes = 1},
        {.line = "-hh", .rest = "", .help_boxes = 2},
        {.line = "-h -? -h", .rest = "", .help_boxes = 3},
        {.line = "-h a0.bmp", .rest = "a0.bmp", .help_boxes = 1},
        {.line = "-gh a0.bmp", .rest = "a0.bmp", .help_boxes = 1, .grayscale = 1},
        {.line = "-h --", .rest = "", .help_boxes = 1},
        {.line = "-h -- a0.bmp", .rest = "a0.bmp", .help_boxes = 1},
        {.line = "-z", .rest = "", .help_boxes = 1},
        {.line = "-z h", .rest = "", .help_boxes = 1},  // h is the argument, not an option
        {.line = "-H", .rest = "", .help_boxes = 1},
        {.line = "-w 800x600 -t bgr", .rest = "", .help_boxes = 1, .width = 800, .height = 600,
         .order = {2, 1, 0}},
    };
    for (const option_case& c : cases) check(c);
}

// A -z argument without a number reuses the current view_scale as r, so after "-z 4" has stored
// 0.25, "-z x" stores 1 / 0.25 = 4. The limits are exclusive: -z 100 gives 0.01 and -z 0.01 gives
// 100, and both fall back to 1.0. NaN fails the range comparison and infinity gives 0, so they end
// at 1.0 too.
TEST_F(Options, ZoomWindowAspectAndChannelRules) {
    // -f and -m are all or nothing: a bad argument leaves the earlier values. "0x10x10" matters
    // because a hexadecimal reading of its start would give 16 by 10 and pass. -w differs: it
    // stores whatever scanned, without a range check, so "800" sets the width alone and "-5x0"
    // sets both.
    const option_case cases[] = {
        // -z r: 1 / r strictly inside (0.01, 100), else 1.0; no number keeps the value as r.
        {.line = "-z 2 a", .rest = "a", .help_boxes = 0, .view_scale = 0.5},
        {.line = "-z 0.5 a", .rest = "a", .help_boxes = 0, .view_scale = 2.0},
        {.line = "-z 100 a", .rest = "a", .help_boxes = 0},
        {.line = "-z 0.01 a", .rest = "a", .help_boxes = 0},
        {.line = "-z 0 a", .rest = "a", .help_boxes = 0},
        {.line = "-z -2 a", .rest = "a", .help_boxes = 0},
        {.line = "-z 4 -z x a", .rest = "a", .help_boxes = 0, .view_scale = 4.0},
        {.line = "-z 4 -z nan a", .rest = "a", .help_boxes = 0},
        {.line = "-z inf a", .rest = "a", .help_boxes = 0},
        {.line = "-z 1e999 a", .rest = "a", .help_boxes = 0},
        {.line = "-z 4 -z", .rest = "", .help_boxes = 1, .view_scale = 4.0},
        // -f HxV: both within 0 < H <= 360, 0 < V <= 180 and nothing else, or ignored; groups like -w.
        {.line = "-f 360x47 a", .rest = "a", .help_boxes = 0, .field_width = 360, .field_height = 47},
        {.line = "-f180x90 a", .rest = "a", .help_boxes = 0, .field_width = 180, .field_height = 90},
        {.line = "-gf 90.5x1e1 a", .rest = "a", .help_boxes = 0, .grayscale = 1, .field_width = 90.5,
         .field_height = 10},
        {.line = "-f 360x180 -f 361x10 a", .rest = "a", .help_boxes = 0, .field_width = 360, .field_height = 180},
        {.line = "-f 0x10 a", .rest = "a", .help_boxes = 0},
        {.line = "-f 10x181 a", .rest = "a", .help_boxes = 0},
        {.line = "-f -10x10 a", .rest = "a", .help_boxes = 0},
        {.line = "-f 10x a", .rest = "a", .help_boxes = 0},
        {.line = "-f 10X10 a", .rest = "a", .help_boxes = 0},
        {.line = "-f 10x10x a", .rest = "a", .help_boxes = 0},
        {.line = "-f 0x10x10 a", .rest = "a", .help_boxes = 0},
        {.line = "-f nanx10 a", .rest = "a", .help_boxes = 0},
        {.line = "-f 10x10deg a", .rest = "a", .help_boxes = 0},
        // -m MiB: a whole number from 1 to 1536, or ignored.
        {.line = "-m 64 a", .rest = "a", .help_boxes = 0, .tile_budget_mib = 64},
        {.line = "-gm1536 a", .rest = "a", .help_boxes = 0, .grayscale = 1, .tile_budget_mib = 1536},
        {.line = "-m 0 a", .rest = "a", .help_boxes = 0},
        {.line = "-m 1537 a", .rest = "a", .help_boxes = 0},
        {.line = "-m 12x a", .rest = "a", .help_boxes = 0},
        {.line = "-m 99999999999999999999 a", .rest = "a", .help_boxes = 0},
        // -w XxY: each field that scans is set; the scan stops at the first mismatch.
        {.line = "-w 800x600 a b c d e f", .rest = "a b c d e f", .help_boxes = 0, .width = 800, .height = 600},
        {.line = "-w800x600 a", .rest = "a", .help_boxes = 0, .width = 800, .height = 600},
        {.line = "-w 800 a", .rest = "a", .help_boxes = 0, .width = 800},
        {.line = "-w 800X600 a", .rest = "a", .help_boxes = 0, .width = 800},
        {.line = "-w x600 a", .rest = "a", .help_boxes = 0},
        {.line = "-w -5x0 a", .rest = "a", .help_boxes = 0, .width = -5, .height = 0},
        // -a x/y: y / x; without two integers or with x = 0 aspect stays.
        {.line = "-a 4/3 a", .rest = "a", .help_boxes = 0, .aspect = 0.75},
        {.line = "-a 5/6 a", .rest = "a", .help_boxes = 0, .aspect = 1.2},
        {.line = "-a 4/3 -a 0/5 a", .rest = "a", .help_boxes = 0, .aspect = 0.75},
        {.line = "-a 4/3 -a 4 a", .rest = "a", .help_boxes = 0, .aspect = 0.75},
        {.line = "-a 4/3 -a x/2 a", .rest = "a", .help_boxes = 0, .aspect = 0.75},
        {.line = "-a 0/0 a", .rest = "a", .help_boxes = 0},
        // -t RGB: the first three characters; unknown ones keep their entry, short arguments all.
        {.line = "-t GRB a", .rest = "a", .help_boxes = 0, .order = {1, 0, 2}},
        {.line = "-t grb a", .rest = "a", .help_boxes = 0, .order = {1, 0, 2}},
        {.line = "-t 210 a", .rest = "a", .help_boxes = 0, .order = {2, 1, 0}},
        {.line = "-t bgrrrr a", .rest = "a", .help_boxes = 0, .order = {2, 1, 0}},
        {.line = "-t bgr -t rg a", .rest = "a", .help_boxes = 0, .order = {2, 1, 0}},
        {.line = "-t 210 -t rxr a", .rest = "a", .help_boxes = 0, .order = {0, 1, 0}},
        {.line = "-t bgr -t 3xy a", .rest = "a", .help_boxes = 0, .order = {2, 1, 0}},
    };
    // Several rows give an option twice so that a kept value differs from the default. With "-t
    // 210 -t rxr" the first leaves {2, 1, 0}; then r writes 0 to entry 0, x keeps the 1, and r
    // writes 0 to entry 2, giving {0, 1, 0}.
    for (const option_case& c : cases) check(c);
}

// -e takes no argument and groups like -g; -E is an unlisted letter.
TEST_F(Options, EquirectIsAFlag) {
    // Since e consumes nothing, the z in "-ez2" is still read as an option and takes the "2". In
    // "-e- -e" the second '-' of the group ends the options, which leaves the last "-e" as a name.
    const option_case cases[] = {
        {.line = "-e pano.jpg", .rest = "pano.jpg", .help_boxes = 0, .equirect = 1},
        {.line = "-ge pano.jpg", .rest = "pano.jpg", .help_boxes = 0, .grayscale = 1, .equirect = 1},
        {.line = "-ez2 pano.jpg", .rest = "pano.jpg", .help_boxes = 0, .equirect = 1, .view_scale = 0.5},
        {.line = "-e -g a b", .rest = "a b", .help_boxes = 0, .grayscale = 1, .equirect = 1},
        {.line = "-eh", .rest = "", .help_boxes = 1, .equirect = 1},
        {.line = "-e", .rest = "", .help_boxes = 1, .equirect = 1},
        {.line = "-e- -e", .rest = "-e", .help_boxes = 0, .equirect = 1},
        {.line = "-z -e a", .rest = "a", .help_boxes = 0},  // -e is the argument of -z
        {.line = "-E pano.jpg", .rest = "", .help_boxes = 1},
    };
    for (const option_case& c : cases) check(c);
}

// -i takes no argument and groups like -g; -r takes degrees a second like -m takes MiB.
TEST_F(Options, InertiaIsAFlagAndAutorotationTakesASpeed) {
    // The rows with a rejected speed set 10 first, because ignoring an argument and storing 0
    // would otherwise look the same. 0 itself is accepted, so "-r 1e1 -r 0" goes from 10 back to
    // 0. The bounds are inclusive: 360 and -360 pass, 360.5 and -361 do not.
    const option_case cases[] = {
        {.line = "-i a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .inertia = 1},
        {.line = "-gi a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .grayscale = 1, .inertia = 1},
        {.line = "-ir10 a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .inertia = 1, .autorotation_speed = 10},
        {.line = "-i", .rest = "", .help_boxes = 1, .inertia = 1},
        {.line = "-I a0.bmp", .rest = "", .help_boxes = 1},  // an unlisted letter
        {.line = "-r 10 a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r -12.5 a", .rest = "a", .help_boxes = 0, .autorotation_speed = -12.5},
        {.line = "-r 360 a", .rest = "a", .help_boxes = 0, .autorotation_speed = 360},
        {.line = "-r -360 a", .rest = "a", .help_boxes = 0, .autorotation_speed = -360},
        {.line = "-r 1e1 -r 0 a", .rest = "a", .help_boxes = 0},  // 0 turns it off again
        // Out of bounds, not a number, or more than one: ignored, the speed before it stays.
        {.line = "-r 10 -r 360.5 a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r 10 -r -361 a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r 10 -r nan a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r 10 -r -inf a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r 10 -r 1e999 a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r 10 -r 5deg a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r 10 -r \"\" a", .rest = "a", .help_boxes = 0, .autorotation_speed = 10},
        {.line = "-r -i a", .rest = "a", .help_boxes = 0},  // -i is the argument of -r
        {.line = "-r", .rest = "", .help_boxes = 1},
    };
    for (const option_case& c : cases) check(c);
}

// -c takes an argument like -w; the last -c counts, and a name that is no layout makes it unknown.
TEST_F(Options, CubeTakesALayoutName) {
    // Unlike -f, -m and -r, a bad -c does not keep the earlier value: "-c 6x1 -c 4x3" ends at -1,
    // which start-up reports as an unknown layout. Names match by exact case, and a missing
    // argument counts as unknown as well.
    const option_case cases[] = {
        {.line = "-c 6x1 s.png", .rest = "s.png", .help_boxes = 0, .cube_layout = CUBE_6X1},
        {.line = "-c1x6 s.png", .rest = "s.png", .help_boxes = 0, .cube_layout = CUBE_1X6},
        {.line = "-gc 3x2 s.png", .rest = "s.png", .help_boxes = 0, .grayscale = 1, .cube_layout = CUBE_3X2},
        {.line = "-c cross -z 2 s.png", .rest = "s.png", .help_boxes = 0, .cube_layout = CUBE_CROSS, .view_scale = 0.5},
        {.line = "-c cross -c 6x1 s", .rest = "s", .help_boxes = 0, .cube_layout = CUBE_6X1},
        {.line = "-c 6x1 -c 4x3 s", .rest = "s", .help_boxes = 0, .cube_layout = -1},
        {.line = "-c CROSS s", .rest = "s", .help_boxes = 0, .cube_layout = -1},
        {.line = "-c eac v.png", .rest = "v.png", .help_boxes = 0, .cube_layout = CUBE_EAC},
        {.line = "-c cbmp s", .rest = "s", .help_boxes = 0, .cube_layout = -1},  // set from metadata only
        {.line = "-c " + std::string(300, 'x') + " s", .rest = "s", .help_boxes = 0, .cube_layout = -1},
        {.line = "-e -c 3x2 s", .rest = "s", .help_boxes = 0, .equirect = 1, .cube_layout = CUBE_3X2},
        {.line = "-c -e s", .rest = "s", .help_boxes = 0, .cube_layout = -1},  // -e is the argument of -c
        {.line = "-c", .rest = "", .help_boxes = 1, .cube_layout = -1},
    };
    for (const option_case& c : cases) check(c);
}

// Only the reading of an argument is cut at 255 bytes; the token is still passed over whole, so
// the -g after a thousand-byte argument takes effect and the names after it are found.
TEST_F(Options, LongArgumentsAreReadFromTheirFirst255Bytes) {
    // Leading zeros push the tail of each argument past byte 255: only the cut part is scanned.
    const std::string zoom = std::string(254, '0') + "25";        // read as 2, not 25
    // 252 zeros and "8x6" fill the 255 bytes exactly. This argument is attached to its -w, so the
    // height of 6 also shows that the count starts at the argument: counted from the '-', the cut
    // would fall after the 8 and the height would stay 480.
    const std::string size = std::string(252, '0') + "8x6" + "00";  // read as 8 x 6, not 8 x 600
    // "1/", 252 zeros and "3" make 255 bytes, so the 9 is dropped and y / x is 3 / 1 = 3.0.
    const std::string aspect = "1/" + std::string(252, '0') + "3" + "9";  // read as 1/3, not 1/39
    const option_case cases[] = {
        {.line = "-z " + zoom + " a", .rest = "a", .help_boxes = 0, .view_scale = 0.5},
        {.line = "-w" + size + " -g a", .rest = "a", .help_boxes = 0, .grayscale = 1, .width = 8, .height = 6},
        {.line = "-a " + aspect + " a", .rest = "a", .help_boxes = 0, .aspect = 3.0},
        {.line = "-t " + std::string(300, 'b') + " a", .rest = "a", .help_boxes = 0, .order = {2, 2, 2}},
        {.line = "-q" + std::string(1000, 'q') + " -g a", .rest = "a", .help_boxes = 0, .grayscale = 1},
        {.line = "-z " + zoom, .rest = "", .help_boxes = 1, .view_scale = 0.5},
    };
    for (const option_case& c : cases) check(c);
}

// Where plain char is signed, bytes from 128 up are negative, and a simple "not above blank"
// comparison would take them for blanks. The rows with high bytes expect them to act as letters:
// 0xe9 alone takes the next token as its argument, while 0x7f takes the attached 0x80 and leaves
// the name.
TEST_F(Options, ControlAndHighBytes) {
    // Some literals are split because a hex escape runs on over any hex digits that follow:
    // without the split, \x01 and the 2 would become the single byte 0x12.
    const option_case cases[] = {
        // Bytes 1 to 31 are blanks wherever they stand.
        {.line = "\t-g\r\n-z\x01" "2\x1f" "a0.bmp", .rest = "a0.bmp", .help_boxes = 0, .grayscale = 1,
         .view_scale = 0.5},
        {.line = "\x01\x02\x03", .rest = "", .help_boxes = 1},
        // Bytes 127 to 255 are token bytes: unlisted letters with an argument, or parts of names.
        {.line = "-\xe9 a0.bmp", .rest = "", .help_boxes = 1},
        {.line = "-\x7f\x80 a0.bmp", .rest = "a0.bmp", .help_boxes = 0},
        {.line = "-g\xff x", .rest = "", .help_boxes = 1, .grayscale = 1},
        {.line = "\xe9t\xe9.bmp", .rest = "\xe9t\xe9.bmp", .help_boxes = 0},
        {.line = "-t \xe7\xe7\xe7 a", .rest = "a", .help_boxes = 0},
    };
    for (const option_case& c : cases) check(c);
}

// Quotes group characters and need not enclose the whole token: "b"gr reads as bgr. The blank in
// "3/ 1" stays in the argument, which scans as x = 3, y = 1. An unclosed quote runs to the end of
// the line, so the last row's argument is "2 a": it reads as 2 and leaves no name. Names, in
// contrast, are returned with their quotes still on.
TEST_F(Options, QuotedArgumentsAndNames) {
    const option_case cases[] = {
        // An argument token loses its quotes; blanks inside are part of it.
        {.line = "-z \"2\" -w\"8x6\" a", .rest = "a", .help_boxes = 0, .view_scale = 0.5, .width = 8, .height = 6},
        {.line = "-t \"b\"gr \"My Pano0.bmp\"", .rest = "\"My Pano0.bmp\"", .help_boxes = 0, .order = {2, 1, 0}},
        {.line = "-a \"3/ 1\" a", .rest = "a", .help_boxes = 0, .aspect = 1.0 / 3.0},
        {.line = "-z \"\" a", .rest = "a", .help_boxes = 0},
        // An unlisted letter passes over a quoted argument whole.
        {.line = "-q \"-g x\" a", .rest = "a", .help_boxes = 0},
        // A quoted word is a name, never an option; the rest begins at its quote.
        {.line = "-e \"-g\"", .rest = "\"-g\"", .help_boxes = 0, .equirect = 1},
        {.line = "-z \"2 a", .rest = "", .help_boxes = 1, .view_scale = 0.5},
    };
    for (const option_case& c : cases) check(c);
}

// The text is compared byte for byte, tabs and spelling included, so an edit to the help has to be
// repeated in expected_tail and in the total size.
TEST(HelpText, LinesAfterTheFirst) {
    const std::string text = help_text;
    const std::string expected_tail =
        "\n"
        "orvex [-a x/y] [-g] [-h] [-t RGB] [-w XxY] [-z r] file[0-5].{bmp,tga,ppm}\n"
        "\n"
        "All 6 files can be passed, if only one file is as argument, then other\n"
        "files are found with following algorithm, last occurence of digits [0-5] is\n"
        "taken as index field in the filename, 6 files with digits 0-5, are opened.\n"
        "\n"
        "-a x/y\tsets aspect of screen to x/y.\n"
        "-c LAYOUT\tall 6 faces in one file: 6x1, 1x6, 3x2, cross or eac\n"
        "-e\tequirectangular panorama (one file)\n"
        "-f HxV\tdegrees the panorama covers across and down\n"
        "-g\tgrayscale\n"
        "-h \thelp\n"
        "-i\tinertia: the view coasts on after a middle-button drag\n"
        "-m MiB\tmemory for the tiles of a tiled cube, in MiB (default 256)\n"
        "-r DEG\tturns DEG degrees a second when left alone (negative: leftwards)\n"
        "-s\tsmooth: bilinear texels from a level pyramid (A toggles)\n"
        "-t RGB\twith this option you can permute RGB colors of picture. For example\n"
        "\t-t grb ,swaps green and red channel. Option can be useful, in the\n"
        "\tcase of bad detect of color weights.\n"
        "-w XxY\tset window size\n"
        "-z r\tsets zoom of picture, 1.0 means 90 grades\n"
        "\n"
        "Control:\n"
        "mouse,arrows\tlooking around\n"
        "Home,End\trotate\n"
        "PgUp,PgDn\tzoom in/out\n"
        "F1-6\t\tsides\n";
    // The total can be a constant although the first line holds a date and time, because that line
    // has a fixed width of 47 bytes whatever the day.
    EXPECT_EQ(text.size(), 1152u);
    const size_t first_end = text.find('\n');
    // Without a newline, npos + 1 would wrap to 0 and the whole text would be compared as the
    // tail.
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(text.substr(first_end + 1), expected_tail);
}

// Whether text[at..] holds a number of width characters (a leading blank allowed when blank_pad)
// from low to high.
static bool number_at(const std::string& text, size_t at, size_t width, int low, int high,
                      bool blank_pad = false) {
    // Checked first so that the loop never indexes past the end of the text.
    if (at + width > text.size()) return false;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
        char c = text[at + i];
        // The blank adds no digit and leaves value at 0, so " 7" gives 7. It is accepted in the
        // first place only; "7 " is refused.
        if (blank_pad && i == 0 && c == ' ') continue;
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

// The line is checked by fixed offsets: the prefix fills bytes 0 to 21, the date 22 to 32, " at "
// 33 to 36, the time 37 to 44, and a blank and newline end it.
TEST(HelpText, FirstLineNamesTheBuildDateAndTime) {
    const std::string text = help_text;
    // The newline is kept in first. If there were none, npos + 1 would give length 0, and the size
    // assertion below would stop the test.
    const std::string first = text.substr(0, text.find('\n') + 1);
    // "orvex v.0.10 compiled Mmm dd yyyy at hh:mm:ss \n", the day with a leading blank below 10.
    const std::string prefix = "orvex v.0.10 compiled ";
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The parts after the prefix are the date, " at ", the time and " \n". This has to be an
    // assertion, since the lines below index into first without further length checks.
    ASSERT_EQ(first.size(), prefix.size() + 11 + 4 + 8 + 2) << first;
    EXPECT_EQ(first.substr(0, prefix.size()), prefix);
    const size_t date = prefix.size();
    const size_t month = months.find(first.substr(date, 3));
    // Abbreviations start at multiples of 3, "Mar" at 6 for instance. The remainder test refuses a
    // match that straddles two months, such as "anF" at 1.
    EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << first;
    EXPECT_EQ(first[date + 3], ' ');
    EXPECT_TRUE(number_at(first, date + 4, 2, 1, 31, true)) << first;
    // number_at accepts "07" as 7, so a zero in place of the blank has to be refused separately.
    EXPECT_NE(first[date + 4], '0') << "a single-digit day has a leading blank";
    EXPECT_EQ(first[date + 6], ' ');
    // The range admits any four digits; what is tested is that all four are digits.
    EXPECT_TRUE(number_at(first, date + 7, 4, 0, 9999)) << first;
    const size_t time = date + 11 + 4;
    EXPECT_EQ(first.substr(date + 11, 4), " at ");
    EXPECT_TRUE(number_at(first, time, 2, 0, 23)) << first;
    EXPECT_EQ(first[time + 2], ':');
    EXPECT_TRUE(number_at(first, time + 3, 2, 0, 59)) << first;
    EXPECT_EQ(first[time + 5], ':');
    EXPECT_TRUE(number_at(first, time + 6, 2, 0, 59)) << first;
    EXPECT_EQ(first.substr(time + 8), " \n");
    // Searches the whole help text, not just its first line.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}
