// The TIFF reader of the Linux build, through libtiff: the first directory of a TIFF or BigTIFF file,
// 8- or 16-bit gray, RGB, gray with alpha or RGB with alpha, samples interleaved, in strips or tiles,
// in every compression libtiff decodes (JPEG-in-TIFF comes as RGB). Palette, CMYK, separate planes,
// float samples and depths other than 8 and 16 are refused. Rows are taken top to bottom as stored.
//
// Checks in the order of the other readers: the header and the directory (libtiff), the layout (a
// compression libtiff has no codec for is refused there), the size against the record's limit, every
// strip or tile inside the file and, where the compression has a known largest expansion, the decoded
// samples against what the stored ones can give; then the allocation, then the rows. No allocation is
// larger than the file can fill: with a compression of no known bound the picture's memory grows as
// its strips or tiles decode, instead of being had whole at the start. Samples are widened to four a
// pixel and made RGB by rgba_to_rgb, so 16-bit samples round as 16-bit PNG's do; unassociated alpha
// is composited over black as PNG's is, associated (premultiplied) colour is taken as it stands, and
// an extra sample of no stated meaning is not alpha.
//
// libtiff reports errors and warnings through the handlers given when the file is opened: ours record
// an error, which fails the read, and never end the process.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/reader_support.h"
#include "image/readers.h"

// Pixels converted at once through the widened row.
static const size_t TIFF_CHUNK_PIXELS = 1024;
// A tile is decoded whole into a buffer of its own: larger tiles than this are refused.
static const int64_t TIFF_MAX_TILE_BYTES = (int64_t)1 << 28;
// Samples a pixel at most: the colour, alpha and a few extra samples. More would let a tiny file ask
// for a row buffer of gigabytes (65535 pixels of 65535 16-bit samples).
static const int TIFF_MAX_SAMPLES = 16;

// The stream libtiff reads through, and what its handlers were told.
struct tiff_source {
    FILE* file;
    int64_t size;
    bool failed;
};

static tmsize_t source_read(thandle_t handle, void* data, tmsize_t count) {
    if (count < 0) return -1;
    return (tmsize_t)fread(data, 1, (size_t)count, ((tiff_source*)handle)->file);
}

static tmsize_t source_write(thandle_t, void*, tmsize_t) { return -1; }

static toff_t source_seek(thandle_t handle, toff_t offset, int whence) {
    FILE* file = ((tiff_source*)handle)->file;
    if (offset > (toff_t)INT64_MAX || fseeko(file, (off_t)offset, whence) != 0) return (toff_t)-1;
    return (toff_t)ftello(file);
}

static int source_close(thandle_t) { return 0; }

static toff_t source_size(thandle_t handle) { return (toff_t)((tiff_source*)handle)->size; }

static int source_map(thandle_t, tdata_t*, toff_t*) { return 0; }

static void source_unmap(thandle_t, tdata_t, toff_t) {}

static int tiff_failed(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    ((tiff_source*)user)->failed = true;
    char text[160];
    vsnprintf(text, sizeof text, format, arguments);
    note_read_failure("damaged TIFF (%s)", text);
    return 1;
}

static int tiff_warned(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// How the samples of one pixel make RGB with alpha.
struct tiff_layout {
    uint32_t width, height;
    int bits;         // 8 or 16
    int samples;      // a pixel, as stored
    bool gray;        // one colour sample, else three
    bool alpha;       // the sample after the colour is straight alpha
    bool associated;  // the sample after the colour is associated alpha: colour taken as it stands
    bool tiled;
    uint32_t tile_width, tile_height;
    uint16_t compression;
};

// Decoded bytes per stored byte at most, 0 for a compression of no known bound.
static int64_t largest_expansion(uint16_t compression, int bytes_per_pixel) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // two bytes repeat one up to 128 times
    case COMPRESSION_LZW: return 3641;     // a code of at least 9 bits gives at most 4096 bytes
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
    // deflate of the samples as 16-bit differences, which decode to 8- or 16-bit samples: no more
    // bytes than were inflated
    case COMPRESSION_PIXARLOG: return 1032;
    case COMPRESSION_JPEG: return 8192 * (int64_t)bytes_per_pixel;  // as jpeg_fits_in_file
    default: return 0;
    }
}

// The first directory's layout; false for what is not read.
static bool read_layout(TIFF* tiff, tiff_layout* layout) {
    uint16_t bits = 0, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout->width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout->height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || planar != PLANARCONFIG_CONTIG) return false;
    // libtiff opens a file of a compression it cannot decode and fails only at its first strip.
    if (!TIFFIsCODECConfigured(compression)) {
        note_read_failure("a TIFF compression (%u) that has no codec here", (unsigned)compression);
        return false;
    }
    layout->compression = compression;
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bits == 8) {
        // libjpeg makes the RGB; the samples then come three a pixel.
        if (!TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return false;
        photometric = PHOTOMETRIC_RGB;
    } else if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB) {
        return false;
    }
    layout->gray = photometric == PHOTOMETRIC_MINISBLACK;
    const int colours = layout->gray ? 1 : 3;
    if (samples < colours || samples > TIFF_MAX_SAMPLES) return false;
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (samples > colours && extra_count > 0 && extra) {
        layout->alpha = extra[0] == EXTRASAMPLE_UNASSALPHA;
        layout->associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    layout->bits = bits;
    layout->samples = samples;
    layout->tiled = TIFFIsTiled(tiff) != 0;
    if (layout->tiled && (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout->tile_width) ||
                          !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout->tile_height) ||
                          layout->tile_width == 0 || layout->tile_height == 0))
        return false;
    return true;
}

// True when every strip or tile lies inside the file and the decoded samples fit in what the stored
// bytes can give.
static bool fits_in_file(TIFF* tiff, const tiff_layout* layout, int64_t file_bytes) {
    const uint32_t count = layout->tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (count == 0) return false;
    int64_t stored = 0;
    for (uint32_t i = 0; i < count; i++) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &err);
        const uint64_t length = TIFFGetStrileByteCountWithErr(tiff, i, &err);
        if (err || offset > (uint64_t)file_bytes || length > (uint64_t)file_bytes - offset) return false;
        stored += (int64_t)length;
    }
    const int pixel_bytes = layout->samples * layout->bits / 8;
    const int64_t ratio = largest_expansion(layout->compression, pixel_bytes);
    if (ratio == 0) return true;
    const int64_t decoded = layout->tiled ? (int64_t)TIFFTileSize64(tiff) * count
                                          : (int64_t)TIFFScanlineSize64(tiff) * layout->height;
    // stored <= file_bytes x count stays far below 2^63 for any count libtiff reads.
    return decoded > 0 && decoded / ratio <= stored;
}

// Makes count pixels of stored samples RGB, through the widened chunk of four samples a pixel.
static void samples_to_rgb(const tiff_layout* layout, const uint8_t* in, size_t count, uint16_t* wide,
                           uint8_t* rgb) {
    const int colours = layout->gray ? 1 : 3;
    const uint16_t full = layout->bits == 16 ? 65535 : 255;
    const uint16_t* in16 = (const uint16_t*)in;
    for (size_t done = 0; done < count; done += TIFF_CHUNK_PIXELS) {
        const size_t n = count - done < TIFF_CHUNK_PIXELS ? count - done : TIFF_CHUNK_PIXELS;
        uint8_t* wide8 = (uint8_t*)wide;
        for (size_t i = 0; i < n; i++) {
            const size_t at = (done + i) * (size_t)layout->samples;
            uint16_t px[4];
            for (int c = 0; c < 3; c++) {
                const size_t k = at + (size_t)(layout->gray ? 0 : c);
                px[c] = layout->bits == 16 ? in16[k] : in[k];
            }
            const size_t a = at + (size_t)colours;
            px[3] = layout->alpha ? (layout->bits == 16 ? in16[a] : in[a]) : full;
            for (int c = 0; c < 4; c++) {
                if (layout->bits == 16) wide[i * 4 + c] = px[c];
                else wide8[i * 4 + c] = (uint8_t)px[c];
            }
        }
        rgba_to_rgb(wide, layout->bits, SAMPLES_RGBA, n, rgb + done * 3);
    }
}

// Where the rows go: the whole picture, or bands of band_rows rows handed to a sink.
struct tiff_rows {
    uint8_t* pixels;  // the picture, or one band
    const row_sink* sink;
    uint32_t band_rows;
    uint32_t room;    // rows the picture has memory for: all of them, or those decoded so far
    uint32_t height;  // of the picture
};

// Memory for the picture's rows up to row `rows`, grown to twice what it was (to the whole picture
// at most), so that the rows that decoded cost as much again at the most; false when the memory is
// not there. A band has room for all its rows.
static bool make_room(tiff_rows* out, uint32_t rows, size_t row_bytes) {
    if (out->sink || rows <= out->room) return true;
    const uint32_t room = out->room > out->height / 2 ? out->height : rows > out->room * 2 ? rows : out->room * 2;
    uint8_t* grown = (uint8_t*)realloc(out->pixels, (size_t)room * row_bytes);
    if (!grown) return false;
    out->pixels = grown;
    out->room = room;
    return true;
}

// The band of rows from first on is done: to the sink, when there is one.
static bool band_done(const tiff_rows* out, uint32_t first, uint32_t count) {
    return !out->sink || out->sink->take(out->sink->user, out->pixels, (int)first, (int)count);
}

// Decodes every row or tile into the picture or the bands.
static bool read_samples(TIFF* tiff, const tiff_layout* layout, uint8_t* buffer, uint16_t* wide, tiff_rows* out) {
    const size_t row_bytes = (size_t)layout->width * 3;
    const size_t pixel_bytes = (size_t)layout->samples * (size_t)layout->bits / 8;
    if (!layout->tiled) {
        uint32_t first = 0;  // the picture row at out->pixels
        for (uint32_t y = 0; y < layout->height; y++) {
            if (TIFFReadScanline(tiff, buffer, y, 0) != 1) return false;
            if (!make_room(out, y + 1, row_bytes)) return false;
            samples_to_rgb(layout, buffer, layout->width, wide, out->pixels + (size_t)(y - first) * row_bytes);
            if (out->sink && (y + 1 - first == out->band_rows || y + 1 == layout->height)) {
                if (!band_done(out, first, y + 1 - first)) return false;
                first = y + 1;
            }
        }
        return true;
    }
    const tmsize_t tile_bytes = TIFFTileSize(tiff);
    for (uint32_t ty = 0; ty < layout->height; ty += layout->tile_height) {
        // A row of tiles is a band.
        const size_t band_first = out->sink ? ty : 0;
        for (uint32_t tx = 0; tx < layout->width; tx += layout->tile_width) {
            if (TIFFReadTile(tiff, buffer, tx, ty, 0, 0) != tile_bytes) return false;
            const uint32_t columns = layout->width - tx < layout->tile_width ? layout->width - tx : layout->tile_width;
            const uint32_t rows = layout->height - ty < layout->tile_height ? layout->height - ty : layout->tile_height;
            if (!make_room(out, ty + rows, row_bytes)) return false;
            for (uint32_t j = 0; j < rows; j++)
                samples_to_rgb(layout, buffer + (size_t)j * layout->tile_width * pixel_bytes, columns, wide,
                               out->pixels + (ty + j - band_first) * row_bytes + (size_t)tx * 3);
        }
        const uint32_t rows = layout->height - ty < layout->tile_height ? layout->height - ty : layout->tile_height;
        if (!band_done(out, ty, rows)) return false;
    }
    return true;
}

// Everything after the open; false on any refusal, the picture then unallocated. With a sink the rows
// go to it in bands of band_rows (of a tile's height in a tiled file), one band within the record's
// limit, instead of into the picture.
static bool decode_tiff(TIFF* tiff, tiff_source* source, image* picture, const row_sink* sink, uint32_t band_rows) {
    tiff_layout layout = {};
    if (!read_layout(tiff, &layout)) {
        note_read_failure("a TIFF layout that is not read (8- or 16-bit gray or RGB, samples interleaved)");
        return false;
    }
    if (sink && layout.tiled) band_rows = layout.tile_height;
    if (sink && band_rows > layout.height) band_rows = layout.height;
    size_t bytes;
    if (!rgb_size(layout.width, sink ? band_rows : layout.height, &bytes)) {
        if (!sink) note_read_failure_bands();
        return false;
    }
    if (sink && (layout.height > (uint32_t)INT32_MAX || layout.width > MAX_BANDED_RGB_BYTES / 3 / layout.height))
        return false;
    if (!fits_in_file(tiff, &layout, source->size)) {
        note_read_failure("truncated or damaged: its strips or tiles do not fit in the file");
        return false;
    }
    const int64_t buffer_bytes = layout.tiled ? (int64_t)TIFFTileSize64(tiff) : (int64_t)TIFFScanlineSize64(tiff);
    const int64_t pixel_bytes = layout.samples * layout.bits / 8;
    const int64_t least = pixel_bytes * (layout.tiled ? (int64_t)layout.tile_width * layout.tile_height : layout.width);
    if (buffer_bytes < least || (layout.tiled && buffer_bytes > TIFF_MAX_TILE_BYTES)) return false;
    if (source->failed) return false;

    if (sink && !sink->begin(sink->user, (int)layout.width, (int)layout.height)) return false;

    uint8_t* buffer = (uint8_t*)malloc((size_t)buffer_bytes);
    uint16_t* wide = (uint16_t*)malloc(TIFF_CHUNK_PIXELS * 8);
    tiff_rows out = {nullptr, sink, band_rows, 0, layout.height};
    bool ok = buffer && wide;
    if (sink) {
        ok = ok && (out.pixels = (uint8_t*)malloc(bytes)) != nullptr;
    } else if (largest_expansion(layout.compression, (int)pixel_bytes) > 0) {
        // The file can give the whole picture: had at once.
        ok = ok && allocate_rgb(picture, (int)layout.width, (int)layout.height, bytes) && (out.pixels = picture->pixels);
        out.room = layout.height;
    }
    ok = ok && read_samples(tiff, &layout, buffer, wide, &out) && !source->failed;
    free(buffer);
    free(wide);
    if (sink) {
        free(out.pixels);
    } else if (!picture->pixels) {  // grown as the rows decoded
        if (ok) *picture = {(int)layout.width, (int)layout.height, out.pixels};
        else free(out.pixels);
    }
    if (!ok) free_image(picture);
    return ok;
}

// read_tiff, or with a sink read_tiff_rows.
static int read_tiff_to(image* img, FILE* file, const row_sink* sink, uint32_t band_rows) {
    clear_read_failure();
    tiff_source source = {file, bytes_left(file), false};
    if (source.size <= 0) {
        note_read_failure("empty");
        return 1;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return 1;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_failed, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warned, &source);
    // No one allocation of libtiff's beyond the record's limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)INT32_MAX);
    // "m": read through the stream, never mapped.
    TIFF* tiff = TIFFClientOpenExt("face", "rm", (thandle_t)&source, source_read, source_write, source_seek,
                                   source_close, source_size, source_map, source_unmap, options);
    TIFFOpenOptionsFree(options);
    image picture = {0, 0, nullptr};
    if (!tiff) note_read_failure("not a TIFF");
    const bool ok = tiff && !source.failed && decode_tiff(tiff, &source, &picture, sink, band_rows);
    if (tiff) TIFFClose(tiff);
    if (ok && img) *img = picture;
    return ok ? 0 : 1;
}

int read_tiff(image* img, FILE* file) { return read_tiff_to(img, file, nullptr, 0); }

int read_tiff_rows(FILE* file, int band_rows, const row_sink* sink) {
    return band_rows > 0 ? read_tiff_to(nullptr, file, sink, (uint32_t)band_rows) : 1;
}
