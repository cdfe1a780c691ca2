// orvex-sample: writes a sample panorama of six faces, PREFIX0.EXT .. PREFIX5.EXT, in BMP, TGA or PPM.
//
// Each face shows its file index and direction upright, over a latitude/longitude grid that runs on
// across every seam, so that a wrong turn or mirror of any face is plain to see in the viewer.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "orvex_version.h"
#include "sample_pattern.h"
#include "writers.h"

static const int MAX_SIZE = 16384;

static const char usage[] =
    "Usage: orvex-sample [options] [PREFIX]\n"
    "Writes a sample cube-map panorama: PREFIX0.EXT .. PREFIX5.EXT (front, right, back, left, up, down).\n"
    "\n"
    "  -o DIR/PREFIX    where to write the faces (or give PREFIX as the one argument)\n"
    "  --format FORMAT  bmp (24-bit), tga (type 2) or ppm (P6); default bmp\n"
    "  --size N         face size in pixels, 1 to 16384; default 512\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Open it with: orvex PREFIX0.EXT\n";

// A whole decimal number from 1 to MAX_SIZE, or 0.
static int parse_size(const char* text) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1 || v > MAX_SIZE) return 0;
    return (int)v;
}

static int fail(const char* message, const char* detail) {
    fprintf(stderr, "orvex-sample: %s%s\n", message, detail);
    return 1;
}

static int run(int argc, char** argv) {
    const option long_options[] = {
        {"format", required_argument, nullptr, 'f'},
        {"size", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::string prefix;
    bool have_prefix = false;
    picture_format format = FORMAT_BMP;
    int size = 512;
    opterr = 0;  // our own messages
    for (int c; (c = getopt_long(argc, argv, ":o:", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'o':
            prefix = optarg;
            have_prefix = true;
            break;
        case 'f':
            if (!picture_format_named(optarg, &format) ||
                (format != FORMAT_BMP && format != FORMAT_TGA && format != FORMAT_PPM))
                return fail("unknown format (bmp, tga or ppm): ", optarg);
            break;
        case 's':
            size = parse_size(optarg);
            if (size == 0) return fail("bad face size (1 to 16384): ", optarg);
            break;
        case 'h': fputs(usage, stdout); return 0;
        case 'V': fputs("orvex-sample " ORVEX_VERSION "\n", stdout); return 0;
        case ':': return fail("missing value for ", argv[optind - 1]);
        default: return fail("unknown option ", argv[optind - 1]);
        }
    }
    if (optind < argc) {
        if (have_prefix || optind + 1 < argc) return fail("give one prefix, with -o or alone", "");
        prefix = argv[optind];
        have_prefix = true;
    }
    if (!have_prefix || prefix.empty()) return fail("no prefix given; try --help", "");

    std::vector<uint8_t> rgb((size_t)size * size * 3);
    for (int file = 0; file < SAMPLE_FILES; file++) {
        sample_face(file, size, rgb.data());
        std::string path = prefix + (char)('0' + file) + "." + picture_format_extension(format);
        std::string error = write_picture_file(path, rgb.data(), size, size, format, 0);
        if (!error.empty()) return fail("cannot write ", (path + ": " + error).c_str());
    }
    return 0;
}

// Memory running out anywhere ends as any other error does: one line, exit code 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("orvex-sample: out of memory\n", stderr);
        return 1;
    }
}
