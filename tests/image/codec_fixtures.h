// PNG and JPEG fixtures written in memory through libpng and libjpeg, for the reader tests: a file of
// any PNG colour type and bit depth from raw samples, a JPEG of any of the layouts the readers meet,
// and libjpeg's own decoding of a JPEG as the reference the JPEG reader must equal.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "image_test_util.h"

// A PNG to write: samples[y][x * channels + c] at bit_depth (unpacked, one value per sample), the
// palette (RGB triples) and tRNS alpha for palette images, or the transparent key for gray and RGB.
struct png_fixture {
    int width, height;
    int colour_type, bit_depth;
    bool interlaced;
    std::vector<std::vector<uint16_t>> samples;
    std::vector<uint8_t> palette;     // 3 bytes an entry
    std::vector<uint8_t> palette_alpha;
    bool has_key;
    uint16_t key[3];
    bool gamma;  // writes a gAMA chunk of 1/2.2 and an sRGB chunk, which the reader must not apply
};

inline int png_channels(int colour_type) {
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

inline void png_append(png_structp png, png_bytep data, size_t length) {
    bytes* out = (bytes*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

inline void png_no_flush(png_structp) {}

// The file's bytes. Indexes beyond the palette are written as given (the writer's check is off).
inline bytes write_png(const png_fixture& f) {
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_benign_errors(png, 1);
    png_set_check_for_invalid_index(png, 1);
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, (png_uint_32)f.width, (png_uint_32)f.height, f.bit_depth, f.colour_type,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (size_t i = 0; i + 2 < f.palette.size(); i += 3)
        colours.push_back(png_color{f.palette[i], f.palette[i + 1], f.palette[i + 2]});
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), (int)colours.size());
    if (!f.palette_alpha.empty())
        png_set_tRNS(png, info, f.palette_alpha.data(), (int)f.palette_alpha.size(), nullptr);
    if (f.has_key) {
        png_color_16 key = {};
        key.gray = f.key[0];
        key.red = f.key[0];
        key.green = f.key[1];
        key.blue = f.key[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (f.gamma) {
        png_set_gAMA(png, info, 1 / 2.2);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    png_write_info(png, info);

    // Rows packed as the file stores them: big-endian 16-bit samples, low depths packed high bit first.
    const int channels = png_channels(f.colour_type);
    std::vector<bytes> rows(f.height);
    std::vector<png_bytep> pointers(f.height);
    for (int y = 0; y < f.height; y++) {
        const size_t count = (size_t)f.width * channels;
        bytes& row = rows[y];
        row.assign((count * f.bit_depth + 7) / 8, 0);
        for (size_t i = 0; i < count; i++) {
            uint16_t v = f.samples[y][i];
            if (f.bit_depth == 16) {
                row[i * 2] = (uint8_t)(v >> 8);
                row[i * 2 + 1] = (uint8_t)v;
            } else if (f.bit_depth == 8) {
                row[i] = (uint8_t)v;
            } else {
                size_t bit = i * f.bit_depth;
                row[bit / 8] |= (uint8_t)(v << (8 - f.bit_depth - bit % 8));
            }
        }
        pointers[y] = row.data();
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG to write from RGB pixels (gray files take the first sample of each pixel; CMYK files take
// the three samples and a fourth of 0).
struct jpeg_fixture {
    int width, height;
    J_COLOR_SPACE space;  // JCS_GRAYSCALE, JCS_YCbCr, JCS_RGB (no transform) or JCS_CMYK
    bool progressive;
    bool subsampled;  // 2 x 2 chroma subsampling, else 1 x 1
    bool arithmetic;
    int restart_rows;  // a restart marker every this many MCU rows, 0 for none
    int quality;
};

// The file's bytes for a width x height RGB picture.
inline bytes write_jpeg(const jpeg_fixture& f, const bytes& rgb) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = (JDIMENSION)f.width;
    info.image_height = (JDIMENSION)f.height;
    const bool gray = f.space == JCS_GRAYSCALE, cmyk = f.space == JCS_CMYK;
    info.input_components = gray ? 1 : cmyk ? 4 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, f.space);
    jpeg_set_quality(&info, f.quality, TRUE);
    if (!gray && !cmyk) {
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = f.subsampled ? 2 : 1;
        for (int c = 1; c < 3; c++) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    if (f.progressive) jpeg_simple_progression(&info);
    info.arith_code = f.arithmetic;
    info.restart_in_rows = f.restart_rows;
    jpeg_start_compress(&info, TRUE);
    bytes row((size_t)f.width * info.input_components);
    while (info.next_scanline < info.image_height) {
        const uint8_t* in = rgb.data() + (size_t)info.next_scanline * f.width * 3;
        for (int x = 0; x < f.width; x++) {
            for (int c = 0; c < info.input_components; c++)
                row[(size_t)x * info.input_components + c] = c < 3 ? in[x * 3 + c] : 0;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    bytes out(buffer, buffer + length);
    free(buffer);
    return out;
}

// libjpeg's own RGB decoding of a whole, valid JPEG in memory, with its default settings.
inline bytes decode_jpeg_reference(const bytes& file, int* width, int* height) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = (int)info.output_width;
    *height = (int)info.output_height;
    bytes out((size_t)info.output_width * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data() + (size_t)info.output_scanline * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}
