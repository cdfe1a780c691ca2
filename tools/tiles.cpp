// orvex-tiles: writes a tiled multi-resolution cube in Pannellum's multires layout (config.json and
// LEVEL/FACE ROW_COLUMN.EXT tiles) from an equirectangular picture, a packed cube picture or six face
// files.
//
// The faces come as orvex-cube makes them (the cut behind the viewer's -e, the layouts of -c, the
// readers of a face set), one face at a time. An equirectangular face is cut a row of tiles at a time
// and never held whole; each level's rows are made from the finer one's by 2 x 2 averaging as they
// come, so besides the input one row of tiles of each level exists. A JPEG or TIFF picture beyond
// the readers' limit is read in bands of rows into a scratch file and cut from windows of its rows
// (picture_bands.h). Every tile and the config are written under temporary names and renamed when
// complete.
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
#include "load/equirect.h"
#include "load/multires.h"
#include "orvex_version.h"
#include "state/image.h"
#include "state/viewer_state.h"
#include "picture_bands.h"
#include "tool_inputs.h"
#include "writers.h"

static const char usage[] =
    "Usage: orvex-tiles [options] -o DIR INPUT...\n"
    "Writes a tiled multi-resolution cube in Pannellum's multires layout: DIR/config.json and the tiles\n"
    "DIR/LEVEL/FACE ROW_COLUMN.EXT (level 1 the smallest; faces f b u d l r), so that orvex DIR and\n"
    "Pannellum open it. INPUT (any picture the viewer reads) is by default an equirectangular panorama,\n"
    "cut as orvex -e cuts it, with faces of the full equator's width / pi in eights (beyond the viewer's\n"
    "8192, up to 131072); with --cube one picture of the six faces packed in a layout; with --faces (or\n"
    "when six names are given) a face set, one name with its index digit or six names, as orvex takes\n"
    "them. The faces must be square and of one size. An equirectangular JPEG or TIFF larger than the\n"
    "viewer reads (2 GiB as RGB) is read in bands of rows into a scratch file in DIR, unlinked at once,\n"
    "and cut from there in bounded memory; the picture rows that one face row reads must fit in 2 GiB,\n"
    "which holds pictures up to about 75000 pixels across.\n"
    "\n"
    "  -o DIR           the folder to write (made when missing)\n"
    "  --tile N         tile size in pixels, 8 to 8192; default 512\n"
    "  --format FORMAT  jpg or png; default jpg\n"
    "  --quality Q      JPEG quality, 1 to 100; default 85\n"
    "  --field HxV      as orvex -f: the equirectangular INPUT covers H degrees across and V down\n"
    "  --cube LAYOUT    INPUT is a packed cube map: 6x1, 1x6, 3x2 or cross\n"
    "  --faces          INPUT is a face set\n"
    "  --bands ROWS     read an equirectangular JPEG or TIFF INPUT ROWS rows at a time into the scratch\n"
    "                   file even when it fits in memory, 1 to 65536\n"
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
    int band_rows = 0;  // --bands: an equirectangular picture read in bands of so many rows whatever its size
    std::string folder;
};

// Rows of a band of a picture beyond the readers' limit: 12 MB of a 65500-wide one.
static const int DEFAULT_BAND_ROWS = 64;

// Fills request from the command line. -1 to go on; otherwise the exit code (0 after --help).
static int parse_arguments(int argc, char** argv, tiles_request* request) {
    enum { OPT_TILE = 256, OPT_FORMAT, OPT_QUALITY, OPT_CUBE, OPT_FACES, OPT_FIELD, OPT_BANDS, OPT_HELP, OPT_VERSION };
    const option long_options[] = {
        {"tile", required_argument, nullptr, OPT_TILE},
        {"format", required_argument, nullptr, OPT_FORMAT},
        {"quality", required_argument, nullptr, OPT_QUALITY},
        {"cube", required_argument, nullptr, OPT_CUBE},
        {"faces", no_argument, nullptr, OPT_FACES},
        {"field", required_argument, nullptr, OPT_FIELD},
        {"bands", required_argument, nullptr, OPT_BANDS},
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
        case OPT_BANDS:
            request->band_rows = tool_number(optarg, 1, 65536);
            if (request->band_rows == 0) return fail(std::string("bad band height (1 to 65536 rows): ") + optarg);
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

// One level of a face on its way to the tiles: the rows of its current row of tiles, and where the
// even row waits for the odd one below it, with which it makes a row of the next level.
struct level_rows {
    int size = 0;                  // the level's width and height
    std::vector<uint8_t> strip;    // a row of tiles: tile_resolution rows of size x 3 bytes
    std::vector<uint8_t> waiting;  // an even row whose odd one comes in the next row of tiles
    const uint8_t* above = nullptr;  // the even row waiting
    int filled = 0;                // rows in strip
    int done = 0;                  // rows of the level so far
};

// A face written a row of tiles at a time: its finest rows come in, every level's rows are made from
// the finer one's as they arrive, and each level's row of tiles is written when complete. Besides
// the input, one row of tiles of each level and one row exist.
struct face_tiles {
    const tiles_request& request;
    const multires_config& layout;
    int file;
    std::vector<level_rows> levels;  // by level, 1 .. max_level
    std::vector<uint8_t> tile;

    face_tiles(const tiles_request& r, const multires_config& l, int f) : request(r), layout(l), file(f) {
        levels.resize((size_t)layout.max_level + 1);
        for (int level = 1; level <= layout.max_level; level++) {
            level_rows& rows = levels[level];
            rows.size = layout.level_size[level];
            rows.strip.resize((size_t)layout.tile_resolution * rows.size * 3);
            rows.waiting.resize((size_t)rows.size * 3);
        }
        tile.resize((size_t)layout.tile_resolution * layout.tile_resolution * 3);
    }
    // Where the next rows of the finest level go, and how many fit before its row of tiles is complete.
    uint8_t* room(int level) { return &levels[level].strip[(size_t)levels[level].filled * levels[level].size * 3]; }
    int room_rows(int level) const {
        const level_rows& rows = levels[level];
        const int left = rows.size - rows.done, space = layout.tile_resolution - rows.filled;
        return left < space ? left : space;
    }
    std::string add_rows(int level, int count);
    std::string write_strip(int level);
};

// Halves two rows of width pixels into one of width / 2 by 2 x 2 averaging, rounded to nearest,
// dropping an odd last column.
static void halve_rows(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* out) {
    for (int x = 0; x < width / 2 * 3; x += 3) {
        const int left = x * 2, right = left + 3;
        for (int c = 0; c < 3; c++)
            out[x + c] = (uint8_t)((top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c] + 2) >> 2);
    }
}

// Takes count rows put at room(level): each odd row and the even one above it make a row of the next
// level (an odd last row is dropped), and a complete row of tiles is written. An empty text, else the
// error line.
std::string face_tiles::add_rows(int level, int count) {
    level_rows& rows = levels[level];
    const size_t row_bytes = (size_t)rows.size * 3;
    for (int i = 0; i < count; i++) {
        const uint8_t* row = &rows.strip[(size_t)rows.filled * row_bytes];
        if (level > 1 && rows.done % 2 == 0 && rows.done + 1 < rows.size) {
            // The odd row follows in this strip, or after it is written.
            if (rows.filled + 1 < layout.tile_resolution) {
                rows.above = row;
            } else {
                memcpy(rows.waiting.data(), row, row_bytes);
                rows.above = rows.waiting.data();
            }
        } else if (level > 1 && rows.done % 2 == 1) {
            halve_rows(rows.above, row, rows.size, room(level - 1));
            std::string error = add_rows(level - 1, 1);
            if (!error.empty()) return error;
        }
        rows.filled++;
        rows.done++;
        if (rows.filled == layout.tile_resolution || rows.done == rows.size) {
            std::string error = write_strip(level);
            if (!error.empty()) return error;
            rows.filled = 0;
        }
    }
    return "";
}

// Writes the level's complete row of tiles; an empty text, else the error line.
std::string face_tiles::write_strip(int level) {
    const level_rows& rows = levels[level];
    const int n = layout.level_tiles[level], t = layout.tile_resolution, row = (rows.done - 1) / t;
    for (int column = 0; column < n; column++) {
        int w = 0, h = 0;
        multires_tile_size(&layout, level, row, column, &w, &h);
        for (int y = 0; y < h; y++)
            memcpy(&tile[(size_t)y * w * 3], &rows.strip[((size_t)y * rows.size + (size_t)column * t) * 3], (size_t)w * 3);
        char path[MULTIRES_TEXT_SIZE];
        if (!multires_tile_path(&layout, level, file, row, column, path, sizeof path))
            return request.folder + ": the folder's name is too long";
        std::string error = write_picture_file_replacing(path, tile.data(), w, h, request.format, request.quality);
        if (!error.empty()) return std::string(path) + ": " + error;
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

// The folder of every level of the layout; an empty text, else the error line.
static std::string make_level_folders(const tiles_request& request, const multires_config& layout) {
    std::string error;
    for (int level = 1; level <= layout.max_level && error.empty(); level++)
        error = make_folder(request.folder + "/" + std::to_string(level));
    return error;
}

// Opens the input: an equirectangular JPEG or TIFF beyond the readers' limit (or any, with --bands)
// into bands, its scratch file in the output folder; anything else as orvex-cube opens it. An empty
// text, else the error line.
static std::string open_input(const tiles_request& request, tool_source* source, picture_bands* bands, bool* banded) {
    *banded = false;
    const tool_input& input = request.input;
    if (input.kind == INPUT_EQUIRECT) {
        const std::string& name = input.names[0];
        std::string error;
        const int rows = request.band_rows ? request.band_rows : DEFAULT_BAND_ROWS;
        switch (read_picture_bands(name, request.folder, rows, request.band_rows > 0, isatty(2), bands, &error)) {
        case BANDS_FAILED: return name + ": " + error;
        case BANDS_NOT_TAKEN: break;
        case BANDS_DONE: {
            *banded = true;
            source->input = &input;
            const image shape = {bands->width, bands->height, nullptr};
            source->placement = place_picture(&shape, name.c_str());
            source->size = placed_face_size_within(&source->placement, shape.width, shape.height, input.largest_face);
            return "";
        }
        }
    }
    return open_tool_source(input, 0, source);
}

static int run(int argc, char** argv) {
    tiles_request request;
    int exit_code = parse_arguments(argc, argv, &request);
    if (exit_code >= 0) return exit_code;
    request.input.largest_face = MULTIRES_MAX_CUBE;

    // The folder first, since a picture read in bands has its scratch file there; left out again
    // when the input cannot be opened.
    std::error_code missing;
    const bool made = !std::filesystem::exists(request.folder, missing);
    std::string error = make_folder(request.folder);
    tool_source source;
    picture_bands bands;
    bool banded = false;
    if (error.empty()) error = open_input(request, &source, &bands, &banded);
    if (!error.empty()) {
        if (made) std::filesystem::remove(request.folder, missing);
        return fail(error);
    }

    const bool progress = isatty(2);
    const bool equirect = request.input.kind == INPUT_EQUIRECT;
    multires_config layout = {};
    for (int file = 0; file < 6 && error.empty(); file++) {
        // A packed cube's or a face set's face is held whole; an equirectangular one is cut a row of
        // tiles at a time.
        tool_picture face;
        int size = source.size;
        if (!equirect) {
            error = tool_source_face(source, file, &face.picture);
            const image& f = face.picture;
            if (error.empty() && f.width != f.height)
                error = "face " + std::to_string(file) + " is " + std::to_string(f.width) + "x" +
                        std::to_string(f.height) + ", not square";
            size = f.width;
        }
        if (error.empty() && file == 0) error = plan_layout(request, size, &layout);
        if (error.empty() && file == 0) error = make_level_folders(request, layout);
        if (error.empty() && size != layout.cube_resolution)
            error = "face " + std::to_string(file) + " is " + std::to_string(size) + " wide, not the " +
                    std::to_string(layout.cube_resolution) + " of face 0; the faces must be of one size";
        if (!error.empty()) break;
        face_tiles tiles(request, layout, file);
        const int top = layout.max_level;
        while (error.empty() && tiles.levels[top].done < size) {
            const int from = tiles.levels[top].done, count = tiles.room_rows(top);
            if (progress) fprintf(stderr, "\rorvex-tiles: face %d of 6, row %d of %d  ", file + 1, from, size);
            uint8_t* rows = tiles.room(top);
            if (face.picture.pixels) {
                memcpy(rows, face.picture.pixels + (size_t)from * size * 3, (size_t)count * size * 3);
            } else if (banded) {
                error = cut_picture_bands(&bands, &source.placement, file, size, from, from + count, rows);
            } else {
                error = tool_source_face_rows(source, file, from, from + count, rows);
            }
            if (error.empty()) error = tiles.add_rows(top, count);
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
