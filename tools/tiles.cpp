// orvex-tiles: writes a tiled multi-resolution cube in Pannellum's multires layout (config.json and
// LEVEL/FACE ROW_COLUMN.EXT tiles) from an equirectangular picture, a packed cube picture or six face
// files.
//
// The faces come as orvex-cube makes them (the cut behind the viewer's -e, the layouts of -c, the
// readers of a face set), one face at a time; each level of a face is made from the one above it by
// 2 x 2 averaging, so besides the input one face and its next level exist at a time. Every tile and
// the config are written under temporary names and renamed when complete.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "image/cube_layout.h"
#include "image/equirect.h"
#include "load/faces.h"
#include "load/multires.h"
#include "orvex_version.h"
#include "state/image.h"
#include "state/viewer_state.h"
#include "tool_inputs.h"
#include "writers.h"

static const char usage[] =
    "Usage: orvex-tiles [options] -o DIR INPUT...\n"
    "Writes a tiled multi-resolution cube in Pannellum's multires layout: DIR/config.json and the tiles\n"
    "DIR/LEVEL/FACE ROW_COLUMN.EXT (level 1 the smallest; faces f b u d l r), so that orvex DIR and\n"
    "Pannellum open it. INPUT (any picture the viewer reads) is by default an equirectangular panorama,\n"
    "cut as orvex -e cuts it, with faces of the full equator's width / pi in eights; with --cube one\n"
    "picture of the six faces packed in a layout; with --faces (or when six names are given) a face set,\n"
    "one name with its index digit or six names, as orvex takes them. The faces must be square and of\n"
    "one size.\n"
    "\n"
    "  -o DIR           the folder to write (made when missing)\n"
    "  --tile N         tile size in pixels, 8 to 8192; default 512\n"
    "  --format FORMAT  jpg or png; default jpg\n"
    "  --quality Q      JPEG quality, 1 to 100; default 85\n"
    "  --field HxV      as orvex -f: the equirectangular INPUT covers H degrees across and V down\n"
    "  --cube LAYOUT    INPUT is a packed cube map: 6x1, 1x6, 3x2 or cross\n"
    "  --faces          INPUT is a face set\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Each level is made from the one above by 2 x 2 averaging. Progress goes to standard error when that\n"
    "is a terminal. On an error it names the file and the reason, and exits with code 1.\n";

static int fail(const std::string& message) {
    fprintf(stderr, "orvex-tiles: %s\n", message.c_str());
    return 1;
}

struct tiles_request {
    tool_input input;
    int tile = 512;
    picture_format format = FORMAT_JPEG;
    int quality = 85;
    std::string folder;
};

// Fills request from the command line. -1 to go on; otherwise the exit code (0 after --help).
static int parse_arguments(int argc, char** argv, tiles_request* request) {
    enum { OPT_TILE = 256, OPT_FORMAT, OPT_QUALITY, OPT_CUBE, OPT_FACES, OPT_FIELD, OPT_HELP, OPT_VERSION };
    const option long_options[] = {
        {"tile", required_argument, nullptr, OPT_TILE},
        {"format", required_argument, nullptr, OPT_FORMAT},
        {"quality", required_argument, nullptr, OPT_QUALITY},
        {"cube", required_argument, nullptr, OPT_CUBE},
        {"faces", no_argument, nullptr, OPT_FACES},
        {"field", required_argument, nullptr, OPT_FIELD},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // our own messages
    tool_input& input = request->input;
    for (int c; (c = getopt_long(argc, argv, ":o:", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'o': request->folder = optarg; break;
        case OPT_TILE:
            request->tile = tool_number(optarg, MULTIRES_MIN_TILE, MULTIRES_MAX_TILE);
            if (request->tile == 0) return fail(std::string("bad tile size (8 to 8192): ") + optarg);
            break;
        case OPT_FORMAT:
            if (!picture_format_named(optarg, &request->format) ||
                (request->format != FORMAT_JPEG && request->format != FORMAT_PNG))
                return fail(std::string("unknown tile format (jpg or png): ") + optarg);
            break;
        case OPT_QUALITY:
            request->quality = tool_number(optarg, 1, 100);
            if (request->quality == 0) return fail(std::string("bad JPEG quality (1 to 100): ") + optarg);
            break;
        case OPT_CUBE:
            if (!cube_layout_named(optarg, &input.layout))
                return fail(std::string("unknown cube layout (6x1, 1x6, 3x2 or cross): ") + optarg);
            input.kind = INPUT_CUBE;
            break;
        case OPT_FACES: input.faces_asked = true; break;
        case OPT_FIELD:
            if (!parse_field(optarg, &viewer_state.field_width, &viewer_state.field_height))
                return fail(std::string("bad field (HxV degrees, 0 < H <= 360, 0 < V <= 180): ") + optarg);
            input.field_given = true;
            break;
        case OPT_HELP: fputs(usage, stdout); return 0;
        case OPT_VERSION: fputs("orvex-tiles " ORVEX_VERSION "\n", stdout); return 0;
        case ':': return fail(std::string("missing value for ") + argv[optind - 1]);
        default:
            if (optopt > 0 && optopt < 128) return fail(std::string("unknown option -") + (char)optopt);
            return fail(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (request->folder.empty()) return fail("no output folder given (-o DIR); try --help");
    if (optind == argc) return fail("no input picture given; try --help");
    input.names.assign(argv + optind, argv + argc);
    std::string error = choose_tool_input(&input);
    return error.empty() ? -1 : fail(error);
}

// Makes folder unless it exists; an empty text, else why not.
static std::string make_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    return error ? folder + ": " + error.message() : "";
}

// Halves picture by 2 x 2 averaging (rounded to nearest), dropping an odd last row or column. False
// when the memory is not there.
static bool halve(image* picture) {
    const int w = picture->width / 2, h = picture->height / 2;
    const size_t row_bytes = (size_t)picture->width * 3;
    uint8_t* out = (uint8_t*)malloc((size_t)w * h * 3 + 1);
    if (!out) return false;
    for (int y = 0; y < h; y++) {
        const uint8_t* top = picture->pixels + (size_t)2 * y * row_bytes;
        const uint8_t* bottom = top + row_bytes;
        uint8_t* o = out + (size_t)y * w * 3;
        for (int x = 0; x < w * 3; x += 3) {
            const size_t left = (size_t)x * 2, right = left + 3;
            for (int c = 0; c < 3; c++)
                o[x + c] = (uint8_t)((top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c] + 2) >> 2);
        }
    }
    free(picture->pixels);
    *picture = {w, h, out};
    return true;
}

// Writes the tiles of one level of face file `file`; an empty text, else the error line.
static std::string write_level(const tiles_request& request, const multires_config& layout, int level, int file,
                               const image& face) {
    std::string folder = request.folder + "/" + std::to_string(level);
    std::string error = make_folder(folder);
    if (!error.empty()) return error;
    const int n = layout.level_tiles[level], t = layout.tile_resolution;
    std::vector<uint8_t> tile((size_t)t * t * 3);
    for (int row = 0; row < n; row++) {
        for (int column = 0; column < n; column++) {
            int w = 0, h = 0;
            multires_tile_size(&layout, level, row, column, &w, &h);
            for (int y = 0; y < h; y++)
                memcpy(&tile[(size_t)y * w * 3], face.pixels + (((size_t)row * t + y) * face.width + (size_t)column * t) * 3,
                       (size_t)w * 3);
            char path[MULTIRES_TEXT_SIZE];
            if (!multires_tile_path(&layout, level, file, row, column, path, sizeof path))
                return request.folder + ": the folder's name is too long";
            error = write_picture_file_replacing(path, tile.data(), w, h, request.format, request.quality);
            if (!error.empty()) return std::string(path) + ": " + error;
        }
    }
    return "";
}

// The config text that names the layout.
static std::string config_text(const multires_config& layout) {
    return std::string("{\n    \"type\": \"multires\",\n    \"multiRes\": {\n") + "        \"path\": \"" + layout.path +
           "\",\n        \"extension\": \"" + layout.extension + "\",\n        \"tileResolution\": " +
           std::to_string(layout.tile_resolution) + ",\n        \"maxLevel\": " + std::to_string(layout.max_level) +
           ",\n        \"cubeResolution\": " + std::to_string(layout.cube_resolution) + "\n    }\n}\n";
}

// Writes text to path through a temporary name; an empty text, else the error line.
static std::string write_text_replacing(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file) return temporary + ": " + strerror(errno);
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = fclose(file) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return "";
    std::string reason = strerror(errno);
    remove(temporary.c_str());
    return path + ": " + reason;
}

// The layout of a cube of size, in the request's tiles and format; an empty text, else why not.
static std::string plan_layout(const tiles_request& request, int size, multires_config* layout) {
    memset(layout, 0, sizeof *layout);
    layout->max_level = multires_level_count(size, request.tile);
    if (layout->max_level == 0) return "a cube of " + std::to_string(size) + " has too many levels of tiles";
    layout->tile_resolution = request.tile;
    layout->cube_resolution = size;
    snprintf(layout->path, sizeof layout->path, "/%%l/%%s%%y_%%x");
    snprintf(layout->extension, sizeof layout->extension, "%s", picture_format_extension(request.format));
    std::string config = config_text(*layout);
    std::string error = parse_multires_config(config.c_str(), config.size(), request.folder.c_str(), layout);
    return error.empty() ? "" : request.folder + ": " + error;
}

static int run(int argc, char** argv) {
    tiles_request request;
    int exit_code = parse_arguments(argc, argv, &request);
    if (exit_code >= 0) return exit_code;

    tool_source source;
    std::string error = open_tool_source(request.input, 0, &source);
    if (error.empty()) error = make_folder(request.folder);
    if (!error.empty()) return fail(error);

    const bool progress = isatty(2);
    multires_config layout = {};
    for (int file = 0; file < 6 && error.empty(); file++) {
        tool_picture face;
        error = tool_source_face(source, file, &face.picture);
        const image& f = face.picture;
        if (error.empty() && f.width != f.height)
            error = "face " + std::to_string(file) + " is " + std::to_string(f.width) + "x" +
                    std::to_string(f.height) + ", not square";
        if (error.empty() && file == 0) error = plan_layout(request, f.width, &layout);
        if (error.empty() && f.width != layout.cube_resolution)
            error = "face " + std::to_string(file) + " is " + std::to_string(f.width) + " wide, not the " +
                    std::to_string(layout.cube_resolution) + " of face 0; the faces must be of one size";
        for (int level = layout.max_level; error.empty() && level >= 1; level--) {
            if (progress) fprintf(stderr, "\rorvex-tiles: face %d of 6, level %d  ", file + 1, level);
            error = write_level(request, layout, level, file, face.picture);
            if (error.empty() && level > 1 && !halve(&face.picture)) error = "out of memory for a level";
        }
    }
    if (progress) fputc('\n', stderr);
    if (error.empty()) error = write_text_replacing(request.folder + "/config.json", config_text(layout));
    free_multires_config(&layout);
    if (!error.empty()) return fail(error);
    printf("%s/config.json\n", request.folder.c_str());
    return fflush(stdout) == 0 ? 0 : 1;
}

// Memory running out anywhere ends as any other error does: one line, exit code 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("orvex-tiles: out of memory\n", stderr);
        return 1;
    }
}
