// orvex-cube: converts a cube-map panorama between its three forms: an equirectangular picture (cut
// once into faces, so that later they open without the cut), six face files, and one picture with
// the six faces packed in a cube layout.
//
// Pictures are read by the viewer's own readers, cut by the code behind the viewer's -e and -c and
// packed by the same layout tables, face by face in file order; each output is written under a
// temporary name in its final directory and renamed when complete, so that no half-written file
// ever carries a final name.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/face_names.h"
#include "image/cube_layout.h"
#include "image/equirect.h"
#include "load/faces.h"
#include "orvex_version.h"
#include "state/image.h"
#include "state/viewer_state.h"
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
    "  -o DIR/PREFIX    where to write the faces\n"
    "  --size N         face size in pixels, 1 to 16384; default the full equator's width / pi, in\n"
    "                   eights, as orvex -e makes them (an equirectangular INPUT only)\n"
    "  --field HxV      as orvex -f: the equirectangular INPUT covers H degrees across and V down\n"
    "  --cube LAYOUT    INPUT is a packed cube map: 6x1, 1x6, 3x2 or cross\n"
    "  --faces          INPUT is a face set\n"
    "  --pack LAYOUT    write one picture of the six faces in LAYOUT (the cross's empty cells black);\n"
    "                   the faces must all be of one size\n"
    "  --format FORMAT  png, jpg, bmp (24-bit), tga (type 2) or ppm (P6); default png\n"
    "  --quality Q      JPEG quality, 1 to 100; default 92\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "It prints the names of the files written. Progress goes to standard error when that is a\n"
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

enum input_kind { INPUT_EQUIRECT, INPUT_CUBE, INPUT_FACES };

struct cube_request {
    int size = 0;  // 0: the rule of the viewer's -e
    bool field_given = false;  // --field, in viewer_state as the viewer's -f puts it
    picture_format format = FORMAT_PNG;
    int quality = 92;
    input_kind kind = INPUT_EQUIRECT;
    cube_layout input_layout = CUBE_6X1;  // with INPUT_CUBE
    bool faces_asked = false;             // --faces given
    int pack = 0;                         // 0: six face files; else the cube_layout of one packed picture
    std::string prefix;
    std::vector<std::string> inputs;
};

// The layout named by an option's value, or false after saying so.
static bool layout_option(const char* value, cube_layout* layout) {
    if (cube_layout_named(value, layout)) return true;
    fail(std::string("unknown cube layout (6x1, 1x6, 3x2 or cross): ") + value);
    return false;
}

// The input kind from the options and the names: --cube, --faces (or six names), else an
// equirectangular picture. -1 to go on, else the exit code.
static int choose_input(cube_request* request) {
    if (request->kind == INPUT_CUBE && request->faces_asked) return fail("give --cube or --faces, not both");
    if (request->faces_asked || (request->kind == INPUT_EQUIRECT && request->inputs.size() == 6))
        request->kind = INPUT_FACES;
    if (request->kind != INPUT_FACES && request->inputs.size() != 1) return fail("give one input picture");
    if (request->kind == INPUT_FACES && request->inputs.size() != 1 && request->inputs.size() != 6)
        return fail("give one face name (with its index digit 0-5) or six");
    if (request->field_given && request->kind != INPUT_EQUIRECT)
        return fail("--field applies to an equirectangular input only");
    if (request->size != 0 && request->kind != INPUT_EQUIRECT)
        return fail("--size applies to an equirectangular input only; faces are copied at their size");
    return -1;
}

// Fills request from the command line. -1 to go on; otherwise the exit code (0 after --help).
static int parse_arguments(int argc, char** argv, cube_request* request) {
    enum { OPT_SIZE = 256, OPT_FORMAT, OPT_QUALITY, OPT_CUBE, OPT_FACES, OPT_PACK, OPT_FIELD, OPT_HELP,
           OPT_VERSION };
    const option long_options[] = {
        {"size", required_argument, nullptr, OPT_SIZE},
        {"format", required_argument, nullptr, OPT_FORMAT},
        {"quality", required_argument, nullptr, OPT_QUALITY},
        {"cube", required_argument, nullptr, OPT_CUBE},
        {"faces", no_argument, nullptr, OPT_FACES},
        {"pack", required_argument, nullptr, OPT_PACK},
        {"field", required_argument, nullptr, OPT_FIELD},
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
        case OPT_CUBE:
            if (!layout_option(optarg, &request->input_layout)) return 1;
            request->kind = INPUT_CUBE;
            break;
        case OPT_FACES: request->faces_asked = true; break;
        case OPT_PACK: {
            cube_layout layout = CUBE_6X1;
            if (!layout_option(optarg, &layout)) return 1;
            request->pack = layout;
            break;
        }
        case OPT_FIELD:
            if (!parse_field(optarg, &viewer_state.field_width, &viewer_state.field_height))
                return fail(std::string("bad field (HxV degrees, 0 < H <= 360, 0 < V <= 180): ") + optarg);
            request->field_given = true;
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
    request->inputs.assign(argv + optind, argv + argc);
    return choose_input(request);
}

// A picture freed however its run ends, a failed allocation included.
struct picture_owner {
    image picture = {0, 0, nullptr};
    ~picture_owner() { free_image(&picture); }
};

// Reads path into picture (empty on entry): an empty text, else why it could not.
static std::string read_input(const std::string& path, image* picture) {
    if (read_picture(picture, path.c_str())) return "";
    // The reader says only that it could not; the system says why a file cannot be opened.
    FILE* probe = fopen(path.c_str(), "rb");
    if (!probe) return strerror(errno);
    fclose(probe);
    return "not a picture this program reads, or damaged";
}

// The face size of the cut of an equirectangular picture: --size, else the rule of the viewer's -e.
static int equirect_output_size(const cube_request& request, const image& picture,
                                const panorama_placement& placement) {
    return request.size ? request.size : placed_face_size(&placement, picture.width, picture.height);
}

// The six face file names of a face set input, as the viewer derives them; an empty text, else why not.
static std::string face_input_names(const std::vector<std::string>& inputs, std::vector<std::string>* names) {
    std::string joined;
    for (const std::string& name : inputs) {
        // Quoted as the viewer's start-up code quotes them, so that a name may hold blanks.
        bool blank = false;
        for (unsigned char c : name) {
            if (c == '"') return name + ": a face name with a double quote; the viewer cannot take it either";
            blank = blank || c <= 32;
        }
        // The viewer's name buffers would cut a longer name, which could name another file.
        if (name.size() >= FACE_NAME_SIZE) return name.substr(0, 40) + "...: a face name over 259 bytes";
        const std::string quote = blank ? "\"" : "";
        joined += (joined.empty() ? "" : " ") + quote + name + quote;
    }
    char buffers[6][FACE_NAME_SIZE];
    char* pointers[6];
    for (int i = 0; i < 6; i++) pointers[i] = buffers[i];
    const char* error = make_face_names(joined.c_str(), FACE_NAME_SIZE, pointers);
    if (error) return inputs[0] + ": " + error;
    names->assign(pointers, pointers + 6);
    return "";
}

// Where the faces come from: the one picture (equirectangular or packed) or the face files.
struct face_source {
    const cube_request* request;
    image picture;                   // the one input picture; empty for a face set
    int size;                        // the equirectangular cut's face size
    panorama_placement placement;    // and where its picture lies, as the viewer's -e places it
    std::vector<std::string> names;  // a face set's six files
};

// Opens the input of request into source; an empty text, else the error line.
static std::string open_source(const cube_request& request, picture_owner* owner, face_source* source) {
    source->request = &request;
    if (request.kind == INPUT_FACES) return face_input_names(request.inputs, &source->names);
    const std::string& input = request.inputs[0];
    std::string error = read_input(input, &owner->picture);
    if (!error.empty()) return input + ": " + error;
    source->picture = owner->picture;
    if (request.kind == INPUT_EQUIRECT) {
        source->placement = place_picture(&source->picture, input.c_str());
        source->size = equirect_output_size(request, source->picture, source->placement);
        return "";
    }
    int columns = 0, rows = 0;
    cube_layout_grid(request.input_layout, &columns, &rows);
    if (source->picture.width < columns || source->picture.height < rows)
        return input + ": " + std::to_string(source->picture.width) + "x" + std::to_string(source->picture.height) +
               " is too small for " + std::to_string(columns) + "x" + std::to_string(rows) + " faces";
    return "";
}

// Face file `file` of the source into face (empty on entry), for the file at output; an empty text,
// else the error line.
static std::string source_face(const face_source& source, int file, const std::string& output, image* face) {
    switch (source.request->kind) {
    case INPUT_FACES: {
        std::string error = read_input(source.names[file], face);
        return error.empty() ? "" : source.names[file] + ": " + error;
    }
    case INPUT_CUBE:
        if (cut_cube_face(&source.picture, source.request->input_layout, file, face)) return "";
        break;
    case INPUT_EQUIRECT:
        if (cut_placed_face(&source.picture, &source.placement, file, source.size, face)) return "";
        break;
    }
    return output + ": out of memory for the face";
}

// Puts face into its cell of packed, making packed for the first face's size; an empty text, else why not.
static std::string pack_face(const face_source& source, int file, const image& face, image* packed) {
    cube_layout layout = (cube_layout)source.request->pack;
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

static int run(int argc, char** argv) {
    cube_request request;
    int exit_code = parse_arguments(argc, argv, &request);
    if (exit_code >= 0) return exit_code;

    picture_owner owner, packed_owner;
    face_source source = {&request, {0, 0, nullptr}, 0, {}, {}};
    std::string error = open_source(request, &owner, &source);
    if (!error.empty()) return fail(error);

    const std::string extension = std::string(".") + picture_format_extension(request.format);
    bool progress = isatty(2);
    std::vector<std::string> written;
    for (int file = 0; file < 6 && error.empty(); file++) {
        if (progress) fprintf(stderr, "\rorvex-cube: face %d of 6", file + 1);
        picture_owner face_owner;
        image& face = face_owner.picture;
        std::string path = request.prefix + (request.pack ? "" : std::string(1, (char)('0' + file))) + extension;
        error = source_face(source, file, path, &face);
        if (error.empty() && request.pack) {
            error = pack_face(source, file, face, &packed_owner.picture);
        } else if (error.empty()) {
            error = write_output(path, face, request, &written);
        }
    }
    if (error.empty() && request.pack) error = write_output(request.prefix + extension, packed_owner.picture, request, &written);
    if (progress) fputc('\n', stderr);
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
