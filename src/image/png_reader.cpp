// The PNG reader of the Linux build, through libpng: every colour type and bit depth, interlaced or
// not, into the RGB record.
//
// Checks in the order of the other readers: signature, each dimension (IHDR, read by libpng), the size
// against the record's limit and against what the file can hold, then the allocation, then the rows.
// libpng is asked for four samples a pixel (8 bits, or 16 in host order) and rgba_to_rgb makes RGB of
// them, as the Windows build does with its decoder's samples. Palette images are read as indexes and
// looked up here, since libpng expands an index beyond the palette without complaint. An interlaced
// image is read pass by pass, each reduced row put straight into its pixels' places. The file must run
// to its end chunk: a truncated file is refused.
//
// libpng reports errors by longjmp to the set-up in read_png. Everything the read holds sits in one heap
// record whose address read_png keeps in a variable set before the jump point, so nothing read_png
// looks at after the jump lives in its own frame; the record is freed at read_png's one exit.
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "image/reader_support.h"
#include "image/readers.h"

static const int PNG_PASSES = 7;

// What a read holds, allocated zeroed and freed at read_png's exit.
struct png_read_state {
    png_structp png;
    png_infop info;
    uint8_t* samples;  // one decoded row: index bytes or four samples a pixel
    uint8_t* rgba;     // a palette row looked up: four 8-bit samples a pixel
    uint8_t* rgb;      // a reduced row of an interlaced image in RGB
    image picture;
};

// The palette with the alpha of each entry (255 beyond the tRNS entries).
struct png_palette {
    int count;
    uint8_t rgba[256][4];
};

// libpng's errors: a read that ends early is the file cut short; anything else is damage, noted with
// libpng's text.
static void png_failed(png_structp png, png_const_charp message) {
    FILE* file = (FILE*)png_get_io_ptr(png);
    if (file && feof(file)) note_read_failure("truncated: the file ends inside its PNG data");
    else note_read_failure("damaged PNG data (%s)", message);
    png_longjmp(png, 1);
}

// Warnings concern ancillary chunks (a bad CRC, a damaged profile), none of which is used: ignored.
static void png_warned(png_structp, png_const_charp) {}

static bool host_is_little_endian() {
    const uint16_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// Sets up the transforms to four samples a pixel, or to one index byte a pixel for a palette image.
// Gamma and colour profiles are not applied: the samples come as stored.
static void request_samples(png_structp png, png_infop info, int colour_type, int bit_depth) {
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
        return;
    }
    if (bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (!(colour_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    if (bit_depth == 16 && host_is_little_endian()) png_set_swap(png);
}

static void read_palette(png_structp png, png_infop info, png_palette* palette) {
    png_colorp colours = nullptr;
    int count = 0;
    // PLTE is required before the image data of a palette image; libpng checks that.
    png_get_PLTE(png, info, &colours, &count);
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
    palette->count = count < 256 ? count : 256;
    for (int i = 0; i < count && i < 256; i++) {
        palette->rgba[i][0] = colours[i].red;
        palette->rgba[i][1] = colours[i].green;
        palette->rgba[i][2] = colours[i].blue;
        palette->rgba[i][3] = i < alpha_count ? alpha[i] : 255;
    }
}

// One decoded row of count pixels to RGB; false for a palette index beyond the palette.
static bool row_to_rgb(const png_read_state* st, const png_palette* palette, size_t count, int bits,
                       uint8_t* rgb) {
    if (!palette) {
        rgba_to_rgb(st->samples, bits, SAMPLES_RGBA, count, rgb);
        return true;
    }
    for (size_t i = 0; i < count; i++) {
        int index = st->samples[i];
        if (index >= palette->count) return refuse_read("damaged: a palette index beyond the PNG's palette");
        memcpy(st->rgba + i * 4, palette->rgba[index], 4);
    }
    rgba_to_rgb(st->rgba, 8, SAMPLES_RGBA, count, rgb);
    return true;
}

// Decodes the image data (the header already read) into st->picture; false for a bad index.
static bool read_rows(png_read_state* st, const png_palette* palette, int bits, bool interlaced) {
    const png_uint_32 width = (png_uint_32)st->picture.width, height = (png_uint_32)st->picture.height;
    const size_t row_bytes = (size_t)width * 3;
    if (!interlaced) {
        for (png_uint_32 y = 0; y < height; y++) {
            png_read_row(st->png, st->samples, nullptr);
            if (!row_to_rgb(st, palette, width, bits, st->picture.pixels + y * row_bytes)) return false;
        }
        return true;
    }
    // Without libpng's interlace handling each pass comes as its own reduced image; libpng skips the
    // passes that are empty for this size, and so does this loop.
    for (int pass = 0; pass < PNG_PASSES; pass++) {
        const png_uint_32 columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
        if (columns == 0 || rows == 0) continue;
        for (png_uint_32 j = 0; j < rows; j++) {
            png_read_row(st->png, st->samples, nullptr);
            if (!row_to_rgb(st, palette, columns, bits, st->rgb)) return false;
            uint8_t* out = st->picture.pixels + PNG_ROW_FROM_PASS_ROW(j, pass) * row_bytes;
            for (png_uint_32 i = 0; i < columns; i++)
                memcpy(out + (size_t)PNG_COL_FROM_PASS_COL(i, pass) * 3, st->rgb + (size_t)i * 3, 3);
        }
    }
    return true;
}

// Everything after the signature; false on any refusal. libpng's errors jump out of it.
static bool decode_png(png_read_state* st, FILE* file, int64_t file_bytes) {
    png_structp png = st->png;
    png_init_io(png, file);
    png_set_sig_bytes(png, PNG_SIGNATURE_SIZE);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is passed over unread: none is used, and libpng
    // would otherwise allocate a chunk's claimed length (up to 2 GiB) before finding the file shorter.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, st->info);
    png_uint_32 width, height;
    int bit_depth, colour_type, interlace;
    png_get_IHDR(png, st->info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
    size_t bytes;
    if (!rgb_size(width, height, &bytes)) return false;
    if (!png_fits_in_file(width, height, png_get_channels(png, st->info), bit_depth, file_bytes)) return false;

    png_palette palette;
    const bool indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (indexed) read_palette(png, st->info, &palette);
    request_samples(png, st->info, colour_type, bit_depth);
    png_read_update_info(png, st->info);
    const int bits = indexed ? 8 : bit_depth == 16 ? 16 : 8;
    const size_t samples_bytes = indexed ? width : (size_t)width * 4 * (bits / 8);
    if (png_get_rowbytes(png, st->info) != samples_bytes) return refuse_read("a PNG layout that is not read");

    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    st->samples = (uint8_t*)malloc(samples_bytes);
    st->rgba = indexed ? (uint8_t*)malloc((size_t)width * 4) : nullptr;
    st->rgb = interlaced ? (uint8_t*)malloc((size_t)width * 3) : nullptr;
    if (!st->samples || (indexed && !st->rgba) || (interlaced && !st->rgb)) {
        note_read_failure("out of memory for a row");
        return false;
    }
    if (!allocate_rgb(&st->picture, (int)width, (int)height, bytes)) return false;
    if (!read_rows(st, indexed ? &palette : nullptr, bits, interlaced)) return false;
    // The rest of the file up to its end chunk: a file cut after its image data is refused too.
    png_read_end(png, nullptr);
    return true;
}

int read_png(image* img, FILE* file) {
    clear_read_failure();
    uint8_t signature[PNG_SIGNATURE_SIZE];
    if (fread(signature, 1, PNG_SIGNATURE_SIZE, file) != (size_t)PNG_SIGNATURE_SIZE ||
        !is_png_signature(signature, PNG_SIGNATURE_SIZE)) {
        note_read_failure("not a PNG");
        return 1;
    }
    const int64_t file_bytes = bytes_left(file);

    png_read_state* const st = (png_read_state*)calloc(1, sizeof(png_read_state));
    if (!st) {
        note_read_failure("out of memory");
        return 1;
    }
    bool ok = false;
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (st->png) st->info = png_create_info_struct(st->png);
    // After a jump ok is still false: it is set only by decode_png's return.
    if (!st->info) note_read_failure("out of memory");
    if (st->info && setjmp(png_jmpbuf(st->png)) == 0) ok = decode_png(st, file, file_bytes);
    if (st->png) png_destroy_read_struct(&st->png, st->info ? &st->info : nullptr, nullptr);
    free(st->samples);
    free(st->rgba);
    free(st->rgb);
    if (ok) *img = st->picture;
    else free_image(&st->picture);
    free(st);
    return ok ? 0 : 1;
}
