// Equirectangular loading: the picture read once and placed (the field of -f, its Photo Sphere
// metadata, or its shape), then the six faces cut from it band by band straight into device pixels.
#include "load/equirect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "image/equirect.h"
#include "image/transforms.h"
#include "image/xmp.h"
#include "image/xmp_packet.h"
#include "load/slots.h"
#include "pixel/convert.h"
#include "state/viewer_state.h"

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
    int width, height;  // the picture's, kept once it is let go
} started = {{0, 0, nullptr}, {}, 0, 0, 0, 0};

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
    started.width = picture.width;
    started.height = picture.height;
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

void started_picture_size(int* width, int* height) {
    *width = started.width;
    *height = started.height;
}
