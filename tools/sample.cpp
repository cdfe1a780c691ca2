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

#include "sample_pattern.h"

static const int MAX_SIZE = 16384;

static const char usage[] =
    "Usage: orvex-sample [options] [PREFIX]\n"
    "Writes a sample cube-map panorama: PREFIX0.EXT .. PREFIX5.EXT (front, right, back, left, up, down).\n"
    "\n"
    "  -o DIR/PREFIX    where to write the faces (or give PREFIX as the one argument)\n"
    "  --format FORMAT  bmp (24-bit), tga (type 2) or ppm (P6); default bmp\n"
    "  --size N         face size in pixels, 1 to 16384; default 512\n"
    "  --help           this text\n"
    "\n"
    "Open it with: orvex PREFIX0.EXT\n";

// Little-endian fields of the file headers.
static void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
static void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The picture's rows bottom to top, each pixel blue, green, red, each row zero-padded to stride bytes.
static void append_bgr_rows_bottom_up(std::vector<uint8_t>& out, const uint8_t* rgb, int size, size_t stride) {
    for (int y = size - 1; y >= 0; y--) {
        const uint8_t* row = rgb + (size_t)y * size * 3;
        for (int x = 0; x < size; x++) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        for (size_t pad = (size_t)size * 3; pad < stride; pad++) out.push_back(0);
    }
}

// 24-bit BMP: the 54-byte header, then rows bottom to top, blue, green, red, each padded to 4 bytes.
static std::vector<uint8_t> encode_bmp(const uint8_t* rgb, int size) {
    size_t stride = ((size_t)size * 3 + 3) & ~(size_t)3;
    size_t raster = stride * size;
    std::vector<uint8_t> out;
    out.reserve(54 + raster);
    out.push_back('B');
    out.push_back('M');
    put32(out, (uint32_t)(54 + raster));  // bfSize
    put32(out, 0);                        // reserved
    put32(out, 54);                       // bfOffBits
    put32(out, 40);                       // biSize
    put32(out, (uint32_t)size);           // biWidth
    put32(out, (uint32_t)size);           // biHeight > 0: bottom-up
    put16(out, 1);                        // biPlanes
    put16(out, 24);                       // biBitCount
    put32(out, 0);                        // biCompression: BI_RGB
    put32(out, (uint32_t)raster);         // biSizeImage
    put32(out, 2835);                     // 72 dpi, both ways
    put32(out, 2835);
    put32(out, 0);  // biClrUsed
    put32(out, 0);  // biClrImportant
    append_bgr_rows_bottom_up(out, rgb, size, stride);
    return out;
}

// Uncompressed true-colour TGA (type 2), 24 bits, rows bottom to top (descriptor 0), blue, green, red.
static std::vector<uint8_t> encode_tga(const uint8_t* rgb, int size) {
    std::vector<uint8_t> out;
    out.reserve(18 + (size_t)size * size * 3);
    out.push_back(0);                              // no image ID
    out.push_back(0);                              // no colour map
    out.push_back(2);                              // uncompressed true colour
    for (int i = 0; i < 5; i++) out.push_back(0);  // colour-map fields
    put16(out, 0);                                 // x origin
    put16(out, 0);                                 // y origin
    put16(out, (uint32_t)size);
    put16(out, (uint32_t)size);
    out.push_back(24);  // bits per pixel
    out.push_back(0);   // descriptor: first stored row is the bottom row
    append_bgr_rows_bottom_up(out, rgb, size, (size_t)size * 3);
    return out;
}

// Binary PPM: "P6", the size, the maximum value 255, then red, green, blue, rows top to bottom.
static std::vector<uint8_t> encode_ppm(const uint8_t* rgb, int size) {
    char header[64];
    int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", size, size);
    std::vector<uint8_t> out(header, header + n);
    out.insert(out.end(), rgb, rgb + (size_t)size * size * 3);
    return out;
}

static bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = fclose(file) == 0 && ok;
    return ok;
}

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
        {nullptr, 0, nullptr, 0},
    };
    std::string prefix;
    bool have_prefix = false;
    std::string format = "bmp";
    int size = 512;
    opterr = 0;  // our own messages
    for (int c; (c = getopt_long(argc, argv, ":o:", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'o':
            prefix = optarg;
            have_prefix = true;
            break;
        case 'f':
            format = optarg;
            if (format != "bmp" && format != "tga" && format != "ppm")
                return fail("unknown format (bmp, tga or ppm): ", optarg);
            break;
        case 's':
            size = parse_size(optarg);
            if (size == 0) return fail("bad face size (1 to 16384): ", optarg);
            break;
        case 'h': fputs(usage, stdout); return 0;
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
        std::vector<uint8_t> bytes = format == "bmp"   ? encode_bmp(rgb.data(), size)
                                     : format == "tga" ? encode_tga(rgb.data(), size)
                                                       : encode_ppm(rgb.data(), size);
        std::string path = prefix + (char)('0' + file) + "." + format;
        if (!write_file(path, bytes)) return fail("cannot write ", path.c_str());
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
