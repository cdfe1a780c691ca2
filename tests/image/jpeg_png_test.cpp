// Tests of the JPEG and PNG readers on files written here through libjpeg and libpng, of the sample
// conversion they share with the Windows build, of the reader choice by name and signature, and one
// table of broken files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "codec_fixtures.h"
#include "image/reader_support.h"
#include "image/readers.h"
#include "load/slots.h"

namespace {

bytes pixels_of(const image& img) { return bytes(img.pixels, img.pixels + (size_t)img.width * img.height * 3); }

// A failing reader must leave the record as it was; it starts out holding values no reader would set.
uint8_t sentinel_byte;
const image SENTINEL = {-7, -9, &sentinel_byte};

// The reader's result (0 success, 1 failure) on data, seekable or through a pipe.
int read_as(codec kind, const bytes& data, image* img, bool seekable = true) {
    FILE* file = open_bytes(data, seekable);
    EXPECT_NE(file, nullptr);
    if (!file) return -1;
    int result = kind == JPEG ? read_jpeg(img, file) : read_png(img, file);
    fclose(file);
    return result;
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
    for (const png_kind& c : every_png_kind()) {
        SCOPED_TRACE(c.name);
        const png_fixture& f = c.f;
        const bytes file = write_png(f);
        image img{0, 0, nullptr};
        ASSERT_EQ(read_as(PNG, file, &img), 0);
        png_header header{0, 0, 0, 0, -1};
        EXPECT_TRUE(png_chunks_complete(file.data(), file.size(), &header));
        EXPECT_EQ(header.palette_entries, (int)f.palette.size() / 3);
        EXPECT_EQ(header.width, f.width);
        EXPECT_EQ(header.height, f.height);
        EXPECT_EQ(header.bit_depth, f.bit_depth);
        EXPECT_EQ(header.colour_type, f.colour_type);
        EXPECT_EQ(img.width, f.width);
        EXPECT_EQ(img.height, f.height);
        EXPECT_EQ(pixels_of(img), expected_png(f));
        free_image(&img);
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

TEST(read_jpeg, gray_and_colour_baseline_and_progressive_as_libjpeg_decodes_them) {
    const std::vector<jpeg_kind> cases = every_jpeg_kind();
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

TEST(jpeg_png_readers, broken_files_are_refused_and_leave_the_record_untouched) {
    const std::vector<broken_file> cases = broken_files();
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

// Reads file as a PNG and ends the process: exit code 0 when it reads as f and the resident memory
// rose by less than 4 MiB on the way.
[[noreturn]] void read_png_measuring_memory(const bytes& file, const png_fixture& f) {
    const long before = reset_peak_resident();
    if (before < 0) _exit(2);
    image img{0, 0, nullptr};
    const bool read = read_as(PNG, file, &img) == 0 && pixels_of(img) == expected_png(f);
    const long rise = peak_rise_kib(before);
    fprintf(stderr, "resident %ld KiB before, peak %ld KiB more\n", before, rise);
    _exit(read && before > 0 && rise < 4096 ? 0 : 1);
}

// The ancillary chunks that the reader does not use are passed over, never held in memory: reading
// a file with a 12 MiB text chunk takes little more memory than without it (libpng left to itself
// keeps such a chunk whole, so a 100-byte file whose chunk claims 2 GiB had it ask for 2 GiB).
TEST(read_png, unused_chunks_are_skipped_without_their_memory) {
    const png_fixture f = png_of(PNG_COLOR_TYPE_RGB, 8, false, 3, 2, false);
    bytes file = write_png(f);
    bytes text(12 << 20, 'x');
    memcpy(text.data(), "Comment\0\0", 9);  // keyword, its end, deflate; then no valid deflate stream
    const bytes chunk = png_chunk("zTXt", text);
    file.insert(file.begin() + (long)png_chunk_at(file, "IDAT"), chunk.begin(), chunk.end());
    EXPECT_EXIT(read_png_measuring_memory(file, f), testing::ExitedWithCode(0), "");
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

TEST(read_picture, stream_that_cannot_be_rewound_after_the_signature_fails) {
    // A pipe named .png: its signature is read, but it cannot be put back for the reader.
    temp_folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string fifo = folder.path + "/pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const bytes png = write_png(png_of(PNG_COLOR_TYPE_RGB, 8, false, 3, 2, false));
    signal(SIGPIPE, SIG_IGN);  // the reader may close its end before the writer is done
    std::thread writer([&] {
        FILE* out = fopen(fifo.c_str(), "wb");
        if (!out) return;
        fwrite(png.data(), 1, png.size(), out);
        fclose(out);
    });
    image img{0, 0, nullptr};
    EXPECT_FALSE(read_picture(&img, fifo.c_str()));
    EXPECT_EQ(img.pixels, nullptr);
    writer.join();
}

}  // namespace
