// orvex-cube: converts a cube-map panorama between its three forms: an equirectangular picture (cut
// once into faces, so that later they open without the cut), six face files, and one picture with
// the six faces packed in a cube layout.
//
// Pictures are read by the viewer's own readers, cut by the code behind the viewer's -e and -c and
// packed by the same layout tables; up to six faces are made at once on the worker pool, each the
// same bytes whichever thread makes it. Each output is written under a temporary name in its final
// directory and renamed when complete, so that no half-written file ever carries a final name.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "image/cube_layout.h"
#include "image/equirect.h"
#include "load/faces.h"
#include "orvex_version.h"
#include "state/image.h"
#include "state/viewer_state.h"
#include "tool_inputs.h"
#include "worker_pool.h"
#include "writers.h"

static const int MAX_SIZE = 16384;

static const char usage[] =
    "Usage: orvex-cube [options] -o DIR/PREFIX INPUT...\n"
    "Converts a cube-map panorama. INPUT (BMP, TGA, PPM, PNG or JPEG) is by default an equirectangular\n"
    "panorama (the whole sphere, longitude across, the zenith at the top), cut through the same cut as\n"
    "orvex -e; with --cube one picture of the six faces packed in a layout, as orvex -c takes it; with\n"
    "--faces (or when six names are given) a face set, one name with its index digit or six names, as\n"
    "orvex takes them. It writes the six faces PREFIX0.EXT .. PREFIX5.EXT (front, right, back, left, up,\n"
    "down), upright as the viewer shows them, or with --pack one picture PREFIX.EXT of them all. So\n"
    "orvex PREFIX0.EXT shows what orvex -e INPUT shows, and opens at once.\n"
    "\n"
    "  -o DIR/PREFIX    where to write the faces; DIR is made when missing\n"
    "  --size N         face size in pixels, 1 to 16384; default the full equator's width / pi, in\n"
    "                   eights, as orvex -e makes them (an equirectangular INPUT only)\n"
    "  --field HxV      as orvex -f: the equirectangular INPUT covers H degrees across and V down\n"
    "  --cube LAYOUT    INPUT is a packed cube map: 6x1, 1x6, 3x2, cross or eac\n"
    "  --faces          INPUT is a face set\n"
    "  --pack LAYOUT    write one picture of the six faces in LAYOUT (the cross's empty cells black);\n"
    "                   the faces must all be of one size; any layout but eac\n"
    "  --format FORMAT  png, jpg, bmp (24-bit), tga (type 2) or ppm (P6); default png\n"
    "  --quality Q      JPEG quality, 1 to 100; default 92\n"
    "  --threads N      faces cut at once (on up to six threads), 1 to 256; default the processor's\n"
    "                   cores; the files are the same at any count\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "It prints the names of the files written. Progress goes to standard error when that is a\n"
    "terminal. On an error it names the file and the reason, and exits with code 1.\n";

static int fail(const std::string& message) {
    fprintf(stderr, "orvex-cube: %s\n", message.c_str());
    return 1;
}

struct cube_request {
    tool_input input;
    int size = 0;  // 0: the rule of the viewer's -e
    picture_format format = FORMAT_PNG;
    int quality = 92;
    int pack = 0;  // 0: six face files; else the cube_layout of one packed picture
    int threads = 0;  // --threads; 0 for the processor's cores
    std::string prefix;
};

// The layout named by an option's value, or false after saying so.
static bool layout_option(const char* value, cube_layout* layout) {
    if (cube_layout_named(value, layout)) return true;
    fail(std::string("unknown cube layout (6x1, 1x6, 3x2, cross or eac): ") + value);
    return false;
}

// The input kind, and --size only with an equirectangular input. -1 to go on, else the exit code.
static int choose_input(cube_request* request) {
    std::string error = choose_tool_input(&request->input);
    if (!error.empty()) return fail(error);
    if (request->size != 0 && request->input.kind != INPUT_EQUIRECT)
        return fail("--size applies to an equirectangular input only; faces are copied at their size");
    return -1;
}

// Fills request from the command line. -1 to go on; otherwise the exit code (0 after --help).
static int parse_arguments(int argc, char** argv, cube_request* request) {
    enum { OPT_SIZE = 256, OPT_FORMAT, OPT_QUALITY, OPT_CUBE, OPT_FACES, OPT_PACK, OPT_FIELD, OPT_THREADS, OPT_HELP,
           OPT_VERSION };
    const option long_options[] = {
        {"size", required_argument, nullptr, OPT_SIZE},
        {"format", required_argument, nullptr, OPT_FORMAT},
        {"quality", required_argument, nullptr, OPT_QUALITY},
        {"cube", required_argument, nullptr, OPT_CUBE},
        {"faces", no_argument, nullptr, OPT_FACES},
        {"pack", required_argument, nullptr, OPT_PACK},
        {"field", required_argument, nullptr, OPT_FIELD},
        {"threads", required_argument, nullptr, OPT_THREADS},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // our own messages
    for (int c; (c = getopt_long(argc, argv, ":o:", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'o': request->prefix = optarg; break;
        case OPT_SIZE:
            request->size = tool_number(optarg, 1, MAX_SIZE);
            if (request->size == 0) return fail(std::string("bad face size (1 to 16384): ") + optarg);
            break;
        case OPT_FORMAT:
            if (!picture_format_named(optarg, &request->format))
                return fail(std::string("unknown format (png, jpg, bmp, tga or ppm): ") + optarg);
            break;
        case OPT_QUALITY:
            request->quality = tool_number(optarg, 1, 100);
            if (request->quality == 0) return fail(std::string("bad JPEG quality (1 to 100): ") + optarg);
            break;
        case OPT_CUBE:
            if (!layout_option(optarg, &request->input.layout)) return 1;
            request->input.kind = INPUT_CUBE;
            break;
        case OPT_FACES: request->input.faces_asked = true; break;
        case OPT_PACK: {
            cube_layout layout = CUBE_6X1;
            if (!layout_option(optarg, &layout)) return 1;
            if (layout == CUBE_EAC) return fail("--pack eac: an eac picture is read only, not written");
            request->pack = layout;
            break;
        }
        case OPT_FIELD:
            if (!parse_field(optarg, &viewer_state.field_width, &viewer_state.field_height))
                return fail(std::string("bad field (HxV degrees, 0 < H <= 360, 0 < V <= 180): ") + optarg);
            request->input.field_given = true;
            break;
        case OPT_THREADS:
            request->threads = tool_number(optarg, 1, MAX_THREADS);
            if (request->threads == 0) return fail(std::string("bad thread count (1 to 256): ") + optarg);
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
    request->input.names.assign(argv + optind, argv + argc);
    return choose_input(request);
}

// Puts face into its cell of packed, making packed for the first face's size; an empty text, else why not.
static std::string pack_face(const tool_source& source, int pack, int file, const image& face, image* packed) {
    cube_layout layout = (cube_layout)pack;
    int columns = 0, rows = 0;
    cube_layout_grid(layout, &columns, &rows);
    if (!packed->pixels && !new_cube_picture(layout, face.width, face.height, packed))
        return "no packed picture of " + std::to_string((int64_t)face.width * columns) + "x" +
               std::to_string((int64_t)face.height * rows) + ": over 2 GB, which no reader takes, or out of memory";
    if (put_cube_face(packed, layout, file, &face)) return "";
    std::string name = source.names.empty() ? "face " + std::to_string(file) : source.names[file];
    return name + ": " + std::to_string(face.width) + "x" + std::to_string(face.height) + ", not the " +
           std::to_string(packed->width / columns) + "x" + std::to_string(packed->height / rows) +
           " of the first face; --pack takes faces of one size";
}

// Writes picture to path in the requested format and lists it in written; an empty text, else the error line.
static std::string write_output(const std::string& path, const image& picture, const cube_request& request,
                                std::vector<std::string>* written) {
    std::string error = write_picture_file_replacing(path, picture.pixels, picture.width, picture.height,
                                                     request.format, request.quality);
    if (!error.empty()) return path + ": " + error;
    written->push_back(path);
    return "";
}

// The bytes of one face, when known before any face is read.
static int64_t known_face_bytes(const tool_source& source) {
    const image& picture = source.owner.picture;
    switch (source.input->kind) {
    case INPUT_EQUIRECT: return (int64_t)source.size * source.size * 3;
    case INPUT_CUBE: {
        int width = 0, height = 0;
        cube_face_size(source.input->layout, 0, picture.width, picture.height, &width, &height);
        return (int64_t)width * height * 3;
    }
    case INPUT_FACES: break;
    }
    return 0;
}

// The six faces made, each written or put into the packed picture, up to `lanes` at a time. The
// first face that fails (by file order) gives the error; faces not begun by then are left out.
struct cube_faces {
    const cube_request& request;
    const tool_source& source;
    image* packed;
    std::string extension;
    bool progress;
    pool_lock lock;     // over the progress line and `failed`
    bool failed = false;
    int done = 0;
    std::string errors[6];
    std::vector<std::string> written[6];

    cube_faces(const cube_request& r, const tool_source& s, image* p, const std::string& e, bool show)
        : request(r), source(s), packed(p), extension(e), progress(show) {}
    void make(int file) {
        {
            std::lock_guard<pool_lock> hold(lock);
            if (failed) return;
        }
        tool_picture face_owner;
        image& face = face_owner.picture;
        std::string path = request.prefix + (request.pack ? "" : std::string(1, (char)('0' + file))) + extension;
        std::string error = tool_source_face(source, file, &face);
        if (error.empty() && request.pack) {
            error = pack_face(source, request.pack, file, face, packed);
        } else if (error.empty()) {
            error = write_output(path, face, request, &written[file]);
        }
        std::lock_guard<pool_lock> hold(lock);
        errors[file] = error;
        failed = failed || !error.empty();
        if (progress) fprintf(stderr, "\rorvex-cube: %d of 6 faces", ++done);
    }
};

static int run(int argc, char** argv) {
    cube_request request;
    int exit_code = parse_arguments(argc, argv, &request);
    if (exit_code >= 0) return exit_code;

    tool_picture packed_owner;
    tool_source source;
    std::string error = open_tool_source(request.input, request.size, &source);
    if (error.empty()) error = make_parent_folders(request.prefix);
    if (!error.empty()) return fail(error);

    const int threads = request.threads ? request.threads : default_thread_count();
    cube_faces faces(request, source, &packed_owner.picture, std::string(".") + picture_format_extension(request.format),
                     isatty(2) != 0);
    // A packed picture takes the size of its first face: that one first, on its own.
    const int first = request.pack ? 1 : 0;
    if (first) faces.make(0);
    const int lanes = faces_at_once(threads, known_face_bytes(source));
    worker_pool pool(lanes);
    run_in_lanes(pool, lanes, first, 6, [&](int file) { faces.make(file); });
    if (faces.progress) fputc('\n', stderr);
    std::vector<std::string> written;
    for (int file = 0; file < 6 && error.empty(); file++) {
        error = faces.errors[file];
        written.insert(written.end(), faces.written[file].begin(), faces.written[file].end());
    }
    if (error.empty() && request.pack) error = write_output(request.prefix + faces.extension, packed_owner.picture, request, &written);
    if (!error.empty()) return fail(error);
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
