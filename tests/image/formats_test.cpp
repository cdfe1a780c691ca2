// Tests of the WebP, HEIF and TIFF readers and of the WebP, TIFF and HEIF XMP walkers, on files written
// here through libwebp, libtiff and libheif: lossless files against their samples, lossy ones against
// the library's own decoding, a table of broken files, and the reader chosen by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "format_fixtures.h"
#include "image/reader_support.h"
#include "image/readers.h"
#include "image/xmp_packet.h"
#include "load/slots.h"

namespace {

// The address of this byte serves as a pixel pointer that no reader can produce. It is never
// allocated, so it must not reach free_image.
uint8_t sentinel_byte;
// A record no successful read could give, with negative sizes and a pointer outside the heap. A
// reader that writes any field before it refuses a file therefore shows up, even if it writes zero
// or null.
const image SENTINEL = {-7, -9, &sentinel_byte};

// Rows are taken as packed with no padding, 3 bytes a pixel. The width is widened to size_t before
// multiplying, so the product is not computed in int.
bytes pixels_of(const image& img) { return bytes(img.pixels, img.pixels + (size_t)img.width * img.height * 3); }

// The reader's result on data, and the picture in *img.
int read_with(int (*reader)(image*, FILE*), const bytes& data, image* img) {
    // The stream may read straight from data's own memory, so data has to outlive it; closing it
    // before returning keeps to that.
    FILE* file = open_bytes(data);
    EXPECT_NE(file, nullptr);
    // -1 is neither the 0 of a successful read nor the 1 of a refusal, so a stream that failed to
    // open cannot pass for either in the callers' checks.
    if (!file) return -1;
    const int result = reader(img, file);
    fclose(file);
    return result;
}

// Reads data and checks the picture's size and pixels.
void expect_read(int (*reader)(image*, FILE*), const bytes& data, int width, int height, const bytes& want) {
    image img{0, 0, nullptr};
    // The assertion leaves only this helper, so a caller's loop goes on to its next case. The
    // picture is compared only after a successful read, since a refused one has no pixels to look
    // at.
    ASSERT_EQ(read_with(reader, data, &img), 0);
    EXPECT_EQ(img.width, width);
    EXPECT_EQ(img.height, height);
    EXPECT_EQ(pixels_of(img), want);
    free_image(&img);
}

TEST(read_webp, lossless_and_extended_files_exactly_with_alpha_over_black) {
    const int sizes[][2] = {{1, 1}, {13, 11}, {64, 3}};
    for (const auto& size : sizes)
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << (alpha ? " alpha" : ""));
            // One array of samples makes both the simple file and its extended form, so both must
            // read back to the same RGB. An RGB picture has no place for alpha, hence the
            // comparison with the samples laid over black.
            const bytes rgba = varied_rgba(size[0], size[1], alpha);
            const bytes file = webp_of(rgba, size[0], size[1], true);
            expect_read(read_webp, file, size[0], size[1], rgba_over_black(rgba));
            expect_read(read_webp, webp_extended(file, size[0], size[1], "<x:xmpmeta/>"), size[0], size[1],
                        rgba_over_black(rgba));
        }
}

TEST(read_webp, lossy_files_as_libwebp_decodes_them) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "opaque");
        const bytes file = webp_of(varied_rgba(37, 21, alpha), 37, 21, false);
        int width = 0, height = 0;
        // Lossy coding changes the samples, so the source picture cannot be the reference. The
        // library's RGBA output is laid over black here, which also checks the reader's own
        // handling of alpha.
        uint8_t* decoded = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
        ASSERT_NE(decoded, nullptr);
        // Copied at 4 bytes a pixel before WebPFree releases the decoder's buffer.
        const bytes reference(decoded, decoded + (size_t)width * height * 4);
        WebPFree(decoded);
        expect_read(read_webp, file, 37, 21, rgba_over_black(reference));
    }
}

// ---- TIFF

TEST(read_tiff, every_layout_and_lossless_compression_exactly) {
    for (const auto& kind : every_tiff_kind()) {
        SCOPED_TRACE(kind.name);
        const bytes file = write_tiff(kind.f);
        // An empty result means the fixture could not be written; stopping here keeps that apart
        // from a reader failure.
        ASSERT_FALSE(file.empty());
        expect_read(read_tiff, file, kind.f.width, kind.f.height, expected_tiff(kind.f));
    }
}

// Compressions with no known bound on what a stored byte decodes to, whose pictures grow as their
// strips or tiles decode: every layout exactly, in strips of 3 rows and in 16 x 16 tiles.
TEST(read_tiff, compressions_of_no_known_bound_exactly) {
    for (uint16_t compression : {COMPRESSION_ZSTD, COMPRESSION_LZMA})
        for (const auto& kind : every_tiff_kind()) {
            // The compression is replaced below, so the kinds that differ in compression would
            // only repeat layouts. Taking the uncompressed ones alone gives a layout one turn per
            // codec.
            if (kind.f.compression != COMPRESSION_NONE) continue;
            SCOPED_TRACE(kind.name + " as " + std::to_string(compression));
            // A copy, because the expected picture must come from the same changed fixture that
            // was written.
            tiff_fixture f = kind.f;
            f.compression = compression;
            const bytes file = write_tiff(f);
            ASSERT_FALSE(file.empty());
            expect_read(read_tiff, file, f.width, f.height, expected_tiff(f));
        }
}

TEST(read_tiff, jpeg_in_tiff_as_libtiff_decodes_it) {
    for (int colours : {1, 3})
        for (bool tiled : {false, true}) {
            SCOPED_TRACE(testing::Message() << colours << " colours" << (tiled ? " tiles" : " strips"));
            // 37 x 21 is a multiple of neither 8 nor 16, so blocks and tiles at the right and
            // bottom edges are partly filled: 37 = 2 x 16 + 5 and 21 = 16 + 5.
            const tiff_fixture f = {37, 21, 8, colours, TIFF_OPAQUE, COMPRESSION_JPEG, tiled, false, ""};
            const bytes file = write_tiff(f);
            const bytes reference = libtiff_rgb(file);
            // 37 x 21 x 3 = 2331 bytes. This has to hold before the loops below index into the
            // reference.
            ASSERT_EQ(reference.size(), (size_t)37 * 21 * 3);
            expect_read(read_tiff, file, 37, 21, reference);
            // And near the samples written: JPEG's loss at quality 90 on a smooth picture.
            int worst = 0;
            // Finds the largest difference of a single channel. The byte for x = 2, y = 1, c = 1
            // is (1 x 37 + 2) x 3 + 1 = 118. A gray fixture has one sample a pixel, so all three
            // RGB channels are compared with sample 0.
            for (int y = 0; y < 21; y++)
                for (int x = 0; x < 37; x++)
                    for (int c = 0; c < 3; c++)
                        worst = std::max(worst, std::abs((int)reference[((size_t)y * 37 + x) * 3 + c] -
                                                         (int)tiff_sample(f, x, y, colours == 1 ? 0 : c)));
            // Agreement with libtiff alone would also pass a picture that both got wrong in the
            // same way; this bound ties the result to the samples that were written.
            EXPECT_LE(worst, 12);
        }
}

// ---- HEIF

struct heif_case {
    const char* name;
    // Bits per sample asked of the encoder, later compared with the depth libheif reports for the
    // file.
    int bits;
    bool alpha;
};

// Each case against libheif's own decoding; false when the format's encoder is missing or fails here.
bool heif_cases_read_as_libheif_decodes_them(heif_compression_format format, const std::vector<heif_case>& cases) {
    // A false return turns into a skipped test in the callers. A wrong picture does not return
    // false: it is recorded as a failure and the loop goes on.
    if (!heif_codec_present(format)) return false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes file = write_heif_apart(format, 34, 20, c.bits, c.alpha, "");
        // The remaining cases are given up as well, but what earlier cases recorded still counts.
        if (file.empty()) return false;
        int width = 0, height = 0, bits = 0;
        const bytes reference = libheif_rgb(file, &width, &height, &bits);
        EXPECT_FALSE(reference.empty());
        // Shows that the file really holds deep samples. If the encoder had fallen back to 8 bits,
        // the 10-bit and 12-bit cases would pass without testing any rounding.
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(width, 34);
        // The size and pixels expected are those libheif decoded, as HEVC and AV1 coding here need
        // not give back the written samples.
        expect_read(read_heif, file, width, height, reference);
    }
    return true;
}

TEST(read_heif, heic_as_libheif_decodes_it_deep_samples_rounded) {
    if (!heif_cases_read_as_libheif_decodes_them(heif_compression_HEVC, {{"8-bit", 8, false},
                                                                          {"8-bit alpha", 8, true},
                                                                          {"10-bit", 10, false},
                                                                          {"12-bit alpha", 12, true}}))
        GTEST_SKIP() << "libheif has no working HEVC encoder and decoder here";
}

TEST(read_heif, avif_as_libheif_decodes_it_deep_samples_rounded) {
    if (!heif_cases_read_as_libheif_decodes_them(heif_compression_AV1, {{"8-bit", 8, false},
                                                                         {"10-bit alpha", 10, true},
                                                                         {"12-bit", 12, false}}))
        GTEST_SKIP() << "libheif has no working AV1 encoder and decoder here (Debian 12's libaom encoder stops "
                        "on an assertion)";
}

// ---- broken files

// A classic little-endian TIFF with the value of a SHORT or LONG tag of its first directory replaced.
bytes tiff_with_tag(bytes file, uint16_t tag, uint32_t value) {
    // The header's bytes 4 to 7 hold the directory's offset, lowest byte first. The top byte is
    // cast before the shift so that a value of 128 or more is not shifted into an int's sign bit.
    const uint32_t directory = file[4] | file[5] << 8 | file[6] << 16 | (uint32_t)file[7] << 24;
    const uint16_t count = (uint16_t)(file[directory] | file[directory + 1] << 8);
    for (uint32_t i = 0; i < count; i++) {
        // A directory is a 2-byte entry count followed by 12-byte entries: tag at 0, type at 2,
        // count at 4, value at 8. Entry 3 of a directory at 100 thus starts at 100 + 2 + 36 = 138.
        const size_t at = directory + 2 + (size_t)i * 12;
        if ((file[at] | file[at + 1] << 8) != tag) continue;
        const bool is_short = (file[at + 2] | file[at + 3] << 8) == 3;
        // The two low bytes are the same for SHORT and LONG: 9729 is 0x2601 and is stored as 01
        // 26. A SHORT that fits keeps its other two bytes as they were.
        file[at + 8] = (uint8_t)value;
        file[at + 9] = (uint8_t)(value >> 8);
        if (!is_short) put_le32(file, at + 8, value);
        // A SHORT ends at 65535, so a larger value needs the entry's type changed along with all
        // four value bytes. 60000 still fits and leaves the type alone.
        if (is_short && value > 0xFFFF) {
            file[at + 2] = 4;  // made LONG
            put_le32(file, at + 8, value);
        }
        return file;
    }
    // Without this failure a fixture lacking the tag would go on unchanged, and its case would
    // test a sound file under a broken file's name.
    ADD_FAILURE() << "no tag " << tag;
    return file;
}

// A HEIF file with every ispe box (a version/flags word, then width and height, big-endian) declaring
// another size.
bytes heif_ispe(bytes file, uint32_t width, uint32_t height) {
    // Looks for the four letters at every offset instead of walking the boxes, so nested boxes are
    // found too. The bound is written as a sum because size() - 16 would wrap round on a file
    // shorter than 16 bytes.
    for (size_t at = 0; at + 16 <= file.size(); at++) {
        if (memcmp(&file[at], "ispe", 4) != 0) continue;
        // The sizes start 8 bytes past the letters, after the type and the version/flags word.
        // Highest byte first, 60000 = 0xEA60 is written as 00 00 EA 60.
        for (int i = 0; i < 4; i++) {
            file[at + 8 + i] = (uint8_t)(width >> (24 - 8 * i));
            file[at + 12 + i] = (uint8_t)(height >> (24 - 8 * i));
        }
    }
    return file;
}

bytes flipped_byte(bytes file, size_t at) {
    // Inverting all eight bits gives a different byte whatever was there, so the damage cannot
    // turn out to be no change. The offset must lie inside the file.
    file[at] ^= 0xFF;
    return file;
}

// A length beyond the end gives the whole file, so the iterator never passes end().
bytes head(const bytes& file, size_t length) { return bytes(file.begin(), file.begin() + (long)std::min(length, file.size())); }

// A lossless WebP with its VP8L size fields (14 bits each, less one) replaced.
bytes webp_resized(bytes file, uint32_t width, uint32_t height) {
    const size_t at = fourcc_at(file, "VP8L") + 9;  // after the chunk header and the signature byte
    // Width less one fills bits 0 to 13 and height less one bits 14 to 27. For 1000 x 1000 that is
    // 999 | 999 << 14 = 16368615. Sizes must be 1 to 16384: a larger width would spill into the
    // height's bits.
    const uint32_t bits = (width - 1) | (height - 1) << 14 | (uint32_t)(file[at + 3] & 0xC0) << 24;
    put_le32(file, at, bits);
    return file;
}

// 165 bytes that claim 9729 x 65282 8-bit gray pixels in compression 1032, which libtiff has no codec
// for (a fuzz finding: the reader once had the whole picture's 1.9 GB before libtiff failed).
const bytes NO_CODEC_TIFF = {
    0x49, 0x49, 0x2a, 0x00, 0x18, 0x00, 0x00, 0x00, 0x78, 0xda, 0xfb, 0xfe, 0x0f, 0x2f, 0x06, 0x1a,
    0xdf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x07, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x26, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0xff,
    0xf8, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x01,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0a, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x12, 0x01,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x10, 0x00, 0x00, 0x00, 0x1c, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x29, 0x01, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3d,
    0x01, 0x03, 0x00, 0x00, 0x00,
};

// A small TIFF made to claim 9729 x 65282 pixels in one strip: 1.9 GB as RGB.
bytes claiming_huge(const bytes& tiff) {
    // Tags 256, 257 and 278 are width, height and rows per strip. Raising the last along with the
    // height keeps the claim in a single strip, of 9729 x 65282 x 3 = 1,905,385,734 bytes as RGB.
    return tiff_with_tag(tiff_with_tag(tiff_with_tag(tiff, 256, 9729), 257, 65282), 278, 65282);
}

// One row of the table that two tests share: one checks the result and the record, the other the
// memory used. A row added here must be refused with 1 and stay below the memory limit as well.
struct broken {
    std::string name;
    int (*reader)(image*, FILE*);
    bytes data;
};

// Broken files of each of the new formats: damaged, cut short, of layouts not read, and small files
// that claim large pictures.
std::vector<broken> broken_files() {
    const bytes rgba = varied_rgba(13, 11, true);
    const bytes lossless = webp_of(rgba, 13, 11, true), lossy = webp_of(rgba, 13, 11, false);
    const bytes tiff = write_tiff({13, 11, 8, 3, TIFF_OPAQUE, COMPRESSION_ADOBE_DEFLATE, false, false, ""});
    // Uncompressed, so stored bytes and pixels correspond one to one. The picture takes 13 x 11 x
    // 3 = 429 bytes, and the case cut short keeps the 8-byte header and 214 of them.
    const bytes raw_tiff = write_tiff({13, 11, 8, 3, TIFF_OPAQUE, COMPRESSION_NONE, false, false, ""});
    const bytes tiled = write_tiff({40, 40, 16, 3, TIFF_OPAQUE, COMPRESSION_LZW, true, false, ""});
    // Four samples a pixel, which the CMYK case needs: changing tag 262 to 5 then leaves a layout
    // whose sample count fits its new meaning.
    const bytes rgba_tiff = write_tiff({13, 11, 8, 3, TIFF_UNASSOCIATED, COMPRESSION_NONE, false, false, ""});
    const bytes zstd_tiff = write_tiff({13, 11, 8, 1, TIFF_OPAQUE, COMPRESSION_ZSTD, false, false, ""});
    const bytes lzma_tiff = write_tiff({13, 11, 8, 1, TIFF_OPAQUE, COMPRESSION_LZMA, false, false, ""});

    std::vector<broken> cases = {
        {"WebP: empty file", read_webp, {}},
        {"WebP: TIFF bytes", read_webp, tiff},
        {"WebP: bad RIFF magic", read_webp, flipped_byte(lossless, 0)},
        {"WebP: header only", read_webp, head(lossless, 20)},
        {"WebP lossless: cut in half", read_webp, head(lossless, lossless.size() / 2)},
        {"WebP lossless: last byte missing", read_webp, head(lossless, lossless.size() - 1)},
        {"WebP lossy: cut in half", read_webp, head(lossy, lossy.size() / 2)},
        {"WebP lossless: 1000 x 1000 in a tiny file", read_webp, webp_resized(lossless, 1000, 1000)},
        {"WebP lossless: 16383 x 16383 in a tiny file, refused before decoding", read_webp,
         webp_resized(lossless, 16383, 16383)},
        {"TIFF: empty file", read_tiff, {}},
        {"TIFF: WebP bytes", read_tiff, lossless},
        {"TIFF: bad byte order mark", read_tiff, flipped_byte(tiff, 0)},
        {"TIFF: header only", read_tiff, head(tiff, 8)},
        {"TIFF: cut in half", read_tiff, head(tiff, tiff.size() / 2)},
        {"TIFF: uncompressed, strips cut short", read_tiff, head(raw_tiff, 8 + 13 * 11 * 3 / 2)},
        {"TIFF tiles: cut in half", read_tiff, head(tiled, tiled.size() / 2)},
        {"TIFF: width 0", read_tiff, tiff_with_tag(tiff, 256, 0)},
        {"TIFF: height 0", read_tiff, tiff_with_tag(tiff, 257, 0)},
        {"TIFF: 60000 x 40000 in a tiny file", read_tiff, tiff_with_tag(tiff_with_tag(tiff, 256, 60000), 257, 40000)},
        {"TIFF: 30000 x 20000 (within the size limit) in a tiny file", read_tiff,
         tiff_with_tag(tiff_with_tag(tiff, 256, 30000), 257, 20000)},
        {"TIFF uncompressed: more rows declared than stored", read_tiff, tiff_with_tag(raw_tiff, 257, 12)},
        {"TIFF: CMYK", read_tiff, tiff_with_tag(rgba_tiff, 262, 5)},
        {"TIFF: separate planes", read_tiff, tiff_with_tag(rgba_tiff, 284, 2)},
        {"TIFF: 4-bit samples", read_tiff, tiff_with_tag(raw_tiff, 258, 4)},
        {"TIFF: 9729 x 65282 in 165 bytes, of a compression libtiff has no codec for", read_tiff, NO_CODEC_TIFF},
        {"TIFF: a compression libtiff has no codec for", read_tiff, tiff_with_tag(tiff, 259, 1032)},
        {"TIFF zstd: 9729 x 65282 in a tiny file", read_tiff, claiming_huge(zstd_tiff)},
        {"TIFF lzma: 9729 x 65282 in a tiny file", read_tiff, claiming_huge(lzma_tiff)},
        {"HEIF: empty file", read_heif, {}},
        {"HEIF: TIFF bytes", read_heif, tiff},
        {"HEIF: WebP bytes", read_heif, lossless},
    };
    // These rows need a real HEIC file to damage, so without the codec the table is shorter and
    // the tests still run on the others.
    if (heif_codec_present(heif_compression_HEVC)) {
        const bytes heic = write_heif_apart(heif_compression_HEVC, 34, 20, 8, false, "");
        // Byte 4 is the first letter of the box type, after the box's four length bytes.
        cases.push_back({"HEIC: bad ftyp", read_heif, flipped_byte(heic, 4)});
        // The cut falls at the letters of the mdat type, so the description of the picture is
        // whole while its coded data is gone.
        cases.push_back({"HEIC: cut after the meta box", read_heif, head(heic, fourcc_at(heic, "mdat"))});
        cases.push_back({"HEIC: cut in half", read_heif, head(heic, heic.size() / 2)});
        cases.push_back({"HEIC: 60000 x 40000 declared", read_heif, heif_ispe(heic, 60000, 40000)});
        cases.push_back({"HEIC: 0 x 0 declared", read_heif, heif_ispe(heic, 0, 0)});
        cases.push_back({"HEIC: 20000 x 20000 declared in a tiny file", read_heif, heif_ispe(heic, 20000, 20000)});
    }
    return cases;
}

TEST(new_readers, broken_files_are_refused_and_leave_the_record_untouched) {
    for (const auto& c : broken_files()) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so a record changed by one reader cannot hide or cause a
        // failure in the next.
        image img = SENTINEL;
        // Exactly 1, so that the -1 read_with gives for a stream that did not open is not taken
        // for a refusal.
        EXPECT_EQ(read_with(c.reader, c.data, &img), 1);
        EXPECT_EQ(img.width, SENTINEL.width);
        EXPECT_EQ(img.height, SENTINEL.height);
        // Compares the pointer itself, not the byte it points to.
        EXPECT_EQ(img.pixels, SENTINEL.pixels);
    }
}

// Reads data and ends the process: exit code 0 when the read fails and the resident memory rose by
// less than 64 MiB on the way.
[[noreturn]] void refused_measuring_memory(int (*reader)(image*, FILE*), const bytes& data) {
    // The peak has to be reset before the read; otherwise an earlier, higher peak would hide what
    // the reader uses.
    const long before = reset_peak_resident();
    // Exit code 2 fails the test: a system that cannot measure must not look like one where the
    // memory stayed low.
    if (before < 0) _exit(2);
    image img{0, 0, nullptr};
    const int result = read_with(reader, data, &img);
    // The peak also catches memory that the reader took and gave back before returning. Only
    // resident pages count, so a buffer reserved but never touched does not add to it.
    const long rise = peak_rise_kib(before);
    fprintf(stderr, "resident %ld KiB before, peak %ld KiB more\n", before, rise);
    // The limit is 64 x 1024 = 65536 KiB. _exit ends the child process without running the exit
    // handlers it shares with the test program.
    _exit(result == 1 && rise < 64 * 1024 ? 0 : 1);
}

// No broken file costs memory on its way to being refused: a small file claiming a picture of
// gigabytes is refused before the picture's memory is had, or has only what its rows decoded.
TEST(new_readers, broken_files_are_refused_without_the_memory_they_claim) {
    for (const auto& c : broken_files()) {
        SCOPED_TRACE(c.name);
        // Each case runs in a child process, so its peak is its own and a crash in a reader fails
        // that case without ending the run. The empty pattern accepts whatever is printed to
        // stderr.
        EXPECT_EXIT(refused_measuring_memory(c.reader, c.data), testing::ExitedWithCode(0), "");
    }
}

// ---- XMP packets

std::string packet_of(bool (*walker)(FILE*, xmp_packet*), const bytes& data, bool* found) {
    FILE* file = open_bytes(data);
    // Starts empty, so a walker that fails without touching the packet meets the check below.
    xmp_packet packet = {nullptr, 0};
    *found = file && walker(file, &packet);
    if (file) fclose(file);
    // Built from pointer and size, since a packet need not end in a zero byte. The stream is
    // already closed, so the packet must hold its own memory.
    std::string out = packet.data ? std::string(packet.data, packet.size) : "";
    // A walker that finds nothing must hand over no memory and no size, even when it fails halfway
    // through a packet.
    if (!*found) {
        EXPECT_TRUE(packet.data == nullptr && packet.size == 0);
    }
    free(packet.data);
    return out;
}

TEST(xmp_walkers, webp_and_tiff_packets_found_and_damage_refused) {
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">panorama</x:xmpmeta>";
    const bytes simple = webp_of(varied_rgba(5, 4, false), 5, 4, true);
    const bytes webp = webp_extended(simple, 5, 4, xmp);
    // One fixture is changed a field at a time and written after each change, so the order
    // matters: big is set back before the four-byte and plain files are written.
    tiff_fixture f = {5, 4, 8, 3, TIFF_OPAQUE, COMPRESSION_NONE, false, false, xmp};
    const bytes tiff = write_tiff(f);
    f.big = true;
    const bytes big = write_tiff(f);
    f.big = false;
    f.xmp = "<x/>";  // four bytes: held in the entry itself
    const bytes inline_tiff = write_tiff(f);
    f.xmp = "";
    const bytes plain_tiff = write_tiff(f);
    bytes odd_chunk = webp;  // the XMP chunk's length beyond the file
    // The length field follows the four letters, hence + 4. It now claims 1,048,576 bytes, far
    // more than the file has left.
    put_le32(odd_chunk, fourcc_at(odd_chunk, "XMP ") + 4, 1u << 20);

    // In the directory case the cut at 8 + 5 x 4 x 3 = 68 bytes keeps the header and the pixels,
    // while the header still points to a directory that is gone.
    const struct {
        const char* name;
        bool (*walker)(FILE*, xmp_packet*);
        bytes data;
        std::string want;  // empty: no packet
    } cases[] = {
        {"WebP extended", webp_xmp_packet, webp, xmp},
        {"WebP extended without XMP", webp_xmp_packet, webp_extended(simple, 5, 4, ""), ""},
        {"WebP simple", webp_xmp_packet, simple, ""},
        {"WebP cut inside the XMP chunk", webp_xmp_packet, head(webp, webp.size() - 5), ""},
        {"WebP XMP length beyond the file", webp_xmp_packet, odd_chunk, ""},
        {"WebP empty", webp_xmp_packet, {}, ""},
        {"TIFF", tiff_xmp_packet, tiff, xmp},
        {"BigTIFF", tiff_xmp_packet, big, xmp},
        {"TIFF four-byte packet in its entry", tiff_xmp_packet, inline_tiff, "<x/>"},
        {"TIFF without XMP", tiff_xmp_packet, plain_tiff, ""},
        {"TIFF directory beyond the file", tiff_xmp_packet, head(tiff, 8 + 5 * 4 * 3), ""},
        {"TIFF cut inside the packet", tiff_xmp_packet, head(tiff, fourcc_at(tiff, "<x:x") + 10), ""},
        {"TIFF bad magic", tiff_xmp_packet, flipped_byte(tiff, 2), ""},
        {"TIFF empty", tiff_xmp_packet, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        const std::string got = packet_of(c.walker, c.data, &found);
        // Checked apart from the text, because a walker that reports success with an empty packet
        // would otherwise match a row that wants none.
        EXPECT_EQ(found, !c.want.empty());
        EXPECT_EQ(got, c.want);
    }
}

// A 2 x 1 RGB TIFF with the extra samples given, each of 8 bits.
bytes tiff_with_extra_samples(const std::vector<uint16_t>& extra) {
    temp_folder folder;
    const std::string path = folder.path + "/extra.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    // TIFFSetField takes variable arguments, which are not converted to the type a tag expects, so
    // the sizes are passed as unsigned values.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)(3 + extra.size()));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, (uint16_t)extra.size(), extra.data());
    // Two pixels of 3 + extra samples, one byte each: 12 bytes for three extra samples. The value
    // 7 has no meaning, as the pixels are not looked at.
    bytes row(2 * (3 + extra.size()), 7);
    TIFFWriteScanline(tiff, row.data(), 0, 0);
    // Closing writes the directory out, so it must come before the file is read back. The folder
    // is removed on return, after the bytes have been copied.
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Windows build takes the meaning of a TIFF's alpha from this look-up, not from its codec.
TEST(tiff_first_extra_sample, meaning_as_stored_and_the_position_kept) {
    tiff_fixture f = {5, 4, 8, 3, TIFF_OPAQUE, COMPRESSION_NONE, false, false, ""};
    const bytes opaque = write_tiff(f);
    f.alpha = TIFF_UNASSOCIATED;
    const bytes unassociated = write_tiff(f);
    f.big = true;
    const bytes big = write_tiff(f);
    f = {5, 4, 16, 1, TIFF_ASSOCIATED, COMPRESSION_LZW, true, false, ""};
    const bytes associated = write_tiff(f);
    f.alpha = TIFF_UNSPECIFIED;
    const bytes unspecified = write_tiff(f);
    // Three extra samples need six bytes: stored apart from the entry.
    const bytes three = tiff_with_extra_samples({EXTRASAMPLE_UNASSALPHA, 0, 0});
    // Its entry (tag 338, SHORT, count 3, then the offset) pointing past the end of the file.
    bytes far_values = three;
    const uint8_t entry[] = {0x52, 0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00};
    const auto at = std::search(far_values.begin(), far_values.end(), std::begin(entry), std::end(entry));
    // Guards the write below: without a match the offset would be computed from the end of the
    // file.
    ASSERT_NE(at, far_values.end());
    // Bytes 8 to 11 of the entry hold the offset. With size - 1 the first of the six value bytes
    // is the file's last byte and the other five lie past the end.
    put_le32(far_values, (size_t)(at - far_values.begin()) + 8, (uint32_t)far_values.size() - 1);
    // Wanted values are the stored codes: 0 unspecified, 1 associated, 2 unassociated. -1 covers
    // both a file with no extra samples and one that cannot be read.
    const struct {
        const char* name;
        bytes data;
        int want;
    } cases[] = {
        {"opaque", opaque, -1},
        {"unassociated alpha", unassociated, 2},
        {"BigTIFF, unassociated alpha", big, 2},
        {"associated alpha", associated, 1},
        {"unspecified", unspecified, 0},
        {"three extra samples", three, 2},
        {"three extra samples, their values past the end", far_values, -1},
        {"header only", head(unassociated, 8), -1},
        {"bad magic", flipped_byte(unassociated, 2), -1},
        {"WebP bytes", webp_of(varied_rgba(5, 4, true), 5, 4, true), -1},
        {"empty", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* file = open_bytes(c.data);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(tiff_first_extra_sample(file), c.want);
        // The look-up must leave the stream at its start even when it fails, so that a decoder can
        // be given the same stream afterwards.
        EXPECT_EQ(ftell(file), 0);
        fclose(file);
    }
}

TEST(xmp_walkers, heif_primary_picture_packet) {
    if (!heif_codec_present(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC encoder and decoder here";
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">sphere</x:xmpmeta>";
    const bytes with = write_heif_apart(heif_compression_HEVC, 16, 16, 8, false, xmp);
    const bytes without = write_heif_apart(heif_compression_HEVC, 16, 16, 8, false, "");
    bool found = false;
    EXPECT_EQ(packet_of(heif_xmp_packet, with, &found), xmp);
    EXPECT_TRUE(found);
    // packet_of sets found anew on each call, so the true from the file before does not carry
    // over.
    packet_of(heif_xmp_packet, without, &found);
    EXPECT_FALSE(found);
    packet_of(heif_xmp_packet, head(with, 40), &found);
    EXPECT_FALSE(found);
}

// ---- the reader chosen by name

TEST(read_picture, new_formats_by_name_in_any_case_without_the_tga_fallback) {
    temp_folder folder;
    // mkdtemp failing leaves the path empty, and the files would then be written to the root
    // folder.
    ASSERT_FALSE(folder.path.empty());
    const bytes rgba = varied_rgba(3, 2, false);
    const bytes webp = webp_of(rgba, 3, 2, true);
    const tiff_fixture f = {3, 2, 8, 3, TIFF_OPAQUE, COMPRESSION_LZW, false, false, ""};
    const bytes tiff = write_tiff(f);
    // An 18-byte header followed by one pixel. Byte 2 is the type, 2 for uncompressed true colour;
    // bytes 12 and 14 are the low bytes of width and height; byte 16 is the 24 bits of a pixel.
    bytes tga(18, 0);  // a 1 x 1 TGA: read as one under a TGA name, refused under these
    tga[2] = 2;
    tga[12] = tga[14] = 1;
    tga[16] = 24;
    append(tga, {1, 2, 3});
    // The name decides the reader, not the content: face.tiff.webp is read by its last extension,
    // and a sound TIFF named .webp is refused.
    const struct {
        const char* name;
        bytes data;
        bytes want;  // empty: refused
    } cases[] = {
        {"face.webp", webp, rgba_over_black(rgba)}, {"face.WebP", webp, rgba_over_black(rgba)},
        {"face.tif", tiff, expected_tiff(f)},       {"face.TIFF", tiff, expected_tiff(f)},
        {"face.tiff.webp", webp, rgba_over_black(rgba)},
        {"tga.webp", tga, {}},                      {"tga.tif", tga, {}},
        {"tga.heic", tga, {}},                      {"tga.HEIF", tga, {}},
        {"tga.avif", tga, {}},                      {"tiff.webp", tiff, {}},
        {"webp.tif", webp, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image img{0, 0, nullptr};
        // read_picture gives true on success, the reverse of the readers' 0. The temporary path
        // string lasts until the call has ended, so its c_str() stays valid.
        ASSERT_EQ(read_picture(&img, folder.write(c.name, c.data).c_str()), !c.want.empty());
        if (!c.want.empty()) EXPECT_EQ(pixels_of(img), c.want);
        else EXPECT_EQ(img.pixels, nullptr);
        free_image(&img);
    }
}

}  // namespace
