// orvex-snap: renders one view of a panorama to a PNG or PPM file, without a window.
//
// The view goes through the viewer's own road: its option rules (the zoom, aspect, gray, channel,
// equirect, field and cube options become a viewer command line for parse_options), make_names and
// load_panorama (six face files, or with --equirect or --cube one picture, as the viewer takes them) at
// the requested depth, render_frame into a device-format frame buffer, and device_to_rgb, as the
// viewer's S key saves its view.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/face_names.h"
#include "app/options.h"
#include "image/cube_layout.h"
#include "image/placement.h"
#include "image/readers.h"
#include "load/panorama.h"
#include "load/slots.h"
#include "load/tile_cache.h"
#include "orvex_version.h"
#include "pixel/convert.h"
#include "render/view.h"
#include "state/viewer_state.h"
#include "writers.h"

static const int MAX_FRAME_SIDE = 16384;

static const char usage[] =
    "Usage: orvex-snap [options] -o FILE face-files...\n"
    "Renders one view of a cube-map panorama the way the orvex viewer shows it.\n"
    "The face files are one name (with its index digit 0-5) or six names, as orvex takes them.\n"
    "\n"
    "  -o FILE          output: PNG when FILE ends in .png, binary PPM otherwise; its folder is made\n"
    "                   when missing\n"
    "  --size WxH       frame size in pixels; default 640x480\n"
    "  --yaw D          view angles in degrees; default 0\n"
    "  --pitch D\n"
    "  --roll D\n"
    "  --zoom r         as orvex -z: zoom factor, kept when 0.01 < r < 100, otherwise 1\n"
    "  --aspect x/y     as orvex -a: screen aspect\n"
    "  --depth BITS     display depth 15, 16, 24 or 32; default 32\n"
    "  --gray           as orvex -g: gray faces\n"
    "  --smooth         as orvex -s: bilinear texels from a level pyramid\n"
    "  --channels RGB   as orvex -t: channel order, e.g. bgr\n"
    "  --equirect       as orvex -e: the one file is an equirectangular panorama\n"
    "  --field HxV      as orvex -f: degrees the panorama covers across and down\n"
    "  --cube LAYOUT    as orvex -c: the one file holds all six faces, laid out 6x1, 1x6, 3x2, cross or eac\n"
    "  --help           this text\n"
    "  --version        the version\n";

static int fail(const std::string& message) {
    fprintf(stderr, "orvex-snap: %s\n", message.c_str());
    return 1;
}

// A finite decimal number filling the whole text.
static bool parse_degrees(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// WxH with both sides from 1 to MAX_FRAME_SIDE and nothing after.
static bool parse_frame_size(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    char tail = 0;
    if (sscanf(text, "%dx%d%c", &w, &h, &tail) != 2) return false;
    if (w < 1 || h < 1 || w > MAX_FRAME_SIDE || h > MAX_FRAME_SIDE) return false;
    *width = w;
    *height = h;
    return true;
}

// A value that the viewer can take as one option token: not empty, no blank (bytes 1 to 32).
static bool is_viewer_token(const char* text) {
    if (*text == '\0') return false;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        if (*p <= 32) return false;
    }
    return true;
}

static bool ends_with_png(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".png";
}

// What the command line asks for. The viewer's own options (-z, -a, -g, -t) are kept as viewer
// command-line text, in the order given, so that parse_options applies its own rules to them.
struct snap_request {
    int width = 640;
    int height = 480;
    int depth = 32;
    double yaw = 0, pitch = 0, roll = 0;
    bool yaw_given = false, pitch_given = false;  // over the start view of the panorama's metadata
    std::string output;
    std::string viewer_options;
    std::string names;  // the face names joined by single blanks, as the viewer's start-up code does
};

enum {
    OPT_SIZE = 256,
    OPT_YAW,
    OPT_PITCH,
    OPT_ROLL,
    OPT_ZOOM,
    OPT_ASPECT,
    OPT_DEPTH,
    OPT_GRAY,
    OPT_SMOOTH,
    OPT_CHANNELS,
    OPT_EQUIRECT,
    OPT_FIELD,
    OPT_CUBE,
    OPT_HELP,
    OPT_VERSION
};

static const option long_options[] = {
    {"size", required_argument, nullptr, OPT_SIZE},
    {"yaw", required_argument, nullptr, OPT_YAW},
    {"pitch", required_argument, nullptr, OPT_PITCH},
    {"roll", required_argument, nullptr, OPT_ROLL},
    {"zoom", required_argument, nullptr, OPT_ZOOM},
    {"aspect", required_argument, nullptr, OPT_ASPECT},
    {"depth", required_argument, nullptr, OPT_DEPTH},
    {"gray", no_argument, nullptr, OPT_GRAY},
    {"smooth", no_argument, nullptr, OPT_SMOOTH},
    {"channels", required_argument, nullptr, OPT_CHANNELS},
    {"equirect", no_argument, nullptr, OPT_EQUIRECT},
    {"field", required_argument, nullptr, OPT_FIELD},
    {"cube", required_argument, nullptr, OPT_CUBE},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The option getopt refused: a short one by its letter (inside a group argv has not moved on yet),
// a long one as written.
static std::string option_name(int letter, const char* argument) {
    if (letter > 0 && letter < 128) return std::string("-") + (char)letter;
    return argument;
}

// Fills request from the command line. -1 to go on; otherwise the exit code (0 after --help).
static int parse_arguments(int argc, char** argv, snap_request* request) {
    opterr = 0;  // our own messages
    for (int c; (c = getopt_long(argc, argv, ":o:", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'o': request->output = optarg; break;
        case OPT_SIZE:
            if (!parse_frame_size(optarg, &request->width, &request->height))
                return fail(std::string("bad frame size (WxH, 1 to 16384 each): ") + optarg);
            break;
        case OPT_YAW:
        case OPT_PITCH:
        case OPT_ROLL: {
            double* angle = c == OPT_YAW ? &request->yaw : c == OPT_PITCH ? &request->pitch : &request->roll;
            if (!parse_degrees(optarg, angle)) return fail(std::string("bad angle: ") + optarg);
            if (c == OPT_YAW) request->yaw_given = true;
            if (c == OPT_PITCH) request->pitch_given = true;
            break;
        }
        case OPT_DEPTH:
            if (strcmp(optarg, "15") && strcmp(optarg, "16") && strcmp(optarg, "24") && strcmp(optarg, "32"))
                return fail(std::string("bad depth (15, 16, 24 or 32): ") + optarg);
            request->depth = atoi(optarg);
            break;
        case OPT_ZOOM:
        case OPT_ASPECT:
        case OPT_CHANNELS: {
            if (!is_viewer_token(optarg)) return fail(std::string("bad value: '") + optarg + "'");
            const char* letter = c == OPT_ZOOM ? "-z " : c == OPT_ASPECT ? "-a " : "-t ";
            request->viewer_options += std::string(letter) + optarg + " ";
            break;
        }
        case OPT_GRAY: request->viewer_options += "-g "; break;
        case OPT_SMOOTH: request->viewer_options += "-s "; break;
        case OPT_EQUIRECT: request->viewer_options += "-e "; break;
        case OPT_FIELD: {
            double h = 0, v = 0;
            if (!parse_field(optarg, &h, &v))
                return fail(std::string("bad field (HxV degrees, 0 < H <= 360, 0 < V <= 180): ") + optarg);
            request->viewer_options += std::string("-f ") + optarg + " ";
            break;
        }
        case OPT_CUBE: {
            cube_layout layout = CUBE_6X1;
            if (!cube_layout_named(optarg, &layout))
                return fail(std::string("unknown cube layout (6x1, 1x6, 3x2, cross or eac): ") + optarg);
            request->viewer_options += std::string("-c ") + optarg + " ";
            break;
        }
        case OPT_HELP: fputs(usage, stdout); return 0;
        case OPT_VERSION: fputs("orvex-snap " ORVEX_VERSION "\n", stdout); return 0;
        case ':': return fail("missing value for " + option_name(optopt, argv[optind - 1]));
        default: return fail("unknown option " + option_name(optopt, argv[optind - 1]));
        }
    }
    if (request->output.empty()) return fail("no output file given (-o FILE); try --help");
    if (optind == argc) return fail("no face files given; try --help");
    // Quoted as the viewer's start-up code quotes them, so that a name may hold blanks.
    for (int i = optind; i < argc; i++) {
        const std::string quote = is_viewer_token(argv[i]) ? "" : "\"";
        request->names += (i > optind ? " " : "") + quote + argv[i] + quote;
    }
    return -1;
}

static int snap(int argc, char** argv) {
    snap_request request;
    int exit_code = parse_arguments(argc, argv, &request);
    if (exit_code >= 0) return exit_code;

    // The viewer's options and file names, through the viewer's own parsers; "--" keeps a name that
    // begins with '-' a name.
    std::string command_line = request.viewer_options + "-- " + request.names;
    const char* rest = parse_options(command_line.c_str());
    char name_buffers[6][FACE_NAME_SIZE];
    char* face_names[6];
    for (int i = 0; i < 6; i++) face_names[i] = name_buffers[i];
    const char* error = make_names(rest, FACE_NAME_SIZE, face_names);
    if (error) return fail(error);

    set_load_depth(request.depth);
    int code = load_panorama(face_names);
    if (code >= 1 && code <= 6) {
        // The reason the readers or the pyramid's config gave, else the system's.
        const char* name = face_names[slot_file_index[code - 1]];
        const char* reason = picture_failure(name);
        const bool bands = viewer_state.equirect && viewer_state.cube_layout == 0 && read_failure_takes_bands();
        return fail(std::string("cannot load ") + name + (reason[0] ? std::string(": ") + reason : "") +
                    (bands ? " (orvex-tiles reads it in bands)" : ""));
    }
    if (code != 0) return fail("cannot load the faces at this depth");
    drop_spare_picture();  // an equirectangular picture, left by the load for after the first frame

    viewer_state.frame_width = request.width;
    viewer_state.frame_height = request.height;
    if (request.yaw_given) viewer_state.yaw = request.yaw;
    if (request.pitch_given) viewer_state.pitch = request.pitch;
    viewer_state.roll = request.roll;
    size_t frame_bytes = (size_t)request.width * request.height * viewer_state.device_bytes;
    viewer_state.frame_buffer = (uint8_t*)malloc(frame_bytes);
    if (!viewer_state.frame_buffer) return fail("out of memory for the frame");
    render_frame();
    while (fetch_wanted_tiles(64) > 0) render_frame();  // a pyramid: until every tile the view asks for is in

    std::vector<uint8_t> rgb((size_t)request.width * request.height * 3);
    device_to_rgb(viewer_state.frame_buffer, (size_t)request.width * request.height, viewer_state.device_bytes,
                  rgb.data());
    picture_format format = ends_with_png(request.output) ? FORMAT_PNG : FORMAT_PPM;
    std::string folder = make_parent_folders(request.output);
    if (!folder.empty()) return fail(folder);
    std::string written = write_picture_file(request.output, rgb.data(), request.width, request.height, format, 0);
    if (!written.empty()) return fail("cannot write " + request.output + ": " + written);
    return 0;
}

// Memory running out anywhere ends as any other error does: one line, exit code 1.
int main(int argc, char** argv) {
    try {
        return snap(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("orvex-snap: out of memory\n", stderr);
        return 1;
    }
}
