// Face set loading: each of the six files read, filtered, turned into its slot's orientation and
// converted once into the display's pixel format; then the span renderer that fits the depth.
#include "load/faces.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/cube_layout.h"
#include "image/equirect.h"
#include "image/readers.h"
#include "image/transforms.h"
#include "image/xmp_packet.h"
#include "load/levels.h"
#include "load/tile_cache.h"
#include "pixel/convert.h"
#include "platform/win32.h"
#include "render/span.h"
#include "state/viewer_state.h"

const int slot_file_index[6] = {1, 5, 0, 3, 4, 2};

// load_faces' result for a display depth that has no device layout.
static const int LOAD_UNSUPPORTED_DEPTH = -1;
// load_cube's result for a layout that is none of cube_layout's (make_names refuses those first).
static const int LOAD_UNKNOWN_LAYOUT = -2;

enum reader_kind { READER_TGA, READER_PPM, READER_BMP, READER_JPEG, READER_PNG, READER_WEBP, READER_HEIF, READER_TIFF };

// True when a and b are equal ignoring ASCII letter case.
static bool equal_ignoring_case(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// The reader named by the text after the last '.' of the whole path; TGA when there is none.
static reader_kind reader_for(const char* path) {
    const char* dot = strrchr(path, '.');
    if (!dot) return READER_TGA;
    if (equal_ignoring_case(dot + 1, "ppm")) return READER_PPM;
    if (equal_ignoring_case(dot + 1, "bmp")) return READER_BMP;
    if (equal_ignoring_case(dot + 1, "jpg") || equal_ignoring_case(dot + 1, "jpeg")) return READER_JPEG;
    if (equal_ignoring_case(dot + 1, "png")) return READER_PNG;
    if (equal_ignoring_case(dot + 1, "webp")) return READER_WEBP;
    if (equal_ignoring_case(dot + 1, "heic") || equal_ignoring_case(dot + 1, "heif") ||
        equal_ignoring_case(dot + 1, "avif"))
        return READER_HEIF;
    if (equal_ignoring_case(dot + 1, "tif") || equal_ignoring_case(dot + 1, "tiff")) return READER_TIFF;
    return READER_TGA;
}

// A JPEG or PNG name on a file that does not begin with that format's signature is read as TGA, as
// such names were before those formats were read. The file is back at its start afterwards; false
// when it cannot be put back (a stream that cannot seek), which fails the read.
static bool check_signature(reader_kind* kind, FILE* file) {
    if (*kind != READER_JPEG && *kind != READER_PNG) return true;
    uint8_t start[PNG_SIGNATURE_SIZE];
    size_t got = fread(start, 1, sizeof start, file);
    if (fseek(file, 0, SEEK_SET) != 0) return false;
    bool matches = *kind == READER_JPEG ? is_jpeg_signature(start, got) : is_png_signature(start, got);
    if (!matches) *kind = READER_TGA;
    return true;
}

// Runs the reader on rgb; true on success, in each reader's own sense of its result.
static bool read_with(reader_kind kind, image* rgb, FILE* file) {
    switch (kind) {
    case READER_PPM: return read_ppm(rgb, file) == 0;
    case READER_BMP: return read_bmp(rgb, file) != 0;
    case READER_JPEG: return read_jpeg(rgb, file) == 0;
    case READER_PNG: return read_png(rgb, file) == 0;
    case READER_WEBP: return read_webp(rgb, file) == 0;
    case READER_HEIF: return read_heif(rgb, file) == 0;
    case READER_TIFF: return read_tiff(rgb, file) == 0;
    case READER_TGA: break;
    }
    return read_tga(rgb, file) == 0;
}

// Brings a file's upright picture into the layout the span renderers sample for slot; only the walk
// over the picture changes, the conversion then reads the pixels in their new order.
void orient_for_slot(pixel_walk* walk, int slot) {
    switch (slot) {
    case 0: walk_rotate_quarter(walk, 1); break;
    case 1: walk_flip(walk, 0); break;
    case 3:
        walk_rotate_quarter(walk, 1);
        walk_flip(walk, 0);
        break;
    case 5: walk_flip(walk, 1); break;
    default: break;  // slots 2 and 4 stay as read
    }
}

// Fills face with rgb, seen through walk, converted to device pixels. On any failure face has its
// size and null pixels, which load_faces counts as a failed slot.
static void convert_face(image* face, const image* rgb, const pixel_walk* walk) {
    face->width = walk->width;
    face->height = walk->height;
    face->pixels = nullptr;
    const channel_layout* layout = find_channel_layout(viewer_state.device_bits);
    if (!layout || !rgb->pixels || walk->width <= 0 || walk->height <= 0) return;

    size_t bytes = (size_t)walk->width * (size_t)walk->height * (size_t)viewer_state.device_bytes;
    face->pixels = allocate_pixels(bytes);
    if (!face->pixels) return;
    const oriented_source source = {rgb->pixels, walk->width, walk->height, walk->origin, walk->column_step,
                                    walk->row_step};
    int failed = convert_oriented(&source, viewer_state.device_bytes, face->pixels, 1u << layout->red_shift,
                                  layout->levels, 1u << layout->green_shift, layout->levels,
                                  1u << layout->blue_shift, layout->levels);
    if (failed) {
        free(face->pixels);
        face->pixels = nullptr;
        return;
    }
    keep_pixels(face->pixels, bytes);
}

// The same walk over the square face's transpose (texel (x, y) stored at row x, column y): a step of
// one column becomes a step of one row and the reverse.
static void walk_over_transpose(pixel_walk* walk, int size) {
    const ptrdiff_t x = walk->origin % size, y = walk->origin / size;
    walk->origin = x * size + y;
    auto swap = [size](ptrdiff_t step) -> ptrdiff_t {
        if (step == 1 || step == -1) return step * size;
        return step / size;
    };
    walk->column_step = swap(walk->column_step);
    walk->row_step = swap(walk->row_step);
}

// The slots whose orientation turns the face a quarter: their device rows are the face's columns
// (cut_into_slot takes them either way).
static bool slot_turns(int slot) { return slot == 0 || slot == 3; }

// Exactly one colour filter: gray overrides the channel order.
static void filter_colours(image* rgb) {
    if (viewer_state.grayscale) {
        make_gray(rgb);
    } else {
        const uint8_t* order = viewer_state.channel_order;
        permute_channels(rgb, order[0], order[1], order[2]);
    }
}

// finish_face but for the release of the picture, which stays with rgb.
static void filter_orient_convert(image* face, image* rgb, int slot) {
    filter_colours(rgb);
    // The orientation fix is folded into the conversion: one pass, no turned copy of the picture.
    pixel_walk walk = walk_of(rgb);
    orient_for_slot(&walk, slot);
    convert_face(face, rgb, &walk);
}

void finish_face(image* face, image* rgb, int slot) {
    filter_orient_convert(face, rgb, slot);
    free_image(rgb);
}

bool read_picture(image* rgb, const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    reader_kind kind = reader_for(path);
    bool ok = check_signature(&kind, file) && read_with(kind, rgb, file);
    fclose(file);
    if (!ok) free_image(rgb);
    return ok;
}

int load_face(image* face, const char* path, int slot) {
    image rgb = {0, 0, nullptr};
    if (!read_picture(&rgb, path)) return 0;
    finish_face(face, &rgb, slot);
    return 1;
}

static int load_depth = 0;  // set_load_depth's, 0 for the display's

void set_load_depth(int bits) {
    load_depth = bits;
}

// The depth comes first: every face is converted for it. Records it and returns the span routine for
// it (the processor's fastest variant), null for a depth without one; the depths with a renderer are
// those with a layout.
span_routine query_depth() {
    int bits = load_depth;
    if (bits == 0) {
        HDC screen = GetDC(nullptr);
        bits = GetDeviceCaps(screen, BITSPIXEL);
        ReleaseDC(nullptr, screen);
    }
    viewer_state.device_bits = bits;
    viewer_state.device_bytes = (int)(((int64_t)bits + 7) / 8);
    return span_renderer_for(bits);
}

int load_faces(char* face_names[6]) {
    span_routine renderer = query_depth();
    if (!renderer) return LOAD_UNSUPPORTED_DEPTH;

    // Slots in order 0 to 5, so files are tried in the order 1, 5, 0, 3, 4, 2. Each picture, once its
    // face is done, is kept as the spare that the next reader takes when its picture has the same size.
    for (int slot = 0; slot < 6; slot++) {
        image* face = &viewer_state.faces[slot];
        image rgb = {0, 0, nullptr};
        const bool read = read_picture(&rgb, face_names[slot_file_index[slot]]);
        if (read) {
            filter_orient_convert(face, &rgb, slot);
            keep_spare_picture(&rgb);
        }
        if (!read || !face->pixels) {
            drop_spare_picture();
            return slot + 1;
        }
    }
    drop_spare_picture();
    viewer_state.span_renderer = renderer;
    return 0;
}

// The XMP packet of the picture at path, from the container its name says; false when there is none.
static bool read_picture_xmp(const char* path, xmp_packet* packet) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    bool found = false;
    switch (reader_for(path)) {
    case READER_JPEG: found = jpeg_xmp_packet(file, packet); break;
    case READER_PNG: found = png_xmp_packet(file, packet); break;
    case READER_WEBP: found = webp_xmp_packet(file, packet); break;
    case READER_HEIF: found = heif_xmp_packet(file, packet); break;
    case READER_TIFF: found = tiff_xmp_packet(file, packet); break;
    default: break;
    }
    fclose(file);
    return found;
}

panorama_placement place_picture(const image* picture, const char* path) {
    photo_sphere_fields fields = {};
    xmp_packet packet = {nullptr, 0};
    bool described = false;
    if (read_picture_xmp(path, &packet)) described = read_photo_sphere_fields(packet.data, packet.size, &fields);
    free_xmp_packet(&packet);
    const int w = picture->width, h = picture->height;
    panorama_placement placement = described ? metadata_placement(w, h, &fields) : shape_placement(w, h);
    if (viewer_state.field_width > 0) {
        const panorama_placement metadata = placement;
        placement = field_placement(w, h, viewer_state.field_width, viewer_state.field_height);
        placement.yaw = metadata.yaw;
        placement.pitch = metadata.pitch;
        placement.zoom = metadata.zoom;
    }
    return placement;
}

// The start view a panorama asks for; a zoom given on the command line stays.
static void set_start_view(const panorama_placement* placement) {
    viewer_state.yaw = placement->yaw;
    viewer_state.pitch = placement->pitch;
    if (placement->zoom > 0 && !viewer_state.zoom_given) viewer_state.view_scale = 1.0 / placement->zoom;
}

// Rows of a face the cut hands over at a time: a band of RGB rows that stays in the cache while it is
// filtered and converted. Bands that go into device columns are taller, so that each device row takes
// a run of 64 pixels a band (a few whole cache lines, its page looked up once), and still stay in the
// second-level cache (64 x 2600 RGB pixels, about 500 KB, for an 8192-pixel panorama).
static const int CUT_BAND_ROWS = 16;
static const int COLUMN_BAND_ROWS = 64;

// One slot's device face filled from the cut's bands, in device rows from the top or, for a turned
// slot cut upright, in device columns from the left.
struct slot_bands {
    image* face;
    device_conversion conversion;
    ptrdiff_t first;        // the band rows' first pixel in the walk: 0, or size - 1 when mirrored
    ptrdiff_t column_step;  // 1, or -1 for a slot that mirrors the band's rows
    bool into_columns;      // each band row is a device column
    int next;               // the next band's first device row, or column
};

static bool convert_band(void* context, uint8_t* rows, int count) {
    slot_bands* slot = (slot_bands*)context;
    const int size = slot->face->width;
    image band = {size, count, rows};
    filter_colours(&band);
    const oriented_source source = {rows, size, count, slot->first, slot->column_step, size};
    const size_t pixel_size = (size_t)viewer_state.device_bytes;
    int failed;
    if (slot->into_columns) {
        uint8_t* destination = slot->face->pixels + (size_t)slot->next * pixel_size;
        failed = convert_rows_into_columns(&slot->conversion, &source, destination, (ptrdiff_t)(size * pixel_size));
    } else {
        uint8_t* destination = slot->face->pixels + (size_t)slot->next * size * pixel_size;
        failed = convert_next_rows(&slot->conversion, &source, destination);
    }
    if (failed) return false;
    slot->next += count;
    return true;
}

// The equirectangular slot cut straight into its device face, band by band, so that no RGB face is
// written; every walk runs along the cut's rows, forward or mirrored, from the top or the bottom, which
// is the order the cut makes them in. A turned slot's device columns are the upright face's rows: an
// exact conversion, which keeps no order, takes the upright cut's bands into columns; a dithered one
// runs along device rows, so there the face is cut transposed and taken row by row. The same pixels as
// the cut face finished by filter_orient_convert; false (face empty) on any failure.
static bool cut_into_slot(image* face, const image* picture, const panorama_placement* placement, int slot,
                          int size) {
    face->width = size;
    face->height = size;
    face->pixels = nullptr;
    const channel_layout* layout = find_channel_layout(viewer_state.device_bits);
    // The cut's own bound on the face, before the device face is allocated.
    if (!layout || size <= 0 || (int64_t)size * size > INT32_MAX / 3) return false;
    const bool turns = slot_turns(slot);
    const bool into_columns = turns && layout->levels == 256;
    pixel_walk walk = {size, size, 0, 1, size};
    orient_for_slot(&walk, slot);
    // In columns, the walk's rows run along the upright rows and its columns down them: seen from the
    // band, the walk's row step is the step along a band row, its column step the step between them.
    if (into_columns) {
        std::swap(walk.column_step, walk.row_step);
    } else if (turns) {
        walk_over_transpose(&walk, size);
    }
    const bool along_rows = (walk.column_step == 1 || walk.column_step == -1) &&
                            (walk.row_step == size || walk.row_step == -size);
    if (!along_rows) return false;

    const size_t bytes = (size_t)size * (size_t)size * (size_t)viewer_state.device_bytes;
    face->pixels = allocate_pixels(bytes);
    if (!face->pixels) return false;
    slot_bands bands = {face, {nullptr, 0}, walk.origin % size, walk.column_step, into_columns, 0};
    bool made = begin_conversion(&bands.conversion, size, viewer_state.device_bytes, 1u << layout->red_shift,
                                 layout->levels, 1u << layout->green_shift, layout->levels,
                                 1u << layout->blue_shift, layout->levels) == 0 &&
                cut_placed_face_rows(picture, placement, slot_file_index[slot], size, turns && !into_columns,
                                     walk.row_step < 0, into_columns ? COLUMN_BAND_ROWS : CUT_BAND_ROWS,
                                     convert_band, &bands);
    end_conversion(&bands.conversion);
    if (!made) {
        free(face->pixels);
        face->pixels = nullptr;
        return false;
    }
    keep_pixels(face->pixels, bytes);
    return true;
}

// The equirectangular path: the one picture stays while the six faces are cut from it, each straight
// into its slot's device face, in two steps, so that a viewer can cut the faces its first frame sees,
// show it, and cut the rest. Loaded, the picture is left as the spare: letting its pages go takes
// about 8 ms for 8192 x 4096, which the caller spends after the first frame is shown
// (drop_spare_picture).
static struct {
    image picture;
    panorama_placement placement;
    int size;
    unsigned pending;  // the slots still to cut, a bit each
} started = {{0, 0, nullptr}, {}, 0, 0};

int start_equirect(const char* path) {
    free_image(&started.picture);
    started.pending = 0;
    span_routine renderer = query_depth();
    if (!renderer) return LOAD_UNSUPPORTED_DEPTH;

    image picture = {0, 0, nullptr};
    if (!read_picture(&picture, path)) return 1;
    started.placement = place_picture(&picture, path);
    started.size = placed_face_size(&started.placement, picture.width, picture.height);
    started.picture = picture;
    started.pending = ALL_SLOTS;
    set_start_view(&started.placement);
    viewer_state.span_renderer = renderer;
    return 0;
}

int finish_equirect(unsigned slots) {
    for (int slot = 0; slot < 6; slot++) {
        const unsigned bit = 1u << slot;
        if (!(slots & started.pending & bit)) continue;
        if (!cut_into_slot(&viewer_state.faces[slot], &started.picture, &started.placement, slot, started.size)) {
            free_image(&started.picture);
            started.pending = 0;
            viewer_state.span_renderer = nullptr;
            return slot + 1;
        }
        started.pending &= ~bit;
    }
    if (!started.pending && started.picture.pixels) keep_spare_picture(&started.picture);
    return 0;
}

int load_equirect(const char* path) {
    const int code = start_equirect(path);
    return code != 0 ? code : finish_equirect(ALL_SLOTS);
}

// The packed path, as the equirectangular one: the picture and one RGB face at a time besides the slots.
int load_cube(const char* path, int layout) {
    span_routine renderer = query_depth();
    if (!renderer) return LOAD_UNSUPPORTED_DEPTH;
    if (layout < CUBE_6X1 || layout > CUBE_CROSS) return LOAD_UNKNOWN_LAYOUT;
    const cube_layout named = (cube_layout)layout;

    image picture = {0, 0, nullptr};
    if (!read_picture(&picture, path)) return 1;
    for (int slot = 0; slot < 6; slot++) {
        image rgb = {0, 0, nullptr};
        image* face = &viewer_state.faces[slot];
        if (cut_cube_face(&picture, named, slot_file_index[slot], &rgb)) finish_face(face, &rgb, slot);
        if (!face->pixels) {
            free_image(&picture);
            return slot + 1;
        }
    }
    free_image(&picture);
    viewer_state.span_renderer = renderer;
    return 0;
}

int start_panorama(char* face_names[6]) {
    if (viewer_state.equirect && viewer_state.cube_layout == 0 && !viewer_state.smooth &&
        !is_multires_name(face_names[0]))
        return start_equirect(face_names[0]);
    return load_panorama(face_names);
}

int finish_panorama(unsigned slots) { return started.pending ? finish_equirect(slots) : 0; }

int load_panorama(char* face_names[6]) {
    if (is_multires_name(face_names[0])) {
        pyramid_byte_budget = (int64_t)viewer_state.tile_budget_mib << 20;
        return load_pyramid(face_names[0]);
    }
    int code;
    if (viewer_state.cube_layout != 0) code = load_cube(face_names[0], viewer_state.cube_layout);
    else code = viewer_state.equirect ? load_equirect(face_names[0]) : load_faces(face_names);
    if (code == 0 && viewer_state.smooth) {
        drop_spare_picture();  // the levels do not wait for the first frame: no picture beside them
        prepare_smooth();      // without memory for it, frames stay nearest
    }
    return code;
}
