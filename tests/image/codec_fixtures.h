// PNG and JPEG fixtures written in memory through libpng and libjpeg, for the reader tests and the
// cross-build check: a file of any PNG colour type and bit depth from raw samples, a JPEG of any of
// the layouts the readers meet, libjpeg's own decoding of a JPEG as the reference the JPEG reader
// must equal, the lists of fixtures of every kind, and the table of broken files.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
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

// A value from 0 to limit - 1 that differs from pixel to pixel and sample to sample.
inline uint16_t sample_at(int x, int y, int c, uint32_t limit) {
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (uint16_t)(h % limit);
}

// A fixture of the given kind with samples that differ everywhere; palette images get a palette of
// palette_size entries (the first three of them partly transparent when with_alpha), gray and RGB
// images a transparent key that pixel (0, 0) matches when with_alpha.
inline png_fixture png_of(int colour_type, int bit_depth, bool interlaced, int width, int height, bool with_alpha) {
    png_fixture f{width, height, colour_type, bit_depth, interlaced, {}, {}, {}, false, {0, 0, 0}, false};
    const int channels = png_channels(colour_type);
    const bool indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    const int palette_size = indexed ? (bit_depth == 8 ? 200 : 1 << bit_depth) : 0;
    const uint32_t limit = indexed ? (uint32_t)palette_size : 1u << bit_depth;
    f.samples.assign(height, std::vector<uint16_t>((size_t)width * channels));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < channels; c++) f.samples[y][(size_t)x * channels + c] = sample_at(x, y, c, limit);
    for (int i = 0; i < palette_size * 3; i++) f.palette.push_back((uint8_t)sample_at(i, 7, 0, 256));
    if (with_alpha && indexed) {
        f.palette_alpha = {0, 77, 200};
        f.palette_alpha.resize(std::min<size_t>(3, palette_size));
    }
    if (with_alpha && !indexed && !(colour_type & PNG_COLOR_MASK_ALPHA)) {
        f.has_key = true;
        for (int c = 0; c < channels; c++) f.key[c] = f.samples[0][c];
        if (channels == 1) f.key[1] = f.key[2] = f.key[0];
    }
    return f;
}

// One fixture of every PNG colour type and depth, interlaced or not, with and without tRNS, in sizes
// of which 1 x 1 and 2 x 3 leave some interlace passes empty and 13 x 11 fills every pass unevenly.
struct png_kind {
    std::string name;
    png_fixture f;
};

inline std::vector<png_kind> every_png_kind() {
    const struct {
        int colour_type;
        std::vector<int> depths;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},  {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},            {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    const int sizes[][2] = {{1, 1}, {2, 3}, {13, 11}};
    std::vector<png_kind> out;
    for (const auto& kind : kinds)
        for (int depth : kind.depths)
            for (bool interlaced : {false, true})
                for (bool with_alpha : {false, true})
                    for (const auto& size : sizes)
                        out.push_back({"type" + std::to_string(kind.colour_type) + "-depth" + std::to_string(depth) +
                                           (interlaced ? "-interlaced" : "") + (with_alpha ? "-trns" : "") + "-" +
                                           std::to_string(size[0]) + "x" + std::to_string(size[1]),
                                       png_of(kind.colour_type, depth, interlaced, size[0], size[1], with_alpha)});
    return out;
}

// A smooth picture whose three channels differ, so that JPEG's loss stays small and a swapped or
// dropped channel shows.
inline bytes smooth_rgb(int width, int height) {
    bytes out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.insert(out.end(), {(uint8_t)(20 + x * 200 / width), (uint8_t)(230 - y * 200 / height),
                                   (uint8_t)(60 + (x + y) * 100 / (width + height))});
    return out;
}

// JPEG fixtures of the kinds the readers take.
struct jpeg_kind {
    const char* name;
    jpeg_fixture f;
};

inline std::vector<jpeg_kind> every_jpeg_kind() {
    return {
        {"colour-444", {37, 21, JCS_YCbCr, false, false, false, 0, 95}},
        {"colour-420", {37, 21, JCS_YCbCr, false, true, false, 0, 95}},
        {"colour-progressive", {37, 21, JCS_YCbCr, true, true, false, 0, 95}},
        {"colour-restart-markers", {37, 21, JCS_YCbCr, false, true, false, 1, 95}},
        {"rgb-no-transform", {16, 8, JCS_RGB, false, false, false, 0, 95}},
        {"gray", {37, 21, JCS_GRAYSCALE, false, false, false, 0, 95}},
        {"gray-progressive", {37, 21, JCS_GRAYSCALE, true, false, false, 0, 95}},
        {"one-pixel", {1, 1, JCS_YCbCr, false, true, false, 0, 95}},
    };
}

// ---- broken files

inline bytes be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }

// A PNG chunk with its length and a correct CRC.
inline bytes png_chunk(const char* type, const bytes& data) {
    bytes out = be32((uint32_t)data.size());
    bytes body(type, type + 4);
    append(body, data);
    append(out, body);
    append(out, be32((uint32_t)crc32(0, body.data(), (uInt)body.size())));
    return out;
}

// Offset of the first chunk of the type (its length field) in a PNG file.
inline size_t png_chunk_at(const bytes& file, const char* type) {
    size_t at = 8;
    while (at + 8 <= file.size()) {
        if (memcmp(&file[at + 4], type, 4) == 0) return at;
        at += 12 + ((size_t)file[at] << 24 | (size_t)file[at + 1] << 16 | (size_t)file[at + 2] << 8 | file[at + 3]);
    }
    ADD_FAILURE() << "no chunk " << type;
    return 0;
}

// A PNG with an iTXt chunk of the keyword and text put before IEND.
inline bytes with_itxt(const bytes& png, const std::string& keyword, bool compressed, const std::string& text) {
    bytes data = text_bytes(keyword);
    append(data, {0, (uint8_t)(compressed ? 1 : 0), 0});
    append(data, text_bytes("en"));
    data.push_back(0);
    data.push_back(0);
    append(data, text_bytes(text));
    // After IHDR, or at the very end, before IEND.
    const size_t at = png_chunk_at(png, "IEND");
    bytes out(png.begin(), png.begin() + (long)at);
    append(out, png_chunk("iTXt", data));
    out.insert(out.end(), png.begin() + (long)at, png.end());
    return out;
}

// A valid PNG's signature and IHDR chunk with another size, then its other chunks.
inline bytes png_resized(const bytes& file, uint32_t width, uint32_t height) {
    bytes out(file.begin(), file.begin() + 8);
    bytes ihdr(file.begin() + 16, file.begin() + 29);
    const bytes w = be32(width), h = be32(height);
    std::copy(w.begin(), w.end(), ihdr.begin());
    std::copy(h.begin(), h.end(), ihdr.begin() + 4);
    append(out, png_chunk("IHDR", ihdr));
    out.insert(out.end(), file.begin() + 33, file.end());
    return out;
}

// Offset of the first JPEG marker FF xx with xx = code.
inline size_t jpeg_marker_at(const bytes& file, uint8_t code) {
    for (size_t i = 0; i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    ADD_FAILURE() << "no marker " << (int)code;
    return 0;
}

// A valid JPEG with the frame header's size replaced.
inline bytes jpeg_resized(bytes file, uint16_t width, uint16_t height) {
    const size_t sof = jpeg_marker_at(file, 0xC0);
    file[sof + 5] = (uint8_t)(height >> 8);
    file[sof + 6] = (uint8_t)height;
    file[sof + 7] = (uint8_t)(width >> 8);
    file[sof + 8] = (uint8_t)width;
    return file;
}

inline bytes cut(const bytes& file, size_t length) { return bytes(file.begin(), file.begin() + length); }

inline bytes flipped(bytes file, size_t at) {
    file[at] ^= 0x01;
    return file;
}

enum codec { JPEG, PNG };

// A file that the readers must refuse.
struct broken_file {
    const char* name;
    codec kind;
    bytes data;
    bool whole;  // what the walks over the whole file that the Windows build makes say
};

inline std::vector<broken_file> broken_files() {
    const png_fixture rgb_fixture = png_of(PNG_COLOR_TYPE_RGB, 8, false, 13, 11, false);
    const bytes png = write_png(rgb_fixture);
    const bytes png_interlaced = write_png(png_of(PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 13, 11, false));
    const size_t idat = png_chunk_at(png, "IDAT"), iend = png_chunk_at(png, "IEND");
    const size_t idat_length = ((size_t)png[idat + 2] << 8) | png[idat + 3];

    // Palette images with an index beyond the palette: 8 bits with 200 entries, 1 bit with one entry.
    png_fixture beyond8 = png_of(PNG_COLOR_TYPE_PALETTE, 8, false, 4, 3, false);
    beyond8.samples[2][3] = 200;
    png_fixture beyond1 = png_of(PNG_COLOR_TYPE_PALETTE, 1, true, 4, 3, false);
    beyond1.palette.resize(3);
    for (auto& row : beyond1.samples)
        for (auto& s : row) s = 0;
    beyond1.samples[1][1] = 1;

    const bytes colour_source = smooth_rgb(37, 21);
    const bytes jpeg = write_jpeg({37, 21, JCS_YCbCr, false, true, false, 0, 90}, colour_source);
    const bytes progressive = write_jpeg({37, 21, JCS_YCbCr, true, true, false, 0, 90}, colour_source);
    const size_t sos = jpeg_marker_at(jpeg, 0xDA), sof = jpeg_marker_at(jpeg, 0xC0);
    // The second scan of the progressive file: cut there, the picture lacks its later scans.
    size_t second_scan = jpeg_marker_at(progressive, 0xDA) + 2;
    while (!(progressive[second_scan] == 0xFF && progressive[second_scan + 1] == 0xDA)) second_scan++;

    return {
        {"PNG: empty file", PNG, {}, false},
        {"PNG: JPEG signature", PNG, jpeg, false},
        {"PNG: signature only", PNG, cut(png, 8), false},
        {"PNG: cut inside IHDR", PNG, cut(png, 20), false},
        {"PNG: cut after IHDR", PNG, cut(png, 33), false},
        {"PNG: cut inside the IDAT header", PNG, cut(png, idat + 6), false},
        {"PNG: cut inside the image data", PNG, cut(png, idat + 8 + idat_length / 2), false},
        {"PNG: cut before the IDAT CRC", PNG, cut(png, idat + 8 + idat_length), false},
        {"PNG: cut before IEND", PNG, cut(png, iend), false},
        {"PNG: last byte missing", PNG, cut(png, png.size() - 1), false},
        {"PNG interlaced: cut inside the image data", PNG, cut(png_interlaced, png_interlaced.size() / 2), false},
        {"PNG: bad IHDR CRC", PNG, flipped(png, 29), false},
        {"PNG: bad IDAT CRC", PNG, flipped(png, idat + 8 + idat_length), false},
        {"PNG: damaged image data", PNG, flipped(png, idat + 8 + idat_length / 2), false},
        {"PNG: width 0", PNG, png_resized(png, 0, 11), true},
        {"PNG: height 0", PNG, png_resized(png, 13, 0), true},
        {"PNG: 60000 x 40000 in a tiny file", PNG, png_resized(png, 60000, 40000), true},
        {"PNG: 30000 x 20000 (within the size limit) in a tiny file", PNG, png_resized(png, 30000, 20000), true},
        {"PNG: more rows declared than the data holds", PNG, png_resized(png, 13, 12), true},
        {"PNG: palette index 200 of 200 entries", PNG, write_png(beyond8), true},
        {"PNG: 1-bit index 1 of one entry, interlaced", PNG, write_png(beyond1), true},
        {"JPEG: empty file", JPEG, {}, false},
        {"JPEG: PNG signature", JPEG, png, false},
        {"JPEG: two bytes of signature", JPEG, cut(jpeg, 2), false},
        {"JPEG: signature only", JPEG, cut(jpeg, 3), false},
        {"JPEG: cut inside the frame header", JPEG, cut(jpeg, sof + 6), false},
        {"JPEG: cut after the scan header", JPEG, cut(jpeg, sos + 14), false},
        {"JPEG: cut inside the scan", JPEG, cut(jpeg, (sos + jpeg.size()) / 2), false},
        {"JPEG: end marker missing", JPEG, cut(jpeg, jpeg.size() - 2), false},
        {"JPEG progressive: cut after the first scan", JPEG, cut(progressive, second_scan), false},
        {"JPEG progressive: end marker missing", JPEG, cut(progressive, progressive.size() - 2), false},
        {"JPEG: width 0", JPEG, jpeg_resized(jpeg, 0, 21), true},
        {"JPEG: height 0", JPEG, jpeg_resized(jpeg, 37, 0), true},
        {"JPEG: 60000 x 40000 in a tiny file", JPEG, jpeg_resized(jpeg, 60000, 40000), true},
        {"JPEG: 20000 x 20000 (within the size limit) in a tiny file", JPEG, jpeg_resized(jpeg, 20000, 20000), true},
        {"JPEG: CMYK", JPEG, write_jpeg({16, 8, JCS_CMYK, false, false, false, 0, 90}, smooth_rgb(16, 8)), true},
        {"JPEG: arithmetic coding", JPEG, write_jpeg({16, 8, JCS_YCbCr, false, false, true, 0, 90}, smooth_rgb(16, 8)), true},
    };
}
