// The JPEG reader of the Linux build, through libjpeg(-turbo): baseline and progressive, gray and
// colour, decoded as RGB straight into the record's rows. CMYK (and YCCK) files are refused, and so
// are arithmetic-coded ones, which the Windows decoder does not read.
//
// Checks in the order of the other readers: signature, each dimension (read by libjpeg from the
// frame header), the size against the record's limit and against what the file can hold, then the
// allocation, then the rows. The file is read through a source of our own that ends the read at the
// file's end instead of inventing an end marker, so a truncated file is refused; so is a file whose
// coded data libjpeg finds damaged (its "corrupt data" warnings). Warnings about what is not used
// (an unknown JFIF revision or colour transform, a bad ICC marker, stray bytes between segments)
// are ignored.
//
// libjpeg reports errors by calling error_exit, which must not return: ours jumps back to read_jpeg.
// Everything the read holds sits in one heap record whose address read_jpeg keeps in a variable set
// before the jump point, so nothing read_jpeg looks at after the jump lives in its own frame.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE before it.
#include <cstdio>
#include <jpeglib.h>
// The message codes, for telling warnings apart.
#include <jerror.h>

#include "image/reader_support.h"
#include "image/readers.h"

static const size_t JPEG_BUFFER_SIZE = 16384;
// What libjpeg may hold of a picture read in bands.
static const long JPEG_BANDED_MEMORY = 1L << 30;

// libjpeg's error manager with the place to jump back to.
struct jpeg_failure {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// A source over a FILE*, its first bytes (the signature, already read) put back in front.
struct jpeg_file_source {
    jpeg_source_mgr manager;
    FILE* file;
    JOCTET buffer[JPEG_BUFFER_SIZE];
};

// What a read holds, allocated zeroed and freed at read_jpeg's exit.
struct jpeg_read_state {
    jpeg_decompress_struct info;
    jpeg_failure failure;
    jpeg_file_source source;
    bool created;
    image picture;
    // Read in bands: the sink and one band of rows, instead of the picture.
    const row_sink* sink;
    int band_rows;
    uint8_t* band;
};

// libjpeg's own errors and the warnings taken as errors: damaged coded data, noted with libjpeg's text.
static void jpeg_failed(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    note_read_failure("damaged JPEG data (%s)", text);
    longjmp(((jpeg_failure*)info->err)->jump, 1);
}

// Level -1 is a warning; trace levels (0 and up) are ignored.
static void jpeg_message(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC: return;
    default: jpeg_failed(info);  // the coded data is damaged or cut short
    }
}

static void jpeg_no_output(j_common_ptr) {}

static void source_init(j_decompress_ptr) {}

static boolean source_fill(j_decompress_ptr info) {
    jpeg_file_source* source = (jpeg_file_source*)info->src;
    size_t got = fread(source->buffer, 1, JPEG_BUFFER_SIZE, source->file);
    // The end of the file before the end of the picture: refused.
    if (got == 0) {
        note_read_failure("truncated: the file ends inside its JPEG data");
        longjmp(((jpeg_failure*)info->err)->jump, 1);
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

static void source_skip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    while (count > (long)source->bytes_in_buffer) {
        count -= (long)source->bytes_in_buffer;
        source_fill(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= (size_t)count;
    }
}

static void source_term(j_decompress_ptr) {}

// Everything after the signature; false on any refusal. libjpeg's errors jump out of it.
static bool decode_jpeg(jpeg_read_state* st, FILE* file, const uint8_t* signature, int64_t file_bytes) {
    j_decompress_ptr info = &st->info;
    jpeg_create_decompress(info);
    st->created = true;
    jpeg_file_source* source = &st->source;
    source->file = file;
    memcpy(source->buffer, signature, JPEG_SIGNATURE_SIZE);
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = JPEG_SIGNATURE_SIZE;
    source->manager.init_source = source_init;
    source->manager.fill_input_buffer = source_fill;
    source->manager.skip_input_data = source_skip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = source_term;
    info->src = &source->manager;

    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return refuse_read("damaged: a JPEG without a picture");
    if (info->arith_code) return refuse_read("an arithmetic-coded JPEG, which is not read");
    const J_COLOR_SPACE space = info->jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
        return refuse_read("a CMYK or YCCK JPEG, which is not read");
    // The whole picture within the record's limit, or in bands one band within it.
    size_t bytes;
    const int64_t rows = st->sink && st->band_rows < (int64_t)info->image_height ? st->band_rows : info->image_height;
    if (!rgb_size(info->image_width, rows, &bytes)) {
        if (!st->sink) note_read_failure_bands();
        return false;
    }
    if (st->sink && (int64_t)info->image_width > MAX_BANDED_RGB_BYTES / 3 / info->image_height)
        return refuse_read("a JPEG over 1 TiB as RGB");
    if (!jpeg_fits_in_file(info->image_width, info->image_height, file_bytes)) return false;
    const int width = (int)info->image_width, height = (int)info->image_height;
    if (st->sink && !st->sink->begin(st->sink->user, width, height)) return false;

    info->out_color_space = JCS_RGB;
    // A progressive file keeps every coefficient of the picture (about 3 bytes a pixel): in bands,
    // more than JPEG_BANDED_MEMORY of them is refused rather than held.
    if (st->sink) info->mem->max_memory_to_use = JPEG_BANDED_MEMORY;
    if (!st->sink && !allocate_rgb(&st->picture, width, height, bytes)) return false;
    if (st->sink && !(st->band = (uint8_t*)malloc(bytes))) return refuse_read("out of memory for a band of rows");
    jpeg_start_decompress(info);
    if (info->output_components != 3 || info->output_width != info->image_width ||
        info->output_height != info->image_height)
        return refuse_read("a JPEG that does not decode to RGB of its size");
    const size_t row_bytes = (size_t)width * 3;
    uint8_t* const rows_at = st->sink ? st->band : st->picture.pixels;
    int first = 0;  // the picture row at rows_at
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = rows_at + (size_t)(info->output_scanline - first) * row_bytes;
        if (jpeg_read_scanlines(info, &row, 1) != 1) return refuse_read("truncated: the file ends inside its JPEG data");
        const int done = (int)info->output_scanline;
        if (st->sink && (done - first == st->band_rows || done == height)) {
            if (!st->sink->take(st->sink->user, st->band, first, done - first)) return false;
            first = done;
        }
    }
    // Up to the end marker: a file cut after its last scan is refused too.
    jpeg_finish_decompress(info);
    return true;
}

// read_jpeg, or with a sink read_jpeg_rows.
static int read_jpeg_to(image* img, FILE* file, const row_sink* sink, int band_rows) {
    clear_read_failure();
    uint8_t signature[JPEG_SIGNATURE_SIZE];
    if (fread(signature, 1, JPEG_SIGNATURE_SIZE, file) != (size_t)JPEG_SIGNATURE_SIZE ||
        !is_jpeg_signature(signature, JPEG_SIGNATURE_SIZE)) {
        note_read_failure("not a JPEG");
        return 1;
    }
    // The whole file's length, the signature included.
    int64_t file_bytes = bytes_left(file);
    if (file_bytes >= 0) file_bytes += JPEG_SIGNATURE_SIZE;

    jpeg_read_state* const st = (jpeg_read_state*)calloc(1, sizeof(jpeg_read_state));
    if (!st) {
        note_read_failure("out of memory");
        return 1;
    }
    st->sink = sink;
    st->band_rows = band_rows;
    st->info.err = jpeg_std_error(&st->failure.manager);
    st->failure.manager.error_exit = jpeg_failed;
    st->failure.manager.emit_message = jpeg_message;
    st->failure.manager.output_message = jpeg_no_output;
    bool ok = false;
    if (setjmp(st->failure.jump) == 0) ok = decode_jpeg(st, file, signature, file_bytes);
    // After a jump ok is still false: it is set only by decode_jpeg's return.
    if (st->created) jpeg_destroy_decompress(&st->info);
    if (ok && img) *img = st->picture;
    else free_image(&st->picture);
    free(st->band);
    free(st);
    return ok ? 0 : 1;
}

int read_jpeg(image* img, FILE* file) { return read_jpeg_to(img, file, nullptr, 0); }

int read_jpeg_rows(FILE* file, int band_rows, const row_sink* sink) {
    return band_rows > 0 ? read_jpeg_to(nullptr, file, sink, band_rows) : 1;
}
