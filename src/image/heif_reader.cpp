// The HEIF reader of the Linux build (HEIC, HEIF and AVIF files), through libheif and the decoders it
// was built with: the primary picture, with its rotation, mirroring and crop applied, into the RGB
// record; and the primary picture's XMP packet.
//
// The file is read whole and parsed in memory. libheif's own size limit is set to ours (no side of
// more pixels than the record can hold); the size the file declares for the picture (its ispe
// property, before any crop or turn) is checked against the record's limit before the decode, and
// the decoded picture may hold no more pixels than that. Samples come interleaved, RGB or RGBA, 8 bits
// or 10 and 12 bits in 16-bit words; rgba_to_rgb composites straight alpha over black and scales them to
// 8 bits in one rounding, as 16-bit PNG is; premultiplied colour is taken as it stands. libheif
// reports errors by its results only.
#include <libheif/heif.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/reader_support.h"
#include "image/readers.h"
#include "image/xmp_packet.h"

static const int64_t HEIF_MAX_FILE_BYTES = (int64_t)1 << 30;
// No side of a picture the record can hold is longer than this.
static const int HEIF_MAX_SIDE = INT32_MAX / 3;

// What a read holds; released at its end.
struct heif_read {
    uint8_t* file;
    size_t file_bytes;
    heif_context* context;
    heif_image_handle* handle;
    heif_image* decoded;
    uint16_t* wide;  // one row of 10- or 12-bit samples with its alpha made opaque
};

static void release_heif(heif_read* st) {
    if (st->decoded) heif_image_release(st->decoded);
    if (st->handle) heif_image_handle_release(st->handle);
    if (st->context) heif_context_free(st->context);
    free(st->wide);
    free(st->file);
}

// libheif's own limit on a picture's sides, which it applies to what it allocates as well (a grid's
// whole picture, for one, whose size the grid item gives apart from the declared one): no side may
// reach beyond what a square picture of the file's size could hold, nor beyond the record's limit.
static int side_limit(size_t file_bytes) {
    const double square = std::sqrt((double)CODED_MAX_PIXELS_PER_BYTE * (double)file_bytes);
    return square < HEIF_MAX_SIDE ? (int)square + 1 : HEIF_MAX_SIDE;
}

// True for libheif's success; otherwise its text noted as damage.
static bool heif_done(heif_error error) {
    if (error.code == heif_error_Ok) return true;
    note_read_failure("damaged HEIF data (%s)", error.message ? error.message : "libheif");
    return false;
}

// Reads and parses the file and finds its primary picture; false for any damage.
static bool open_primary(heif_read* st, FILE* file) {
    // libheif loads its decoder plugins once; it keeps them for the process's life.
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    if (!initialised) return refuse_read("libheif cannot start");
    size_t size = 0;
    st->file = read_file_bytes(file, HEIF_MAX_FILE_BYTES, &size);
    if (!st->file) return false;
    st->file_bytes = size;
    if (heif_check_filetype(st->file, (int)(size < 12 ? size : 12)) == heif_filetype_no)
        return refuse_read("not a HEIF, HEIC or AVIF");
    st->context = heif_context_alloc();
    if (!st->context) return refuse_read("out of memory");
    heif_context_set_maximum_image_size_limit(st->context, side_limit(size));
    if (!heif_done(heif_context_read_from_memory_without_copy(st->context, st->file, size, nullptr))) return false;
    return heif_done(heif_context_get_primary_image_handle(st->context, &st->handle));
}

// Decodes the primary picture (its declared size already checked) into *picture.
static bool decode_heif(heif_read* st, int64_t declared_pixels, image* picture) {
    const bool alpha = heif_image_handle_has_alpha_channel(st->handle) != 0;
    const int luma_bits = heif_image_handle_get_luma_bits_per_pixel(st->handle);
    const heif_chroma chroma = luma_bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    if (!heif_done(heif_decode_image(st->handle, &st->decoded, heif_colorspace_RGB, chroma, nullptr))) return false;
    if (heif_image_get_chroma_format(st->decoded) != chroma) return refuse_read("a HEIF layout that is not read");
    const size_t channels = alpha ? 4 : 3;
    const int width = heif_image_get_width(st->decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(st->decoded, heif_channel_interleaved);
    const int bits = heif_image_get_bits_per_pixel_range(st->decoded, heif_channel_interleaved);
    size_t bytes;
    if (!rgb_size(width, height, &bytes)) return false;
    if ((int64_t)width * height > declared_pixels) return refuse_read("damaged: larger than the size it declares");
    if (luma_bits > 8 ? bits != 10 && bits != 12 : bits != 8) return refuse_read("a HEIF of a depth that is not read");
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(st->decoded, heif_channel_interleaved, &stride);
    const size_t sample_bytes = bits > 8 ? 2 : 1;
    if (!plane || stride < 0 || (size_t)stride < (size_t)width * channels * sample_bytes)
        return refuse_read("a HEIF layout that is not read");
    // Premultiplied colour is the colour over black already: its alpha counts as opaque.
    const bool opaque = !alpha || heif_image_is_premultiplied_alpha(st->decoded);
    if (bits > 8) {
        st->wide = (uint16_t*)malloc((size_t)width * 8);
        if (!st->wide) return refuse_read("out of memory for a row");
    }
    if (!allocate_rgb(picture, width, height, bytes)) return false;
    const uint16_t full = (uint16_t)((1u << bits) - 1);
    for (int y = 0; y < height; y++) {
        const uint8_t* row = plane + (size_t)y * (size_t)stride;
        uint8_t* rgb = picture->pixels + (size_t)y * (size_t)width * 3;
        if (bits == 8 && !opaque) {
            rgba_to_rgb(row, 8, SAMPLES_RGBA, (size_t)width, rgb);
            continue;
        }
        if (bits == 8) {
            for (size_t x = 0; x < (size_t)width; x++) memcpy(rgb + x * 3, row + x * channels, 3);
            continue;
        }
        // Little-endian words, whatever the host's order; samples above the range are clamped, so the
        // rounding stays within 8 bits.
        for (size_t x = 0; x < (size_t)width; x++)
            for (size_t c = 0; c < 4; c++) {
                const size_t at = (x * channels + c) * 2;
                const uint16_t v = c < channels ? (uint16_t)(row[at] | row[at + 1] << 8) : full;
                st->wide[x * 4 + c] = v > full || (opaque && c == 3) ? full : v;
            }
        rgba_to_rgb(st->wide, bits, SAMPLES_RGBA, (size_t)width, rgb);
    }
    return true;
}

int read_heif(image* img, FILE* file) {
    clear_read_failure();
    heif_read st = {};
    image picture = {0, 0, nullptr};
    bool ok = open_primary(&st, file);
    if (ok) {
        const int64_t width = heif_image_handle_get_ispe_width(st.handle);
        const int64_t height = heif_image_handle_get_ispe_height(st.handle);
        size_t bytes;
        ok = rgb_size(width, height, &bytes) && coded_fits_in_file(width, height, (int64_t)st.file_bytes) &&
             decode_heif(&st, width * height, &picture);
    }
    release_heif(&st);
    if (ok) *img = picture;
    else free_image(&picture);
    return ok ? 0 : 1;
}

bool heif_xmp_packet(FILE* file, xmp_packet* packet) {
    heif_read st = {};
    bool found = false;
    if (open_primary(&st, file)) {
        heif_item_id ids[16];
        const int count = heif_image_handle_get_list_of_metadata_block_IDs(st.handle, "mime", ids, 16);
        for (int i = 0; i < count && !found; i++) {
            const char* type = heif_image_handle_get_metadata_content_type(st.handle, ids[i]);
            if (!type || strcmp(type, "application/rdf+xml") != 0) continue;
            const size_t size = heif_image_handle_get_metadata_size(st.handle, ids[i]);
            if (size == 0 || size > XMP_PACKET_LIMIT) break;
            char* data = (char*)malloc(size);
            if (!data) break;
            if (heif_image_handle_get_metadata(st.handle, ids[i], data).code != heif_error_Ok) {
                free(data);
                break;
            }
            packet->data = data;
            packet->size = size;
            found = true;
        }
    }
    release_heif(&st);
    return found;
}
