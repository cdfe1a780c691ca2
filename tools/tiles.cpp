// orvex-tiles: writes a tiled multi-resolution cube in Pannellum's multires layout (config.json and
// LEVEL/FACE ROW_COLUMN.EXT tiles) from an equirectangular picture, a packed cube picture or six face
// files.
//
// The faces come as orvex-cube makes them (the cut behind the viewer's -e, the layouts of -c, the
// readers of a face set). An equirectangular face is cut a row of tiles at a time and never held
// whole; each level's rows are made from the finer one's by 2 x 2 averaging as they come, so besides
// the input one row of tiles of each level exists for each face being made. A JPEG or TIFF picture
// beyond the readers' limit is read in bands of rows into a scratch file and cut from windows of its
// rows (picture_bands.h). The work goes out on the worker pool (worker_pool.h): up to six faces at
// once (one at a time from a picture read in bands, so that one window of it is resident), and within
// a face the bands of a row of tiles, the rows of each halving and the tiles, always the same bytes.
// Every tile and the config are written under temporary names and renamed when complete.
#include <getopt.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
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
#include "worker_pool.h"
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
    "  -o DIR           the folder to write (made when missing, with its parents)\n"
    "  --tile N         tile size in pixels, 8 to 8192; default 512\n"
    "  --format FORMAT  jpg or png; default jpg\n"
    "  --quality Q      JPEG quality, 1 to 100; default 85\n"
    "  --field HxV      as orvex -f: the equirectangular INPUT covers H degrees across and V down\n"
    "  --cube LAYOUT    INPUT is a packed cube map: 6x1, 1x6, 3x2, cross or eac\n"
    "  --faces          INPUT is a face set\n"
    "  --bands ROWS     read an equirectangular JPEG or TIFF INPUT ROWS rows at a time into the scratch\n"
    "                   file even when it fits in memory, 1 to 65536\n"
    "  --threads N      threads that cut, halve and write, 1 to 256; default the processor's cores;\n"
    "                   the tiles are the same at any count\n"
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
    int threads = 0;    // --threads; 0 for the processor's cores
    std::string folder;
};

// Rows of a band of a picture beyond the readers' limit: 12 MB of a 65500-wide one.
static const int DEFAULT_BAND_ROWS = 64;

// Fills request from the command line. -1 to go on; otherwise the exit code (0 after --help).
static int parse_arguments(int argc, char** argv, tiles_request* request) {
    enum { OPT_TILE = 256, OPT_FORMAT, OPT_QUALITY, OPT_CUBE, OPT_FACES, OPT_FIELD, OPT_BANDS, OPT_THREADS, OPT_HELP,
           OPT_VERSION };
    const option long_options[] = {
        {"tile", required_argument, nullptr, OPT_TILE},
        {"format", required_argument, nullptr, OPT_FORMAT},
        {"quality", required_argument, nullptr, OPT_QUALITY},
        {"cube", required_argument, nullptr, OPT_CUBE},
        {"faces", no_argument, nullptr, OPT_FACES},
        {"field", required_argument, nullptr, OPT_FIELD},
        {"bands", required_argument, nullptr, OPT_BANDS},
        {"threads", required_argument, nullptr, OPT_THREADS},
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
                return fail(std::string("unknown cube layout (6x1, 1x6, 3x2, cross or eac): ") + optarg);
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
        case OPT_THREADS:
            request->threads = tool_number(optarg, 1, MAX_THREADS);
            if (request->threads == 0) return fail(std::string("bad thread count (1 to 256): ") + optarg);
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

// Face rows cut, halved and tiles written at a time on the pool: bands of rows of a cut, rows of a
// halving, and tiles. Small enough to spread a row of tiles over many threads, large enough that a
// band's set-up does not show.
static const int CUT_ROWS = 16;
static const int HALVE_ROWS = 8;

// One level of a face on its way to the tiles: the rows of its current row of tiles, and the even row
// whose odd one comes with the next row of tiles.
struct level_rows {
    int size = 0;                  // the level's width and height
    std::vector<uint8_t> strip;    // a row of tiles: tile_resolution rows of size x 3 bytes
    std::vector<uint8_t> waiting;  // row first - 1, when it waits for its odd row
    int first = 0;                 // the level's row at the top of strip
    int done = 0;                  // rows of the level so far
    // The strip's row of tiles is complete: its last row, or the level's.
    bool complete(int tile) const { return done > first && (done - first == tile || done == size); }
};

// A face written a row of tiles at a time: a row of tiles of its finest level comes in, every level's
// rows are made from the finer one's, and each level's row of tiles is written when complete. Besides
// the input, one row of tiles of each level and one row exist. Each step's cut, halving and tiles go
// out on the pool; what they write depends only on the face's rows, so the tiles are the same bytes
// at any thread count.
struct face_tiles {
    const tiles_request& request;
    const multires_config& layout;
    worker_pool& pool;
    int file;
    std::vector<level_rows> levels;  // by level, 1 .. max_level

    face_tiles(const tiles_request& r, const multires_config& l, worker_pool& p, int f)
        : request(r), layout(l), pool(p), file(f) {
        levels.resize((size_t)layout.max_level + 1);
        for (int level = 1; level <= layout.max_level; level++) {
            level_rows& rows = levels[level];
            rows.size = layout.level_size[level];
            rows.strip.resize((size_t)layout.tile_resolution * rows.size * 3);
            rows.waiting.resize((size_t)rows.size * 3);
        }
    }
    // Where the finest level's next row of tiles goes, and how many rows it has.
    uint8_t* room() { return levels[layout.max_level].strip.data(); }
    int room_rows() const {
        const level_rows& top = levels[layout.max_level];
        return std::min(layout.tile_resolution, top.size - top.done);
    }
    std::string add_strip(int count);

private:
    const uint8_t* level_row(int level, int y) const;
    void halve_into(int level);
    std::string write_complete();
};

// Pixel pairs halved at a time, through sums kept on the stack.
static const int HALVE_PAIRS = 1024;

// Halves two rows of width pixels into one of width / 2 by 2 x 2 averaging, rounded to nearest,
// dropping an odd last column: each byte (a + b + c + d + 2) >> 2 of its block's four. The sums of
// the two rows' bytes come first, 16 at a time where there is SSE2 (each at most 510, so 16 bits
// hold them), then each pixel pair's two sums.
static void halve_rows(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* out) {
    uint16_t sums[HALVE_PAIRS * 6];
    for (int done = 0; done < width / 2; done += HALVE_PAIRS) {
        const int pairs = std::min(HALVE_PAIRS, width / 2 - done), n = pairs * 6;
        const uint8_t* t = top + (size_t)done * 6;
        const uint8_t* b = bottom + (size_t)done * 6;
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i above = _mm_loadu_si128((const __m128i*)(t + i)), below = _mm_loadu_si128((const __m128i*)(b + i));
            _mm_storeu_si128((__m128i*)(sums + i),
                             _mm_add_epi16(_mm_unpacklo_epi8(above, zero), _mm_unpacklo_epi8(below, zero)));
            _mm_storeu_si128((__m128i*)(sums + i + 8),
                             _mm_add_epi16(_mm_unpackhi_epi8(above, zero), _mm_unpackhi_epi8(below, zero)));
        }
#endif
        for (; i < n; i++) sums[i] = (uint16_t)(t[i] + b[i]);
        uint8_t* o = out + (size_t)done * 3;
        for (int p = 0; p < pairs; p++, o += 3) {
            const uint16_t* pair = sums + p * 6;  // left pixel's three sums, then the right one's
            o[0] = (uint8_t)((pair[0] + pair[3] + 2) >> 2);
            o[1] = (uint8_t)((pair[1] + pair[4] + 2) >> 2);
            o[2] = (uint8_t)((pair[2] + pair[5] + 2) >> 2);
        }
    }
}

// Row y of the level: in its strip, or the even row that waits from the last one.
const uint8_t* face_tiles::level_row(int level, int y) const {
    const level_rows& rows = levels[level];
    if (y < rows.first) return rows.waiting.data();  // y == first - 1
    return &rows.strip[(size_t)(y - rows.first) * rows.size * 3];
}

// Makes the rows of level - 1 whose two rows of level are now there (an odd last row is dropped).
// They fall in one row of tiles of level - 1: a row of tiles of level makes half as many rows.
void face_tiles::halve_into(int level) {
    const level_rows& above = levels[level];
    level_rows& below = levels[level - 1];
    const int from = below.done, to = std::min(below.size, above.done / 2);
    if (to <= from) return;
    const int parts = (to - from + HALVE_ROWS - 1) / HALVE_ROWS;
    pool.run(parts, [&](int part) {
        const int end = std::min(to, from + (part + 1) * HALVE_ROWS);
        for (int y = from + part * HALVE_ROWS; y < end; y++)
            halve_rows(level_row(level, 2 * y), level_row(level, 2 * y + 1), above.size,
                       &below.strip[(size_t)(y - below.first) * below.size * 3]);
    });
    below.done = to;
}

// Takes count rows put at room(): every level's new rows are made from them, then every row of tiles
// now complete is written and its strip begins again. An empty text, else the error line.
std::string face_tiles::add_strip(int count) {
    levels[layout.max_level].done += count;
    for (int level = layout.max_level; level > 1; level--) halve_into(level);
    std::string error = write_complete();
    for (int level = 1; level <= layout.max_level && error.empty(); level++) {
        level_rows& rows = levels[level];
        if (!rows.complete(layout.tile_resolution)) continue;
        // An even last row whose odd row is still to come waits outside the strip.
        if (level > 1 && rows.done % 2 == 1 && rows.done < rows.size)
            memcpy(rows.waiting.data(), level_row(level, rows.done - 1), (size_t)rows.size * 3);
        rows.first = rows.done;
    }
    return error;
}

// Writes the tiles of every level's complete row of tiles, all on the pool at once; an empty text,
// else the error line of the first tile that failed.
std::string face_tiles::write_complete() {
    struct strip_tile {
        int level, column;
    };
    std::vector<strip_tile> tiles;
    for (int level = 1; level <= layout.max_level; level++)
        if (levels[level].complete(layout.tile_resolution))
            for (int column = 0; column < layout.level_tiles[level]; column++) tiles.push_back({level, column});
    std::vector<std::string> errors(tiles.size());
    pool.run((int)tiles.size(), [&](int i) {
        const level_rows& rows = levels[tiles[i].level];
        const int t = layout.tile_resolution, row = rows.first / t, column = tiles[i].column;
        int w = 0, h = 0;
        multires_tile_size(&layout, tiles[i].level, row, column, &w, &h);
        // Each thread's own tile, kept from one tile to the next.
        static thread_local std::vector<uint8_t> tile;
        tile.resize((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            memcpy(&tile[(size_t)y * w * 3], &rows.strip[((size_t)y * rows.size + (size_t)column * t) * 3], (size_t)w * 3);
        char path[MULTIRES_TEXT_SIZE];
        if (!multires_tile_path(&layout, tiles[i].level, file, row, column, path, sizeof path)) {
            errors[i] = request.folder + ": the folder's name is too long";
            return;
        }
        std::string error = write_picture_file_replacing(path, tile.data(), w, h, request.format, request.quality);
        if (!error.empty()) errors[i] = std::string(path) + ": " + error;
    });
    for (const std::string& error : errors)
        if (!error.empty()) return error;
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
        error = make_folders(request.folder + "/" + std::to_string(level));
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

// The six faces of the input into tiles, up to `lanes` faces at a time, every face's steps on the
// pool. The first face that fails (by file order) gives the error; faces not begun by then are left
// out, and a face stops at its next row of tiles.
struct pyramid_faces {
    const tiles_request& request;
    const multires_config& layout;
    tool_source& source;
    picture_bands& bands;
    bool banded;
    worker_pool& pool;
    tool_picture first_face;  // a held face 0, read to learn the size
    bool progress;
    pool_lock lock;  // over the progress line, failed and errors
    bool failed = false;
    int64_t rows_done = 0;
    std::string errors[6];

    pyramid_faces(const tiles_request& r, const multires_config& l, tool_source& s, picture_bands& b, bool in_bands,
                  worker_pool& p, bool show)
        : request(r), layout(l), source(s), bands(b), banded(in_bands), pool(p), progress(show) {}
    bool stopped() {
        std::lock_guard<pool_lock> hold(lock);
        return failed;
    }
    void face_done(int file, const std::string& error) {
        std::lock_guard<pool_lock> hold(lock);
        errors[file] = error;
        failed = failed || !error.empty();
    }
    // Bands that rows are cut in: two a thread, none of fewer than CUT_ROWS rows, and on one thread
    // one (each band sets up its cut's columns once).
    int cut_parts(int rows) const {
        return pool.threads() == 1 ? 1 : std::max(1, std::min(2 * pool.threads(), rows / CUT_ROWS));
    }
    std::string cut_rows(int file, int from, int to, uint8_t* out);
    void make_face(int file);
};

// The first row of band `part` of rows from .. to - 1 cut in `parts` bands (part = parts: to).
static int band_start(int from, int to, int part, int parts) {
    return from + (int)((int64_t)(to - from) * part / parts);
}

// Face rows from .. to - 1 of an equirectangular face into out, in bands on the pool.
std::string pyramid_faces::cut_rows(int file, int from, int to, uint8_t* out) {
    const int size = source.size;
    const int parts = cut_parts(to - from);
    if (banded) {
        // One window of the picture's rows at a time, its rows cut on the pool.
        auto in_window = [&](const picture_window& window, int first, int end, uint8_t* rows) {
            const int count = cut_parts(end - first);
            std::vector<uint8_t> made((size_t)count, 0);
            pool.run(count, [&](int part) {
                const int a = band_start(first, end, part, count), b = band_start(first, end, part + 1, count);
                made[part] = cut_placed_face_band(&window, &source.placement, file, size, a, b,
                                                  rows + (size_t)(a - first) * size * 3);
            });
            return std::find(made.begin(), made.end(), 0) == made.end();
        };
        return cut_picture_bands(&bands, &source.placement, file, size, from, to, out, in_window);
    }
    std::vector<std::string> errors((size_t)parts);
    pool.run(parts, [&](int part) {
        const int a = band_start(from, to, part, parts), b = band_start(from, to, part + 1, parts);
        errors[part] = tool_source_face_rows(source, file, a, b, out + (size_t)(a - from) * size * 3);
    });
    for (const std::string& error : errors)
        if (!error.empty()) return error;
    return "";
}

void pyramid_faces::make_face(int file) {
    if (stopped()) return;
    // A packed cube's or a face set's face is held whole; an equirectangular one is cut a row of
    // tiles at a time.
    tool_picture held;
    const image* face = nullptr;
    std::string error;
    if (request.input.kind != INPUT_EQUIRECT) {
        if (file == 0) {
            face = &first_face.picture;
        } else {
            error = tool_source_face(source, file, &held.picture);
            face = &held.picture;
            if (error.empty() && (face->width != face->height || face->width != layout.cube_resolution))
                error = "face " + std::to_string(file) + " is " + std::to_string(face->width) + "x" +
                        std::to_string(face->height) + ", not the " + std::to_string(layout.cube_resolution) +
                        " square of face 0; the faces must be square and of one size";
        }
    }
    const int size = layout.cube_resolution;
    face_tiles tiles(request, layout, pool, file);
    for (int from = 0; error.empty() && from < size;) {
        const int count = tiles.room_rows();
        uint8_t* rows = tiles.room();
        if (face) memcpy(rows, face->pixels + (size_t)from * size * 3, (size_t)count * size * 3);
        else error = cut_rows(file, from, from + count, rows);
        if (error.empty()) error = tiles.add_strip(count);
        from += count;
        if (error.empty() && stopped()) break;
        std::lock_guard<pool_lock> hold(lock);
        rows_done += count;
        if (progress) fprintf(stderr, "\rorvex-tiles: row %lld of %lld  ", (long long)rows_done, 6LL * size);
    }
    if (face == &first_face.picture) free_image(&first_face.picture);
    face_done(file, error);
}

static int make_pyramid(int argc, char** argv) {
    tiles_request request;
    int exit_code = parse_arguments(argc, argv, &request);
    if (exit_code >= 0) return exit_code;
    request.input.largest_face = MULTIRES_MAX_CUBE;

    // The folder first, since a picture read in bands has its scratch file there; the folders made
    // are left out again when the input cannot be opened.
    std::vector<std::string> made;
    std::string error = make_folders(request.folder, &made);
    tool_source source;
    picture_bands bands;
    bool banded = false;
    if (error.empty()) error = open_input(request, &source, &bands, &banded);
    if (!error.empty()) {
        std::error_code ignored;
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder) std::filesystem::remove(*folder, ignored);
        return fail(error);
    }

    // The size: an equirectangular input's cut, else face 0's, which must be square.
    const bool equirect = request.input.kind == INPUT_EQUIRECT;
    const int threads = request.threads ? request.threads : default_thread_count();
    worker_pool pool(threads);
    multires_config layout = {};
    pyramid_faces faces(request, layout, source, bands, banded, pool, isatty(2) != 0);
    int size = source.size;
    if (!equirect) {
        error = tool_source_face(source, 0, &faces.first_face.picture);
        const image& f = faces.first_face.picture;
        if (error.empty() && f.width != f.height)
            error = "face 0 is " + std::to_string(f.width) + "x" + std::to_string(f.height) + ", not square";
        size = f.width;
    }
    if (error.empty()) error = plan_layout(request, size, &layout);
    if (error.empty()) error = make_level_folders(request, layout);
    if (error.empty()) {
        // Faces held whole within the memory for them; the faces of a picture read in bands one after
        // another, so that one window of its rows is resident; an equirectangular picture's faces
        // side by side.
        const int lanes = banded ? 1 : equirect ? std::min(threads, 6) : faces_at_once(threads, (int64_t)size * size * 3);
        run_in_lanes(pool, lanes, 0, 6, [&](int file) { faces.make_face(file); });
        for (int file = 0; file < 6 && error.empty(); file++) error = faces.errors[file];
    }
    if (faces.progress) fputc('\n', stderr);
    if (error.empty()) error = write_text_replacing(request.folder + "/config.json", config_text(layout));
    free_multires_config(&layout);
    if (!error.empty()) return fail(error);
    printf("%s/config.json\n", request.folder.c_str());
    return fflush(stdout) == 0 ? 0 : 1;
}

// Memory running out anywhere ends as any other error does: one line, exit code 1.
int main(int argc, char** argv) {
    try {
        return make_pyramid(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("orvex-tiles: out of memory\n", stderr);
        return 1;
    }
}
