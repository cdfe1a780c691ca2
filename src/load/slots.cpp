// What every loader shares: the reader a name asks for, the colour filter, the slots' orientation,
// the conversion to device pixels, and the depth the loads convert for.
#include "load/slots.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/readers.h"
#include "image/transforms.h"
#include "image/xmp_packet.h"
#include "pixel/convert.h"
#include "platform/win32.h"
#include "render/span.h"
#include "state/viewer_state.h"

const int slot_file_index[6] = {1, 5, 0, 3, 4, 2};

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

// The reader named by the text after the last '.' of the whole path; false when it names none.
static bool named_reader(const char* path, reader_kind* kind) {
    static const struct {
        const char* extension;
        reader_kind kind;
    } named[] = {{"ppm", READER_PPM},   {"bmp", READER_BMP},   {"jpg", READER_JPEG},  {"jpeg", READER_JPEG},
                 {"png", READER_PNG},   {"webp", READER_WEBP}, {"heic", READER_HEIF}, {"heif", READER_HEIF},
                 {"avif", READER_HEIF}, {"tif", READER_TIFF},  {"tiff", READER_TIFF}, {"tga", READER_TGA}};
    const char* dot = strrchr(path, '.');
    if (!dot) return false;
    for (const auto& n : named)
        if (equal_ignoring_case(dot + 1, n.extension)) {
            *kind = n.kind;
            return true;
        }
    return false;
}

// The reader a path names; TGA when it names none.
static reader_kind reader_for(const char* path) {
    reader_kind kind = READER_TGA;
    named_reader(path, &kind);
    return kind;
}

bool is_picture_name(const char* path) {
    reader_kind kind;
    return named_reader(path, &kind);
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

// Exactly one colour filter: gray overrides the channel order.
void filter_colours(image* rgb) {
    if (viewer_state.grayscale) {
        make_gray(rgb);
    } else {
        const uint8_t* order = viewer_state.channel_order;
        permute_channels(rgb, order[0], order[1], order[2]);
    }
}

void filter_orient_convert(image* face, image* rgb, int slot) {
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

// The XMP packet of the picture at path, from the container its name says; false when there is none.
bool read_picture_xmp(const char* path, xmp_packet* packet) {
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
