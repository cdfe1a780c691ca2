// The WebP reader of the Linux build, through libwebp: lossy and lossless, with or without alpha, into
// the RGB record. Animations are refused (libwebp's still decoder does not read them).
//
// The file is read whole (WebP is a RIFF file of at most 4 GiB; we take at most 1 GiB) and libwebp's
// header parse gives the size, which is checked against the record's limit before anything is
// allocated for the picture. A file without alpha is decoded straight into the record's rows; one with
// alpha is decoded to RGBA and composited over black through rgba_to_rgb, as PNG's alpha is. libwebp
// reports errors by its status codes only; a file cut short fails its decode.
#include <webp/decode.h>

#include <cstdlib>

#include "image/reader_support.h"
#include "image/readers.h"

static const int64_t WEBP_MAX_FILE_BYTES = (int64_t)1 << 30;

// Decodes the whole file in data into *picture; false on any refusal, the picture then unallocated.
static bool decode_webp(const uint8_t* data, size_t size, image* picture) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) note_read_failure("truncated: the file ends inside its WebP header");
    if (status == VP8_STATUS_UNSUPPORTED_FEATURE) note_read_failure("a WebP of a kind that is not read");
    if (status != VP8_STATUS_OK) note_read_failure("not a WebP, or damaged");
    if (status != VP8_STATUS_OK) return false;
    if (features.has_animation) return refuse_read("an animated WebP, which is not read");
    size_t bytes;
    if (!rgb_size(features.width, features.height, &bytes)) return false;
    if (!coded_fits_in_file(features.width, features.height, (int64_t)size)) return false;
    const int width = features.width, height = features.height;
    const size_t row_bytes = (size_t)width * 3;
    if (!features.has_alpha) {
        if (!allocate_rgb(picture, width, height, bytes)) return false;
        if (WebPDecodeRGBInto(data, size, picture->pixels, bytes, (int)row_bytes)) return true;
        note_read_failure("truncated or damaged WebP data");
        free_image(picture);
        return false;
    }
    // Four bytes a pixel: at most 4/3 of the record's limit, within size_t's range on every build.
    const size_t rgba_bytes = (size_t)width * (size_t)height * 4;
    uint8_t* rgba = (uint8_t*)malloc(rgba_bytes);
    if (!rgba) {
        note_read_failure("out of memory for %d x %d pixels", width, height);
        return false;
    }
    const bool decoded = WebPDecodeRGBAInto(data, size, rgba, rgba_bytes, width * 4) != nullptr;
    if (!decoded) note_read_failure("truncated or damaged WebP data");
    bool ok = decoded && allocate_rgb(picture, width, height, bytes);
    if (ok) rgba_to_rgb(rgba, 8, SAMPLES_RGBA, (size_t)width * (size_t)height, picture->pixels);
    free(rgba);
    return ok;
}

int read_webp(image* img, FILE* file) {
    clear_read_failure();
    size_t size = 0;
    uint8_t* data = read_file_bytes(file, WEBP_MAX_FILE_BYTES, &size);
    if (!data) return 1;
    image picture = {0, 0, nullptr};
    const bool ok = decode_webp(data, size, &picture);
    free(data);
    if (ok) *img = picture;
    return ok ? 0 : 1;
}
