// Equirectangular pictures cut in bands of face rows from windows of their rows, and orvex-tiles
// reading a picture in bands of rows: the same bytes as the whole cut and the whole read.
#include <algorithm>
#include <fstream>
#include <map>

#include "image/codec_fixtures.h"
#include "image/equirect.h"
#include "image/format_fixtures.h"
#include "image/readers.h"
#include "tools_test_util.h"
#include "writers.h"

namespace {

bytes noise(int width, int height) {
    bytes rgb((size_t)width * height * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 2654435761u >> 24);
    return rgb;
}

// The placements the cut takes different ways: the whole sphere (mirrored rows, no texel outside), a
// narrow field off the middle (texels outside, folded columns), a turned picture (every texel's
// direction), and a placement whose picture lies below the up face.
std::vector<std::pair<std::string, panorama_placement>> placements(int width, int height) {
    panorama_placement field = field_placement(width, height, 150, 70);
    field.centre_longitude = 40;
    field.top_latitude = 10;
    panorama_placement posed = full_sphere_placement(width, height);
    posed.pose_pitch = 25;
    posed.pose_roll = -12;
    return {{"whole", full_sphere_placement(width, height)}, {"field", field}, {"posed", posed}};
}

TEST(FaceBands, BandsFromWindowsEqualTheWholeCut) {
    const int w = 203, h = 101;  // odd, so that nothing lines up
    const bytes rgb = noise(w, h);
    image picture = {w, h, (uint8_t*)rgb.data()};
    for (const auto& [name, placement] : placements(w, h)) {
        for (int size : {37, 64}) {
            for (int file = 0; file < 6; file++) {
                image whole = {0, 0, nullptr};
                ASSERT_TRUE(cut_placed_face(&picture, &placement, file, size, &whole));
                const bytes expected(whole.pixels, whole.pixels + (size_t)size * size * 3);
                free_image(&whole);
                const std::string where = name + " size " + std::to_string(size) + " file " + std::to_string(file);
                for (int band : {1, 5, 16, size}) {
                    bytes got(expected.size()), plain(expected.size());
                    for (int from = 0; from < size; from += band) {
                        const int to = std::min(size, from + band);  // a partial last band
                        uint8_t* out = &got[(size_t)from * size * 3];
                        int first = 0, last = 0;
                        if (!placed_face_band_rows(w, h, &placement, file, size, from, to, &first, &last)) {
                            // Only where the whole band lies off the picture: black.
                            std::fill_n(out, (size_t)(to - from) * size * 3, 0);
                            continue;
                        }
                        // The window's rows in a buffer of their own, so that a read beyond them shows.
                        bytes rows(&rgb[(size_t)first * w * 3], &rgb[(size_t)(last + 1) * w * 3]);
                        const picture_window window = {rows.data(), w, h, first, last - first + 1};
                        ASSERT_TRUE(cut_placed_face_band(&window, &placement, file, size, from, to, out)) << where;
                        ASSERT_TRUE(cut_placed_face_band_plain(&window, &placement, file, size, from, to,
                                                               &plain[(size_t)from * size * 3]))
                            << where;
                        // A window short of a row the band reads is refused, at either end.
                        const picture_window later = {rows.data() + w * 3, w, h, first + 1, last - first};
                        const picture_window shorter = {rows.data(), w, h, first, last - first};
                        if (last > first) {
                            EXPECT_FALSE(cut_placed_face_band(&later, &placement, file, size, from, to, out)) << where;
                            EXPECT_FALSE(cut_placed_face_band(&shorter, &placement, file, size, from, to, out)) << where;
                            ASSERT_TRUE(cut_placed_face_band(&window, &placement, file, size, from, to, out));
                        }
                    }
                    EXPECT_EQ(got, expected) << where << " bands of " << band;
                    // The portable blend gives the same bytes wherever the rows come from.
                    EXPECT_EQ(plain, expected) << where << " bands of " << band;
                }
                // A window of the whole picture holds every row.
                bytes all((size_t)size * 3 * 3);
                const picture_window full = {rgb.data(), w, h, 0, h};
                EXPECT_TRUE(cut_placed_face_band(&full, &placement, file, size, size - 3, size, all.data()));
                EXPECT_TRUE(std::equal(all.begin(), all.end(), expected.end() - (ptrdiff_t)all.size())) << where;
            }
        }
    }
}

// What a read in bands hands over: the size, and the rows, which must come in order.
struct collected {
    int width = 0, height = 0, next = 0;
    bytes rgb;
    bool in_order = true;
};

const row_sink collector = {
    [](void* user, int width, int height) {
        collected* c = (collected*)user;
        c->width = width, c->height = height;
        return true;
    },
    [](void* user, const uint8_t* rgb, int first, int count) {
        collected* c = (collected*)user;
        c->in_order = c->in_order && first == c->next && count > 0 && first + count <= c->height;
        c->next = first + count;
        c->rgb.insert(c->rgb.end(), rgb, rgb + (size_t)count * c->width * 3);
        return true;
    },
    nullptr,
};

// The file read whole and in bands of each height: the same pixels, or both refused.
void expect_bands_as_whole(const bytes& file, int (*whole)(image*, FILE*), int (*banded)(FILE*, int, const row_sink*),
                           const std::string& name) {
    image picture = {0, 0, nullptr};
    FILE* f = open_bytes(file);
    const int refused = whole(&picture, f);
    fclose(f);
    for (int band : {1, 4, 1000}) {
        collected c;
        row_sink sink = collector;
        sink.user = &c;
        f = open_bytes(file);
        EXPECT_EQ(banded(f, band, &sink), refused) << name << " bands of " << band;
        fclose(f);
        if (refused) continue;
        EXPECT_TRUE(c.in_order) << name;
        EXPECT_EQ(c.width, picture.width) << name;
        EXPECT_EQ(c.next, picture.height) << name;
        EXPECT_TRUE(c.rgb == bytes(picture.pixels, picture.pixels + (size_t)picture.width * picture.height * 3))
            << name << " bands of " << band;
    }
    free_image(&picture);
}

TEST(ReadersInBands, EveryKindGivesTheWholeReadsRowsOrIsRefusedAsItIs) {
    for (const jpeg_kind& k : every_jpeg_kind()) {
        const bytes file = write_jpeg(k.f, smooth_rgb(k.f.width, k.f.height));
        expect_bands_as_whole(file, read_jpeg, read_jpeg_rows, k.name);
        expect_bands_as_whole(cut(file, file.size() * 2 / 3), read_jpeg, read_jpeg_rows, std::string(k.name) + " cut");
    }
    for (const tiff_kind& k : every_tiff_kind()) {
        const bytes file = write_tiff(k.f);
        expect_bands_as_whole(file, read_tiff, read_tiff_rows, k.name);
        expect_bands_as_whole(cut(file, file.size() / 2), read_tiff, read_tiff_rows, k.name + " cut");
    }
    // A sink that refuses the picture, or its first band, ends the read as a failure.
    const bytes file = write_jpeg({37, 21, JCS_YCbCr, false, true, false, 0, 95}, smooth_rgb(37, 21));
    for (bool take_size : {false, true}) {
        row_sink sink = {+[](void*, int, int) { return false; }, +[](void*, const uint8_t*, int, int) { return false; },
                         nullptr};
        if (take_size) sink.begin = +[](void*, int, int) { return true; };
        FILE* f = open_bytes(file);
        EXPECT_EQ(read_jpeg_rows(f, 4, &sink), 1) << take_size;
        fclose(f);
    }
}

// Every file under folder, by its path inside it, with its bytes.
std::map<std::string, bytes> tree(const std::string& folder) {
    std::map<std::string, bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = file_bytes(entry.path());
    return files;
}

// The pyramid orvex-tiles writes of input, with more arguments before it.
std::map<std::string, bytes> pyramid(const temp_dir& dir, const std::string& input, std::vector<std::string> more) {
    const std::string out = dir / "pyramid";
    fs::remove_all(out);
    more.insert(more.end(), {"--tile", "40", "--format", "png", "-o", out, input});
    run_result r = run(ORVEX_TILES, more);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return tree(out);
}

TEST(TilesInBands, PicturesReadInBandsGiveTheSamePyramid) {
    // Faces of 184 in tiles of 40: partial tiles at every level's edges, 184 92 46 23.
    temp_dir dir;
    const int w = 600, h = 300;
    bytes rgb = noise(w, h);
    ASSERT_EQ(write_picture_file(dir / "pano.jpg", rgb.data(), w, h, FORMAT_JPEG, 90), "");
    const std::map<std::string, bytes> whole = pyramid(dir, dir / "pano.jpg", {});
    ASSERT_EQ(whole.size(), 1u + 6 * (25 + 9 + 4 + 1));
    EXPECT_NE(whole.count("1/d0_0.png"), 0u);
    for (const char* band : {"1", "7", "300", "1000"})
        EXPECT_TRUE(pyramid(dir, dir / "pano.jpg", {"--bands", band}) == whole) << "bands of " << band;

    // BigTIFF in tiles and TIFF in strips, read in bands, against the whole read of the same file.
    for (bool tiled : {true, false}) {
        const tiff_fixture f = {w, h, 8, 3, TIFF_OPAQUE, COMPRESSION_LZW, tiled, tiled, ""};
        const bytes file = write_tiff(f);
        ASSERT_FALSE(file.empty());
        std::ofstream(dir / "pano.tif", std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
        const std::map<std::string, bytes> tiff = pyramid(dir, dir / "pano.tif", {});
        EXPECT_EQ(tiff.size(), whole.size());
        EXPECT_TRUE(pyramid(dir, dir / "pano.tif", {"--bands", "5"}) == tiff) << (tiled ? "tiles" : "strips");
    }
}

TEST(TilesInBands, ABrokenPictureReadInBandsIsAnError) {
    temp_dir dir;
    const int w = 1600, h = 800;
    bytes rgb = noise(w, h);
    ASSERT_EQ(write_picture_file(dir / "pano.jpg", rgb.data(), w, h, FORMAT_JPEG, 95), "");
    bytes jpeg = file_bytes(dir / "pano.jpg");
    // Cut short, read in bands.
    std::ofstream(dir / "short.jpg", std::ios::binary).write((const char*)jpeg.data(), (std::streamsize)jpeg.size() / 2);
    // Its frame header made to claim 65500 x 32750, beyond the readers' limit: read in bands of its
    // own accord, the coded data ends long before the picture.
    bytes big = jpeg;
    for (size_t i = 2; i + 9 < big.size(); i++) {
        if (big[i] != 0xFF || big[i + 1] != 0xC0) continue;
        big[i + 5] = 32750 >> 8, big[i + 6] = 32750 & 255, big[i + 7] = 65500 >> 8, big[i + 8] = 65500 & 255;
        break;
    }
    ASSERT_NE(big, jpeg);
    std::ofstream(dir / "big.jpg", std::ios::binary).write((const char*)big.data(), (std::streamsize)big.size());
    // A BigTIFF of 70000 x 35000 in LZW tiles of 256 whose first few tiles (of noise, so that the
    // file could hold the picture's LZW codes) were written and the rest left out.
    {
        TIFF* tiff = TIFFOpen((dir / "big.tif").c_str(), "w8");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 70000u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 35000u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)3);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 256u);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 256u);
        const bytes tile = noise(256, 256);
        for (uint32_t x = 0; x < 40 * 256; x += 256) TIFFWriteTile(tiff, (void*)tile.data(), x, 0, 0, 0);
        TIFFClose(tiff);
    }
    // Each line gives the reason: the file ends early, or the coded data does.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bands", "16", dir / "short.jpg"}, "truncated"},
        {{dir / "big.jpg"}, "damaged JPEG data"},
        {{dir / "big.tif"}, "damaged TIFF"}};
    for (auto [args, reason] : cases) {
        const std::string input = args.back();
        args.insert(args.end() - 1, {"-o", dir / "out"});
        run_result r = run(ORVEX_TILES, args);
        EXPECT_EQ(r.exit_code, 1) << input;
        EXPECT_EQ(r.err.rfind("orvex-tiles: " + input + ": " + reason, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The folder it made for the scratch file is gone again, and so is the scratch file.
        EXPECT_FALSE(fs::exists(dir / "out")) << input;
    }
}

}  // namespace
