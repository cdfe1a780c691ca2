// orvex-cube: cuts an equirectangular panorama into the six face files the viewer opens, once, so
// that later they open without the cut.
//
// The picture is read by the viewer's own reader and cut by the code behind the viewer's -e, face
// by face in file order; each face is written under a temporary name in its final directory and
// renamed when complete, so that no half-written file ever carries a final name.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/equirect.h"
#include "load/faces.h"
#include "orvex_version.h"
#include "state/image.h"
#include "writers.h"

static const int MAX_SIZE = 16384;

static const char usage[] =
    "Usage: orvex-cube [options] -o DIR/PREFIX INPUT\n"
    "Cuts an equirectangular panorama INPUT (BMP, TGA, PPM, PNG or JPEG; the whole sphere, longitude\n"
    "across, the zenith at the top) into the six faces of a cube-map panorama: PREFIX0.EXT .. PREFIX5.EXT\n"
    "(front, right, back, left, up, down), upright as the viewer shows them, through the same cut as\n"
    "orvex -e. So orvex PREFIX0.EXT shows what orvex -e INPUT shows, and opens at once.\n"
    "\n"
    "  -o DIR/PREFIX    where to write the faces\n"
    "  --size N         face size in pixels, 1 to 16384; default the full equator's width / pi\n"
    "  --format FORMAT  png, jpg, bmp (24-bit), tga (type 2) or ppm (P6); default png\n"
    "  --quality Q      JPEG quality, 1 to 100; default 92\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "It prints the names of the six files written. Progress goes to standard error when that is a\n"
    "terminal. On an error it names the file and the reason, and exits with code 1.\n";

static int fail(const std::string& message) {
    fprintf(stderr, "orvex-cube: %s\n", message.c_str());
    return 1;
}

// A whole decimal number from low to high, or 0.
static int parse_number(const char* text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return 0;
    return (int)v;
}

struct cube_request {
    int size = 0;  // 0: the rule of the viewer's -e
    picture_format format = FORMAT_PNG;
    int quality = 92;
    std::string prefix;
    std::string input;
};

// Fills request from the command line. -1 to go on; otherwise the exit code (0 after --help).
static int parse_arguments(int argc, char** argv, cube_request* request) {
    enum { OPT_SIZE = 256, OPT_FORMAT, OPT_QUALITY, OPT_HELP, OPT_VERSION };
    const option long_options[] = {
        {"size", required_argument, nullptr, OPT_SIZE},
        {"format", required_argument, nullptr, OPT_FORMAT},
        {"quality", required_argument, nullptr, OPT_QUALITY},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // our own messages
    for (int c; (c = getopt_long(argc, argv, ":o:", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'o': request->prefix = optarg; break;
        case OPT_SIZE:
            request->size = parse_number(optarg, 1, MAX_SIZE);
            if (request->size == 0) return fail(std::string("bad face size (1 to 16384): ") + optarg);
            break;
        case OPT_FORMAT:
            if (!picture_format_named(optarg, &request->format))
                return fail(std::string("unknown format (png, jpg, bmp, tga or ppm): ") + optarg);
            break;
        case OPT_QUALITY:
            request->quality = parse_number(optarg, 1, 100);
            if (request->quality == 0) return fail(std::string("bad JPEG quality (1 to 100): ") + optarg);
            break;
        case OPT_HELP: fputs(usage, stdout); return 0;
        case OPT_VERSION: fputs("orvex-cube " ORVEX_VERSION "\n", stdout); return 0;
        case ':': return fail(std::string("missing value for ") + argv[optind - 1]);
        default:
            if (optopt > 0 && optopt < 128) return fail(std::string("unknown option -") + (char)optopt);
            return fail(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (request->prefix.empty()) return fail("no output prefix given (-o DIR/PREFIX); try --help");
    if (optind == argc) return fail("no input picture given; try --help");
    if (optind + 1 < argc) return fail("give one input picture");
    request->input = argv[optind];
    return -1;
}

// A picture freed however its run ends, a failed allocation included.
struct picture_owner {
    image picture = {0, 0, nullptr};
    ~picture_owner() { free_image(&picture); }
};

static int run(int argc, char** argv) {
    cube_request request;
    int exit_code = parse_arguments(argc, argv, &request);
    if (exit_code >= 0) return exit_code;

    picture_owner owner;
    image& picture = owner.picture;
    if (!read_picture(&picture, request.input.c_str())) {
        // The reader says only that it could not; the system says why a file cannot be opened.
        FILE* probe = fopen(request.input.c_str(), "rb");
        if (!probe) return fail(request.input + ": " + strerror(errno));
        fclose(probe);
        return fail(request.input + ": not a picture this program reads, or damaged");
    }
    const panorama_placement placement = place_picture(&picture, request.input.c_str());
    int size = request.size ? request.size : placed_face_size(&placement, picture.width, picture.height);

    bool progress = isatty(2);
    std::vector<std::string> written;
    for (int file = 0; file < 6; file++) {
        if (progress) fprintf(stderr, "\rorvex-cube: face %d of 6", file + 1);
        std::string path = request.prefix + (char)('0' + file) + "." + picture_format_extension(request.format);
        picture_owner face_owner;
        image& face = face_owner.picture;
        std::string error = cut_placed_face(&picture, &placement, file, size, &face)
                                ? write_picture_file_replacing(path, face.pixels, face.width, face.height,
                                                               request.format, request.quality)
                                : "out of memory for the face";
        if (!error.empty()) {
            if (progress) fputc('\n', stderr);
            return fail(path + ": " + error);
        }
        written.push_back(path);
    }
    if (progress) fputc('\n', stderr);
    for (const std::string& path : written) printf("%s\n", path.c_str());
    return fflush(stdout) == 0 ? 0 : 1;
}

// Memory running out anywhere ends as any other error does: one line, exit code 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("orvex-cube: out of memory\n", stderr);
        return 1;
    }
}
