// Tests of the JPEG and PNG readers on files written here through libjpeg and libpng, of the sample
// conversion they share with the Windows build, of the reader choice by name and signature, and one
// table of broken files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "codec_fixtures.h"
#include "image/reader_support.h"
#include "image/readers.h"
#include "load/faces.h"

namespace {

bytes pixels_of(const image& img) { return bytes(img.pixels, img.pixels + (size_t)img.width * img.height * 3); }

// A failing reader must leave the record as it was; it starts out holding values no reader would set.
uint8_t sentinel_byte;
const image SENTINEL = {-7, -9, &sentinel_byte};

enum codec { JPEG, PNG };

// The reader's result (0 success, 1 failure) on data, seekable or through a pipe.
int read_as(codec kind, const bytes& data, image* img, bool seekable = true) {
    FILE* file = open_bytes(data, seekable);
    EXPECT_NE(file, nullptr);
    if (!file) return -1;
    int result = kind == JPEG ? read_jpeg(img, file) : read_png(img, file);
    fclose(file);
    return result;
}

// A value from 0 to limit - 1 that differs from pixel to pixel and sample to sample.
uint16_t sample_at(int x, int y, int c, uint32_t limit) {
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (uint16_t)(h % limit);
}

// ---- the shared conversion

// The rule both builds follow: colour c with alpha a at maximum m (255 or 65535) gives
// round(c x a x 255 / m^2); computed here in floating point, where these products are exact.
uint8_t over_black_oracle(uint32_t c, uint32_t a, uint32_t m) {
    return (uint8_t)std::lround((double)c * a * 255.0 / ((double)m * m));
}

TEST(rgba_to_rgb, rounds_colour_times_alpha_once) {
    // Every 8-bit colour and alpha, in both channel orders.
    std::vector<uint8_t> rgba, bgra;
    std::vector<uint8_t> want;
    for (uint32_t a = 0; a < 256; a++) {
        for (uint32_t c = 0; c < 256; c++) {
            const uint8_t r = (uint8_t)c, g = (uint8_t)(255 - c), b = (uint8_t)(c ^ 0x5A);
            rgba.insert(rgba.end(), {r, g, b, (uint8_t)a});
            bgra.insert(bgra.end(), {b, g, r, (uint8_t)a});
            want.insert(want.end(), {over_black_oracle(r, a, 255), over_black_oracle(g, a, 255),
                                     over_black_oracle(b, a, 255)});
        }
    }
    std::vector<uint8_t> got(want.size());
    rgba_to_rgb(rgba.data(), 8, SAMPLES_RGBA, rgba.size() / 4, got.data());
    EXPECT_EQ(got, want);
    rgba_to_rgb(bgra.data(), 8, SAMPLES_BGRA, bgra.size() / 4, got.data());
    EXPECT_EQ(got, want);

    // 16 bits: opaque values at the rounding boundaries, then colour and alpha spread over the range.
    const uint16_t opaque[][2] = {{0, 0},         {128, 0},     {129, 1},     {32767, 127},
                                  {32768, 128},   {65406, 254}, {65407, 255}, {65535, 255}};
    for (const auto& o : opaque) {
        const uint16_t p[4] = {o[0], o[0], o[0], 65535};
        uint8_t rgb[3];
        rgba_to_rgb(p, 16, SAMPLES_RGBA, 1, rgb);
        EXPECT_EQ(rgb[0], o[1]) << o[0];
        EXPECT_EQ(rgb[0], (o[0] * 255u + 32767u) / 65535u) << o[0];
    }
    std::vector<uint16_t> wide;
    want.clear();
    for (uint32_t i = 0; i < 5000; i++) {
        const uint16_t c = sample_at((int)i, 1, 0, 65536), a = sample_at((int)i, 2, 1, 65536);
        wide.insert(wide.end(), {c, (uint16_t)(65535 - c), (uint16_t)(c / 3), a});
        want.insert(want.end(), {over_black_oracle(c, a, 65535), over_black_oracle(65535 - c, a, 65535),
                                 over_black_oracle(c / 3, a, 65535)});
    }
    got.assign(want.size(), 0);
    rgba_to_rgb(wide.data(), 16, SAMPLES_RGBA, wide.size() / 4, got.data());
    EXPECT_EQ(got, want);
}

// ---- PNG

// A fixture of the given kind with samples that differ everywhere; palette images get a palette of
// palette_size entries (the first three of them partly transparent when with_alpha), gray and RGB
// images a transparent key that pixel (0, 0) matches when with_alpha.
png_fixture png_of(int colour_type, int bit_depth, bool interlaced, int width, int height, bool with_alpha) {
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

// What the reader must give for f, computed from its samples by the rule of the file format and the
// compositing rule above.
bytes expected_png(const png_fixture& f) {
    const int channels = png_channels(f.colour_type);
    const bool indexed = f.colour_type == PNG_COLOR_TYPE_PALETTE;
    const uint32_t max = (1u << f.bit_depth) - 1;
    bytes out;
    for (int y = 0; y < f.height; y++) {
        for (int x = 0; x < f.width; x++) {
            const uint16_t* s = &f.samples[y][(size_t)x * channels];
            uint32_t rgb[3], alpha, m;
            if (indexed) {
                for (int c = 0; c < 3; c++) rgb[c] = f.palette[s[0] * 3 + c];
                alpha = s[0] < f.palette_alpha.size() ? f.palette_alpha[s[0]] : 255;
                m = 255;
            } else {
                const bool colour = f.colour_type & PNG_COLOR_MASK_COLOR;
                for (int c = 0; c < 3; c++) rgb[c] = s[colour ? c : 0];
                m = max;
                alpha = (f.colour_type & PNG_COLOR_MASK_ALPHA) ? s[channels - 1] : max;
                if (f.has_key && rgb[0] == f.key[0] && rgb[1] == f.key[1] && rgb[2] == f.key[2]) alpha = 0;
                // Depths below 8 are widened to 8 bits first (exactly: 255 is a multiple of max).
                if (f.bit_depth < 8) {
                    for (uint32_t& v : rgb) v = v * (255 / max);
                    alpha = alpha * (255 / max);
                    m = 255;
                }
            }
            for (uint32_t v : rgb) out.push_back(over_black_oracle(v, alpha, m));
        }
    }
    return out;
}

TEST(read_png, every_colour_type_and_depth_interlaced_or_not) {
    const struct {
        int colour_type;
        std::vector<int> depths;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},  {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},            {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    // 1 x 1 and 2 x 3 leave some interlace passes empty; 13 x 11 fills every pass unevenly.
    const int sizes[][2] = {{1, 1}, {2, 3}, {13, 11}};
    for (const auto& kind : kinds) {
        for (int depth : kind.depths) {
            for (bool interlaced : {false, true}) {
                for (bool with_alpha : {false, true}) {
                    for (const auto& size : sizes) {
                        SCOPED_TRACE("colour type " + std::to_string(kind.colour_type) + ", depth " +
                                     std::to_string(depth) + (interlaced ? ", interlaced" : "") +
                                     (with_alpha ? ", tRNS" : "") + ", " + std::to_string(size[0]) + "x" +
                                     std::to_string(size[1]));
                        const png_fixture f =
                            png_of(kind.colour_type, depth, interlaced, size[0], size[1], with_alpha);
                        const bytes file = write_png(f);
                        image img{0, 0, nullptr};
                        ASSERT_EQ(read_as(PNG, file, &img), 0);
                        png_header header{0, 0, 0, 0};
                        EXPECT_TRUE(png_chunks_complete(file.data(), file.size(), &header));
                        EXPECT_EQ(header.width, size[0]);
                        EXPECT_EQ(header.height, size[1]);
                        EXPECT_EQ(header.bit_depth, depth);
                        EXPECT_EQ(header.colour_type, kind.colour_type);
                        EXPECT_EQ(img.width, size[0]);
                        EXPECT_EQ(img.height, size[1]);
                        EXPECT_EQ(pixels_of(img), expected_png(f));
                        free_image(&img);
                    }
                }
            }
        }
    }
}

TEST(read_png, sixteen_bit_samples_round_to_eight) {
    // One row of gray values at the rounding boundaries: (v x 255 + 32767) / 65535.
    const uint16_t values[] = {0, 128, 129, 257, 32767, 32768, 65406, 65407, 65535};
    png_fixture f = png_of(PNG_COLOR_TYPE_GRAY, 16, false, 9, 1, false);
    for (int i = 0; i < 9; i++) f.samples[0][i] = values[i];
    image img{0, 0, nullptr};
    ASSERT_EQ(read_as(PNG, write_png(f), &img), 0);
    const uint8_t want[] = {0, 0, 1, 1, 127, 128, 254, 255, 255};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(img.pixels[i * 3], want[i]) << values[i];
        EXPECT_EQ(img.pixels[i * 3 + 2], want[i]) << values[i];
    }
    free_image(&img);
}

TEST(read_png, gamma_and_colour_space_chunks_are_not_applied) {
    png_fixture plain = png_of(PNG_COLOR_TYPE_RGB, 8, false, 5, 4, false);
    png_fixture marked = plain;
    marked.gamma = true;
    image a{0, 0, nullptr}, b{0, 0, nullptr};
    ASSERT_EQ(read_as(PNG, write_png(plain), &a), 0);
    ASSERT_EQ(read_as(PNG, write_png(marked), &b), 0);
    EXPECT_EQ(pixels_of(b), pixels_of(a));
    EXPECT_EQ(pixels_of(b), expected_png(plain));
    free_image(&a);
    free_image(&b);
}

TEST(read_png, stream_that_cannot_seek_reads_alike) {
    const png_fixture f = png_of(PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 13, 11, false);
    image img{0, 0, nullptr};
    ASSERT_EQ(read_as(PNG, write_png(f), &img, false), 0);
    EXPECT_EQ(pixels_of(img), expected_png(f));
    free_image(&img);
}

// ---- JPEG

// A smooth picture whose three channels differ, so that JPEG's loss stays small and a swapped or
// dropped channel shows.
bytes smooth_rgb(int width, int height) {
    bytes out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.insert(out.end(), {(uint8_t)(20 + x * 200 / width), (uint8_t)(230 - y * 200 / height),
                                   (uint8_t)(60 + (x + y) * 100 / (width + height))});
    return out;
}

TEST(read_jpeg, gray_and_colour_baseline_and_progressive_as_libjpeg_decodes_them) {
    const struct {
        const char* name;
        jpeg_fixture f;
    } cases[] = {
        {"colour 4:4:4", {37, 21, JCS_YCbCr, false, false, false, 0, 95}},
        {"colour 4:2:0", {37, 21, JCS_YCbCr, false, true, false, 0, 95}},
        {"colour progressive", {37, 21, JCS_YCbCr, true, true, false, 0, 95}},
        {"colour with restart markers", {37, 21, JCS_YCbCr, false, true, false, 1, 95}},
        {"RGB without colour transform", {16, 8, JCS_RGB, false, false, false, 0, 95}},
        {"gray", {37, 21, JCS_GRAYSCALE, false, false, false, 0, 95}},
        {"gray progressive", {37, 21, JCS_GRAYSCALE, true, false, false, 0, 95}},
        {"one pixel", {1, 1, JCS_YCbCr, false, true, false, 0, 95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes source = smooth_rgb(c.f.width, c.f.height);
        const bytes file = write_jpeg(c.f, source);
        int width, height;
        const bytes reference = decode_jpeg_reference(file, &width, &height);
        jpeg_header header{0, 0, 0, 0};
        EXPECT_TRUE(jpeg_segments_complete(file.data(), file.size(), &header));
        EXPECT_EQ(header.width, c.f.width);
        EXPECT_EQ(header.height, c.f.height);
        EXPECT_EQ(header.components, c.f.space == JCS_GRAYSCALE ? 1 : 3);
        EXPECT_EQ(header.frame_marker, c.f.progressive ? 0xC2 : 0xC0);
        for (bool seekable : {true, false}) {
            image img{0, 0, nullptr};
            ASSERT_EQ(read_as(JPEG, file, &img, seekable), 0);
            EXPECT_EQ(img.width, c.f.width);
            EXPECT_EQ(img.height, c.f.height);
            const bytes got = pixels_of(img);
            EXPECT_EQ(got, reference);
            // Near the source picture (gray files: its first channel in all three).
            int worst = 0;
            for (size_t i = 0; i < got.size(); i++) {
                const int want = c.f.space == JCS_GRAYSCALE ? source[i / 3 * 3] : source[i];
                worst = std::max(worst, std::abs(got[i] - want));
            }
            EXPECT_LE(worst, 24);
            free_image(&img);
        }
    }
}

// ---- broken files

bytes be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }

// A PNG chunk with its length and a correct CRC.
bytes png_chunk(const char* type, const bytes& data) {
    bytes out = be32((uint32_t)data.size());
    bytes body(type, type + 4);
    append(body, data);
    append(out, body);
    append(out, be32((uint32_t)crc32(0, body.data(), (uInt)body.size())));
    return out;
}

// Offset of the first chunk of the type (its length field) in a PNG file.
size_t png_chunk_at(const bytes& file, const char* type) {
    size_t at = 8;
    while (at + 8 <= file.size()) {
        if (memcmp(&file[at + 4], type, 4) == 0) return at;
        at += 12 + ((size_t)file[at] << 24 | (size_t)file[at + 1] << 16 | (size_t)file[at + 2] << 8 | file[at + 3]);
    }
    ADD_FAILURE() << "no chunk " << type;
    return 0;
}

// A valid PNG's signature and IHDR chunk with another size, then its other chunks.
bytes png_resized(const bytes& file, uint32_t width, uint32_t height) {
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
size_t jpeg_marker_at(const bytes& file, uint8_t code) {
    for (size_t i = 0; i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    ADD_FAILURE() << "no marker " << (int)code;
    return 0;
}

// A valid JPEG with the frame header's size replaced.
bytes jpeg_resized(bytes file, uint16_t width, uint16_t height) {
    const size_t sof = jpeg_marker_at(file, 0xC0);
    file[sof + 5] = (uint8_t)(height >> 8);
    file[sof + 6] = (uint8_t)height;
    file[sof + 7] = (uint8_t)(width >> 8);
    file[sof + 8] = (uint8_t)width;
    return file;
}

bytes cut(const bytes& file, size_t length) { return bytes(file.begin(), file.begin() + length); }

bytes flipped(bytes file, size_t at) {
    file[at] ^= 0x01;
    return file;
}

TEST(jpeg_png_readers, broken_files_are_refused_and_leave_the_record_untouched) {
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

    const struct {
        const char* name;
        codec kind;
        bytes data;
        bool whole;  // what the walks over the whole file that the Windows build makes say
    } cases[] = {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool seekable : {true, false}) {
            image img = SENTINEL;
            EXPECT_EQ(read_as(c.kind, c.data, &img, seekable), 1);
            EXPECT_EQ(img.width, SENTINEL.width);
            EXPECT_EQ(img.height, SENTINEL.height);
            EXPECT_EQ(img.pixels, SENTINEL.pixels);
        }
        png_header png_fields;
        jpeg_header jpeg_fields;
        EXPECT_EQ(c.kind == PNG ? png_chunks_complete(c.data.data(), c.data.size(), &png_fields)
                                : jpeg_segments_complete(c.data.data(), c.data.size(), &jpeg_fields),
                  c.whole);
    }
}

// ---- the reader chosen by name and signature

struct temp_folder {
    std::string path;
    temp_folder() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvex-readers-XXXXXX";
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~temp_folder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string write(const std::string& name, const bytes& data) const {
        std::string file = path + "/" + name;
        FILE* out = fopen(file.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out) {
            if (!data.empty()) fwrite(data.data(), 1, data.size(), out);
            fclose(out);
        }
        return file;
    }
};

// A 2 x 1 TGA, top row first, whose pixels read as red, green, blue (1, 2, 3) and (4, 5, 6).
bytes tiny_tga() {
    bytes out(18, 0);
    out[2] = 2;
    out[12] = 2;
    out[14] = 1;
    out[16] = 24;
    out[17] = 0x20;
    append(out, {3, 2, 1, 6, 5, 4});
    return out;
}

TEST(read_picture, jpeg_and_png_by_name_in_any_case_else_tga) {
    temp_folder folder;
    ASSERT_FALSE(folder.path.empty());
    const png_fixture f = png_of(PNG_COLOR_TYPE_RGB, 8, false, 3, 2, false);
    const bytes png = write_png(f);
    const bytes jpeg_file = write_jpeg({16, 8, JCS_YCbCr, false, false, false, 0, 95}, smooth_rgb(16, 8));
    int width, height;
    const bytes jpeg_pixels = decode_jpeg_reference(jpeg_file, &width, &height);
    const bytes tga_pixels = {1, 2, 3, 4, 5, 6};

    const struct {
        const char* name;
        bytes data;
        bool ok;
        bytes want;
    } cases[] = {
        {"face.png", png, true, expected_png(f)},
        {"face.PnG", png, true, expected_png(f)},
        {"face.jpg", jpeg_file, true, jpeg_pixels},
        {"face.JPEG", jpeg_file, true, jpeg_pixels},
        {"face.png.jpg", jpeg_file, true, jpeg_pixels},
        // Not the named format's signature: read as TGA, as such names were before.
        {"tga.png", tiny_tga(), true, tga_pixels},
        {"tga.jpeg", tiny_tga(), true, tga_pixels},
        {"jpeg.png", jpeg_file, false, {}},
        {"png.jpg", png, false, {}},
        {"empty.png", {}, false, {}},
        // A name that is neither: TGA, whatever the bytes.
        {"face.jp", jpeg_file, false, {}},
        {"face.png5", png, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image img{0, 0, nullptr};
        ASSERT_EQ(read_picture(&img, folder.write(c.name, c.data).c_str()), c.ok);
        if (c.ok) EXPECT_EQ(pixels_of(img), c.want);
        else EXPECT_EQ(img.pixels, nullptr);
        free_image(&img);
    }
}

}  // namespace
