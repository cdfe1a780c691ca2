// The command-line options: the option loop, each option's argument rules, and the help box.
#include "app/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/tokens.h"
#include "image/cube_layout.h"
#include "image/placement.h"
#include "orvex_version.h"
#include "platform/win32.h"
#include "state/viewer_state.h"

// __DATE__ is "Mmm dd yyyy" with a blank before a single-digit day, __TIME__ is "hh:mm:ss".
const char help_text[] =
    "orvex v." ORVEX_VERSION " compiled " __DATE__ " at " __TIME__ " \n"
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

static_assert(sizeof(help_text) - 1 == 1152, "the help text is 1152 characters");

static void show_help() {
    MessageBoxA(nullptr, help_text, "Parametrs", MB_OK);
}

// -z r: the zoom factor r, kept only strictly between 0.01 and 100 (NaN fails both tests).
static void set_zoom(const char* arg) {
    viewer_state.zoom_given = 1;
    sscanf(arg, "%lf", &viewer_state.view_scale);
    double r = viewer_state.view_scale;
    viewer_state.view_scale = (r > 0.01 && r < 100.0) ? 1.0 / r : 1.0;
}

// -f HxV: the panorama's field in degrees; anything but two numbers within 0 < H <= 360 and
// 0 < V <= 180 is ignored.
static void set_field(const char* arg) {
    double h = 0, v = 0;
    if (!parse_field(arg, &h, &v)) return;
    viewer_state.field_width = h;
    viewer_state.field_height = v;
}

// -m MiB: the bytes a tiled cube's tiles may take, a whole number of MiB from 1 to MAX_TILE_BUDGET_MIB;
// anything else is ignored.
static void set_tile_budget(const char* arg) {
    char* end = nullptr;
    errno = 0;
    const long mib = strtol(arg, &end, 10);
    if (end == arg || *end != '\0' || errno != 0 || mib < 1 || mib > MAX_TILE_BUDGET_MIB) return;
    viewer_state.tile_budget_mib = (int)mib;
}

// -r DEG: degrees a second, a number of at most MAX_AUTOROTATION_SPEED either way and nothing else;
// anything else (NaN included) is ignored.
static void set_autorotation(const char* arg) {
    char* end = nullptr;
    const double speed = strtod(arg, &end);
    if (end == arg || *end != '\0' || !(speed >= -MAX_AUTOROTATION_SPEED && speed <= MAX_AUTOROTATION_SPEED))
        return;
    viewer_state.autorotation_speed = speed;
}

// -w XxY: each field whose number is missing or malformed keeps its value.
static void set_window_size(const char* arg) {
    sscanf(arg, "%dx%d", &viewer_state.frame_width, &viewer_state.frame_height);
}

// -a x/y: aspect y / x; without two integers, or with x = 0, aspect stays as it was.
static void set_aspect(const char* arg) {
    int x = 0;
    int y = 0;
    if (sscanf(arg, "%d/%d", &x, &y) == 2 && x != 0) viewer_state.aspect = static_cast<double>(y) / x;
}

// -c LAYOUT: one of cube_layout's names; any other makes the layout unknown (-1), which make_names
// refuses with its error box rather than open the file some other way.
static void set_cube_layout(const char* arg) {
    cube_layout layout = CUBE_6X1;
    viewer_state.cube_layout = cube_layout_named(arg, &layout) ? (int)layout : -1;
}

// One character of -t: the input channel it names, or -1 when it names none.
static int channel_index(char c) {
    switch (c) {
    case 'r': case 'R': case '0': return 0;
    case 'g': case 'G': case '1': return 1;
    case 'b': case 'B': case '2': return 2;
    default: return -1;
    }
}

// -t RGB: the first three characters set the entries they name; a shorter argument changes nothing.
static void set_channel_order(const char* arg) {
    if (strlen(arg) < 3) return;
    for (int i = 0; i < 3; ++i) {
        int c = channel_index(arg[i]);
        if (c >= 0) viewer_state.channel_order[i] = static_cast<uint8_t>(c);
    }
}

// Reads the argument token of a, c, f, m, r, t, w or z (its first OPTION_ARG_SIZE - 1 bytes) and applies it;
// returns the position after the whole token.
static const char* take_argument(char letter, const char* p) {
    char arg[OPTION_ARG_SIZE];
    p = copy_token(p, OPTION_ARG_SIZE, arg);
    switch (letter) {
    case 'a': set_aspect(arg); break;
    case 'c': set_cube_layout(arg); break;
    case 'm': set_tile_budget(arg); break;
    case 'r': set_autorotation(arg); break;
    case 'f': set_field(arg); break;
    case 't': set_channel_order(arg); break;
    case 'w': set_window_size(arg); break;
    case 'z': set_zoom(arg); break;
    }
    return p;
}

const char* parse_options(const char* text) {
    int help_shown = 0;
    bool options_ended = false;
    const char* p = skip_blanks(text);
    while (!options_ended && *p == '-') {
        ++p;
        // One group: letters without an argument run on within the token; a letter with an
        // argument ends the group with that argument's token.
        bool group_open = true;
        while (group_open && is_token_byte(static_cast<unsigned char>(*p))) {
            char letter = *p++;
            switch (letter) {
            case 'e':
                viewer_state.equirect = 1;
                break;
            case 'g':
                viewer_state.grayscale = 1;
                break;
            case 's':
                viewer_state.smooth = 1;
                break;
            case 'i':
                viewer_state.inertia = 1;
                break;
            case 'h':
            case '?':
                show_help();
                help_shown = 1;
                break;
            case '-':
                // "--" ends the options; whatever follows is the rest, '-' or not.
                options_ended = true;
                group_open = false;
                break;
            case 'a':
            case 'c':
            case 'm':
            case 'r':
            case 'f':
            case 't':
            case 'w':
            case 'z':
                p = take_argument(letter, p);
                group_open = false;
                break;
            default:
                // An unlisted letter passes over its argument without effect.
                p = skip_token(skip_blanks(p));
                group_open = false;
                break;
            }
        }
        p = skip_blanks(p);
    }
    if (*p == '\0' && !help_shown) show_help();
    return p;
}
