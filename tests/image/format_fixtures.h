// WebP, TIFF and HEIF fixtures written in the test through libwebp's encoder, libtiff's writer and
// libheif's encoders, with the pixels the readers must give for them; and the files' own boxes and
// tags, for the broken-file tables.
#pragma once

#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "image_test_util.h"

// A value from 0 to limit - 1 that differs from pixel to pixel and sample to sample.
inline uint32_t fixture_sample(int x, int y, int c, uint32_t limit) {
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h % limit;
}

// Colour c with alpha a at maximum m over black, rounded once (the readers' rule).
inline uint8_t over_black_exact(uint32_t c, uint32_t a, uint32_t m) {
    return (uint8_t)std::lround((double)c * a * 255.0 / ((double)m * m));
}

// ---- WebP

// width x height RGBA pixels of varied colour; alpha varied too when with_alpha, else 255.
inline bytes varied_rgba(int width, int height, bool with_alpha) {
    bytes out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 4; c++)
                out.push_back(c == 3 && !with_alpha ? 255 : (uint8_t)fixture_sample(x, y, c, 256));
    return out;
}

inline bytes webp_of(const bytes& rgba, int width, int height, bool lossless) {
    uint8_t* data = nullptr;
    const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &data)
                                 : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, &data);
    bytes out(data, data + size);
    WebPFree(data);
    return out;
}

// RGBA pixels composited over black, as the readers must give them.
inline bytes rgba_over_black(const bytes& rgba) {
    bytes out;
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (int c = 0; c < 3; c++) out.push_back(over_black_exact(rgba[i + c], rgba[i + 3], 255));
    return out;
}

inline bytes le32_bytes(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

inline bytes riff_chunk(const char* type, const bytes& data) {
    bytes out(type, type + 4);
    append(out, le32_bytes((uint32_t)data.size()));
    append(out, data);
    if (data.size() & 1) out.push_back(0);
    return out;
}

// A simple WebP (one VP8 or VP8L chunk) made extended: VP8X, the picture's chunk, then an XMP chunk
// when xmp is not empty.
inline bytes webp_extended(const bytes& simple, int width, int height, const std::string& xmp) {
    bytes vp8x(10, 0);
    vp8x[0] = xmp.empty() ? 0 : 0x04;
    for (int i = 0; i < 3; i++) {
        vp8x[4 + i] = (uint8_t)((uint32_t)(width - 1) >> (8 * i));
        vp8x[7 + i] = (uint8_t)((uint32_t)(height - 1) >> (8 * i));
    }
    bytes body = text_bytes("WEBP");
    append(body, riff_chunk("VP8X", vp8x));
    body.insert(body.end(), simple.begin() + 12, simple.end());
    if (!xmp.empty()) append(body, riff_chunk("XMP ", text_bytes(xmp)));
    bytes out = text_bytes("RIFF");
    append(out, le32_bytes((uint32_t)body.size()));
    append(out, body);
    return out;
}

// ---- TIFF

enum tiff_alpha { TIFF_OPAQUE, TIFF_UNASSOCIATED, TIFF_ASSOCIATED, TIFF_UNSPECIFIED };

struct tiff_fixture {
    int width, height;
    int bits;       // 8 or 16
    int colours;    // 1 gray, 3 RGB
    tiff_alpha alpha;
    uint16_t compression;
    bool tiled;     // 16 x 16 tiles, else strips of 3 rows
    bool big;       // BigTIFF
    std::string xmp;
};

// The samples of a fixture: sample_of(x, y, c) for c below colours (+1 with an extra sample).
inline uint32_t tiff_sample(const tiff_fixture& f, int x, int y, int c) {
    if (f.compression == COMPRESSION_JPEG) return (uint32_t)(40 + x * 3 + y * 2 + c * 30);
    return fixture_sample(x, y, c, 1u << f.bits);
}

// The file's bytes, written by libtiff into a file of the folder.
inline bytes write_tiff(const tiff_fixture& f) {
    temp_folder folder;
    const std::string path = folder.path + "/fixture.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), f.big ? "w8" : "w");
    if (!tiff) return {};
    const int samples = f.colours + (f.alpha == TIFF_OPAQUE ? 0 : 1);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, (uint32_t)f.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, (uint32_t)f.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, (uint16_t)f.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, f.compression);
    const bool ycbcr = f.compression == COMPRESSION_JPEG && f.colours == 3;
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 ycbcr ? PHOTOMETRIC_YCBCR : f.colours == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (f.compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        if (ycbcr) TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (f.alpha != TIFF_OPAQUE) {
        const uint16_t type = f.alpha == TIFF_UNASSOCIATED ? EXTRASAMPLE_UNASSALPHA
                              : f.alpha == TIFF_ASSOCIATED ? EXTRASAMPLE_ASSOCALPHA
                                                           : EXTRASAMPLE_UNSPECIFIED;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    if (!f.xmp.empty()) TIFFSetField(tiff, TIFFTAG_XMLPACKET, (uint32_t)f.xmp.size(), f.xmp.data());
    const size_t pixel_bytes = (size_t)samples * f.bits / 8;
    auto put = [&](uint8_t* at, int x, int y, int c) {
        // Tile padding repeats the edge, which keeps JPEG's loss there small.
        const uint32_t v = tiff_sample(f, std::min(x, f.width - 1), std::min(y, f.height - 1), c);
        if (f.bits == 16) {
            const uint16_t w = (uint16_t)v;
            memcpy(at, &w, 2);
        } else {
            *at = (uint8_t)v;
        }
    };
    if (f.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
        bytes tile(16 * 16 * pixel_bytes);
        for (int ty = 0; ty < f.height; ty += 16)
            for (int tx = 0; tx < f.width; tx += 16) {
                for (int j = 0; j < 16; j++)
                    for (int i = 0; i < 16; i++)
                        for (int c = 0; c < samples; c++)
                            put(&tile[((size_t)j * 16 + i) * pixel_bytes + (size_t)c * f.bits / 8], tx + i, ty + j, c);
                TIFFWriteTile(tiff, tile.data(), (uint32_t)tx, (uint32_t)ty, 0, 0);
            }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, f.compression == COMPRESSION_JPEG ? 16u : 3u);
        bytes row((size_t)f.width * pixel_bytes);
        for (int y = 0; y < f.height; y++) {
            for (int x = 0; x < f.width; x++)
                for (int c = 0; c < samples; c++) put(&row[(size_t)x * pixel_bytes + (size_t)c * f.bits / 8], x, y, c);
            TIFFWriteScanline(tiff, row.data(), (uint32_t)y, 0);
        }
    }
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct tiff_kind {
    std::string name;
    tiff_fixture f;
};

// Every layout and lossless compression the readers take, named in words.
inline std::vector<tiff_kind> every_tiff_kind() {
    std::vector<tiff_kind> out;
    const struct {
        const char* name;
        uint16_t compression;
    } compressions[] = {{"none", COMPRESSION_NONE},
                        {"lzw", COMPRESSION_LZW},
                        {"deflate", COMPRESSION_ADOBE_DEFLATE},
                        {"packbits", COMPRESSION_PACKBITS}};
    const char* alpha_names[] = {"opaque", "unassociated", "associated", "unspecified"};
    for (int bits : {8, 16})
        for (int colours : {1, 3})
            for (tiff_alpha alpha : {TIFF_OPAQUE, TIFF_UNASSOCIATED, TIFF_ASSOCIATED, TIFF_UNSPECIFIED})
                for (const auto& c : compressions)
                    for (bool tiled : {false, true})
                        out.push_back({std::to_string(bits) + "-bit " + (colours == 1 ? "gray " : "rgb ") +
                                           alpha_names[alpha] + " " + c.name + (tiled ? " tiles" : " strips"),
                                       {19, 21, bits, colours, alpha, c.compression, tiled, false, ""}});
    out.push_back({"bigtiff 16-bit rgb unassociated deflate strips",
                   {19, 21, 16, 3, TIFF_UNASSOCIATED, COMPRESSION_ADOBE_DEFLATE, false, true, ""}});
    out.push_back({"bigtiff 8-bit gray lzw tiles", {40, 17, 8, 1, TIFF_OPAQUE, COMPRESSION_LZW, true, true, ""}});
    out.push_back({"one pixel", {1, 1, 8, 3, TIFF_OPAQUE, COMPRESSION_NONE, false, false, ""}});
    return out;
}

// An 8-bit RGB TIFF of the pixels, LZW-coded in one strip, with an XMP packet when xmp is not empty.
inline bytes tiff_of_rgb(const bytes& rgb, int width, int height, const std::string& xmp = "") {
    temp_folder folder;
    const std::string path = folder.path + "/rgb.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (!xmp.empty()) TIFFSetField(tiff, TIFFTAG_XMLPACKET, (uint32_t)xmp.size(), xmp.data());
    for (int y = 0; y < height; y++) TIFFWriteScanline(tiff, (void*)(rgb.data() + (size_t)y * width * 3), (uint32_t)y, 0);
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the reader must give for a lossless fixture.
inline bytes expected_tiff(const tiff_fixture& f) {
    const uint32_t max = (1u << f.bits) - 1;
    bytes out;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++) {
            const uint32_t a = f.alpha == TIFF_UNASSOCIATED ? tiff_sample(f, x, y, f.colours) : max;
            for (int c = 0; c < 3; c++) out.push_back(over_black_exact(tiff_sample(f, x, y, f.colours == 1 ? 0 : c), a, max));
        }
    return out;
}

// libtiff's own RGB decoding of an opaque 8-bit file, top row first.
inline bytes libtiff_rgb(const bytes& file) {
    temp_folder folder;
    const std::string path = folder.write("reference.tif", file);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return {};
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> abgr((size_t)width * height);
    bytes out;
    if (TIFFReadRGBAImageOriented(tiff, width, height, abgr.data(), ORIENTATION_TOPLEFT, 0))
        for (uint32_t p : abgr) append(out, {(uint8_t)TIFFGetR(p), (uint8_t)TIFFGetG(p), (uint8_t)TIFFGetB(p)});
    TIFFClose(tiff);
    return out;
}

// ---- HEIF

inline heif_error heif_append(heif_context*, const void* data, size_t size, void* user) {
    bytes* out = (bytes*)user;
    out->insert(out->end(), (const uint8_t*)data, (const uint8_t*)data + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// True when libheif can both write and read the format.
inline bool heif_codec_present(heif_compression_format format) {
    heif_init(nullptr);
    return heif_have_encoder_for_format(format) && heif_have_decoder_for_format(format);
}

// A HEIC or AVIF of varied smooth colour at bits 8, 10 or 12, with an alpha plane when with_alpha and
// an XMP packet when xmp is not empty; empty when the encoder refuses.
inline bytes write_heif(heif_compression_format format, int width, int height, int bits, bool with_alpha,
                        const std::string& xmp) {
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bytes out;
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        // 4:2:0, the subsampling every AV1 and HEVC decoder takes.
        heif_encoder_set_parameter_string(encoder, "chroma", "420");
        heif_image* img = nullptr;
        const heif_chroma chroma = bits == 8 ? (with_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
                                             : (with_alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
        heif_image_create(width, height, heif_colorspace_RGB, chroma, &img);
        heif_image_add_plane(img, heif_channel_interleaved, width, height, bits);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        const int channels = with_alpha ? 4 : 3;
        const uint32_t max = (1u << bits) - 1;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                for (int c = 0; c < channels; c++) {
                    const uint32_t v = c == 3 ? (uint32_t)(x * max / (width - 1)) : (uint32_t)((x * (c + 1) + y * (3 - c)) * max / (4 * (width + height)));
                    uint8_t* at = plane + (size_t)y * stride + (size_t)(x * channels + c) * (bits == 8 ? 1 : 2);
                    if (bits == 8) *at = (uint8_t)v;
                    else at[0] = (uint8_t)v, at[1] = (uint8_t)(v >> 8);
                }
        heif_image_handle* handle = nullptr;
        if (heif_context_encode_image(context, img, encoder, nullptr, &handle).code == heif_error_Ok) {
            if (!xmp.empty()) heif_context_add_XMP_metadata(context, handle, xmp.data(), (int)xmp.size());
            heif_writer writer = {1, heif_append};
            heif_context_write(context, &writer, &out);
            heif_image_handle_release(handle);
        }
        heif_image_release(img);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return out;
}

// libheif's own decoding of the primary picture, made RGB by the readers' rule at its bit depth.
inline bytes libheif_rgb(const bytes& file, int* width, int* height, int* bits) {
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* img = nullptr;
    bytes out;
    if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        const bool wide = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
        const bool alpha = heif_image_handle_has_alpha_channel(handle);
        const int channels = alpha ? 4 : 3;
        const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                        : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        if (heif_decode_image(handle, &img, heif_colorspace_RGB, chroma, nullptr).code == heif_error_Ok) {
            *width = heif_image_get_width(img, heif_channel_interleaved);
            *height = heif_image_get_height(img, heif_channel_interleaved);
            *bits = heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved);
            const uint32_t max = (1u << *bits) - 1;
            int stride = 0;
            const uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
            for (int y = 0; y < *height; y++)
                for (int x = 0; x < *width; x++) {
                    uint32_t s[4] = {0, 0, 0, max};
                    for (int c = 0; c < channels; c++) {
                        const uint8_t* at = plane + (size_t)y * stride + (size_t)(x * channels + c) * (wide ? 2 : 1);
                        s[c] = wide ? (uint32_t)(at[0] | at[1] << 8) : at[0];
                    }
                    for (int c = 0; c < 3; c++) out.push_back(over_black_exact(s[c], s[3], max));
                }
            heif_image_release(img);
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return out;
}

// Offset of the first box or chunk named type (its four letters) in a file, or 0.
inline size_t fourcc_at(const bytes& file, const char* type) {
    for (size_t i = 0; i + 4 <= file.size(); i++)
        if (memcmp(&file[i], type, 4) == 0) return i;
    return 0;
}

// write_heif in a child process: some encoders (Debian's libaom through libheif) stop the process on
// an assertion, and x265 leaves memory behind that the leak checker would count against the test;
// after an assertion, or when the encoder refuses, the result is empty.
inline bytes write_heif_apart(heif_compression_format format, int width, int height, int bits, bool with_alpha,
                              const std::string& xmp) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const bytes file = write_heif(format, width, height, bits, with_alpha, xmp);
        size_t done = 0;
        while (done < file.size()) {
            const ssize_t n = write(fds[1], file.data() + done, file.size() - done);
            if (n <= 0) _exit(1);
            done += (size_t)n;
        }
        _exit(0);
    }
    close(fds[1]);
    bytes out;
    uint8_t buffer[4096];
    ssize_t n;
    while (child > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    close(fds[0]);
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}
