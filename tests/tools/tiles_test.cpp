// orvex-tiles and the pyramids it writes, opened by orvex-snap: frames of a pyramid against frames of
// the same faces opened as a face set, at the finest level and at a coarser one, with tiles left out,
// missing or broken, and the tool's own errors.
#include <algorithm>
#include <fstream>

#include "tools_test_util.h"
#include "writers.h"

namespace {

const int CUBE = 1000, TILE = 256;  // partial tiles at the edges of every level

// Face file k of a test cube: every texel its own colour, so that any texel drawn in the wrong
// place shows.
bytes face_pixels(int k, int size) {
    bytes rgb((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            uint8_t* p = &rgb[((size_t)y * size + x) * 3];
            p[0] = (uint8_t)(x * 7 + k * 40), p[1] = (uint8_t)(y * 5 + x / 3), p[2] = (uint8_t)(k * 41 + (x ^ y));
        }
    return rgb;
}

void write_faces(const std::string& prefix, const std::vector<bytes>& faces, int size) {
    for (int k = 0; k < 6; k++)
        ASSERT_EQ(write_picture_file(prefix + std::to_string(k) + ".ppm", faces[k].data(), size, size, FORMAT_PPM, 0), "");
}

// orvex-snap's still of a view as its file's bytes.
bytes snap(const std::vector<std::string>& view, const std::string& input, const temp_dir& dir,
           run_result* result = nullptr) {
    std::vector<std::string> args = view;
    args.insert(args.end(), {"-o", dir / "still.ppm", input});
    run_result r = run(ORVEX_SNAP, args);
    if (result) *result = r;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    bytes still = file_bytes(dir / "still.ppm");
    fs::remove(dir / "still.ppm");
    return still;
}

// The faces of one level of the pyramid at folder, assembled from its PNG tiles.
std::vector<bytes> level_faces(const std::string& folder, int level, int size, int tile_size = TILE) {
    const int TILE = tile_size;
    const char letters[] = "frblud";
    std::vector<bytes> faces(6, bytes((size_t)size * size * 3));
    const int n = (size + TILE - 1) / TILE;
    for (int k = 0; k < 6; k++)
        for (int row = 0; row < n; row++)
            for (int column = 0; column < n; column++) {
                int w = 0, h = 0;
                std::string name = folder + "/" + std::to_string(level) + "/" + letters[k] + std::to_string(row) +
                                   "_" + std::to_string(column) + ".png";
                bytes tile = png_pixels(name, &w, &h);
                EXPECT_EQ(w, std::min(TILE, size - column * TILE)) << name;
                EXPECT_EQ(h, std::min(TILE, size - row * TILE)) << name;
                for (int y = 0; y < h; y++)
                    std::copy_n(&tile[(size_t)y * w * 3], (size_t)w * 3,
                                &faces[k][(((size_t)row * TILE + y) * size + (size_t)column * TILE) * 3]);
            }
    return faces;
}

struct pyramid_fixture : ::testing::Test {
    temp_dir dir;
    std::vector<bytes> faces;
    std::string folder;
    void SetUp() override {
        for (int k = 0; k < 6; k++) faces.push_back(face_pixels(k, CUBE));
        write_faces(dir / "face", faces, CUBE);
        folder = dir / "pyramid";
        std::vector<std::string> args = {"--tile", std::to_string(TILE), "--format", "png", "-o", folder};
        for (int k = 0; k < 6; k++) args.push_back(dir / ("face" + std::to_string(k) + ".ppm"));
        run_result r = run(ORVEX_TILES, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
};

const std::vector<std::vector<std::string>> finest_views = {
    {"--yaw", "0", "--pitch", "0"},       {"--yaw", "90", "--pitch", "20"},  {"--yaw", "183", "--pitch", "-10"},
    {"--yaw", "-75", "--pitch", "50"},    {"--yaw", "30", "--pitch", "89"},  {"--yaw", "-140", "--pitch", "-80"},
    {"--yaw", "45", "--pitch", "35", "--roll", "20"},
};

TEST_F(pyramid_fixture, WritesTheLayoutWithHalvedLevels) {
    // 1000, 500, 250: three levels; level 1 fits one tile.
    bytes config = file_bytes(folder + "/config.json");
    const std::string text(config.begin(), config.end());
    for (const char* field : {"\"type\": \"multires\"", "\"path\": \"/%l/%s%y_%x\"", "\"extension\": \"png\"",
                              "\"tileResolution\": 256", "\"maxLevel\": 3", "\"cubeResolution\": 1000"})
        EXPECT_NE(text.find(field), std::string::npos) << field << " in " << text;
    EXPECT_TRUE(fs::exists(folder + "/1/u0_0.png"));
    EXPECT_FALSE(fs::exists(folder + "/1/u0_1.png"));
    EXPECT_TRUE(fs::exists(folder + "/3/d3_3.png"));
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    // The finest level is the faces themselves; level 2 their 2 x 2 averages, rounded.
    EXPECT_EQ(level_faces(folder, 3, CUBE), faces);
    std::vector<bytes> half = level_faces(folder, 2, CUBE / 2);
    for (int k = 0; k < 6; k++) {
        const bytes& f = faces[k];
        for (int i : {0, 1, 77, 499 * 500 + 3}) {
            const int x = i % 500, y = i / 500;
            for (int c = 0; c < 3; c++) {
                auto at = [&](int dx, int dy) { return (int)f[(((size_t)(2 * y + dy)) * CUBE + 2 * x + dx) * 3 + c]; };
                EXPECT_EQ(half[k][(size_t)i * 3 + c], (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
            }
        }
    }
}

TEST_F(pyramid_fixture, ZoomedInFramesEqualTheFaceSet) {
    for (const auto& view : finest_views) {
        std::vector<std::string> zoomed = view;
        zoomed.insert(zoomed.end(), {"--zoom", "3"});
        EXPECT_EQ(snap(zoomed, folder, dir), snap(zoomed, dir / "face0.ppm", dir)) << view[1] << " " << view[3];
    }
    // The config file names the pyramid as its folder does.
    std::vector<std::string> zoomed = finest_views[1];
    zoomed.insert(zoomed.end(), {"--zoom", "3"});
    EXPECT_EQ(snap(zoomed, folder + "/config.json", dir), snap(zoomed, dir / "face0.ppm", dir));
}

TEST_F(pyramid_fixture, SmoothFramesEqualTheFaceSetsSmoothFrames) {
    // Zoomed in, both draw the finest level; zoomed out, runs take level 2 (500) where a pixel steps
    // more than 2 texels of the finest, which the face set's level pyramid holds too (1000, 500, 250
    // halve alike), so the same level rule and the same blend give the same bytes, tile borders and
    // face edges included.
    for (const auto& view : finest_views) {
        for (const char* zoom : {"3", "1"}) {
            std::vector<std::string> smooth = view;
            smooth.insert(smooth.end(), {"--zoom", zoom, "--smooth"});
            EXPECT_EQ(snap(smooth, folder, dir), snap(smooth, dir / "face0.ppm", dir))
                << view[1] << " " << view[3] << " zoom " << zoom;
        }
    }
    // 24 bits blends its own channels alike. (At 16 a tile is dithered on its own, not as part of its
    // face, so even nearest frames differ from a face set's there.)
    const std::vector<std::string> smooth = {"--yaw", "60", "--pitch", "30", "--depth", "24", "--smooth"};
    EXPECT_EQ(snap(smooth, folder, dir), snap(smooth, dir / "face0.ppm", dir));
}

TEST_F(pyramid_fixture, ZoomedOutHeadOnFramesEqualTheCoarserLevel) {
    // 300 pixels across 90 degrees step 3.3 texels of the finest level a pixel: level 2 (500, 1.7 a
    // step) is the finest on which no step passes 2 texels, as run_level chooses.
    write_faces(dir / "half", level_faces(folder, 2, CUBE / 2), CUBE / 2);
    for (const char* yaw : {"0", "90", "180", "-90"}) {
        std::vector<std::string> view = {"--size", "300x300", "--yaw", yaw};
        EXPECT_EQ(snap(view, folder, dir), snap(view, dir / "half0.ppm", dir)) << yaw;
    }
}

TEST_F(pyramid_fixture, MissingTilesAreBlackAndBrokenOnesComeFromACoarserLevel) {
    // The front face's tile at row 1, column 1 of level 3 is listed as missing; the one beside it is
    // damaged, and the one below it is gone.
    std::ofstream(folder + "/config.json")
        << "{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%l/%s%y_%x\", \"extension\": \"png\","
           " \"tileResolution\": 256, \"maxLevel\": 3, \"cubeResolution\": 1000, \"missingTiles\": [\"/3/f1_1\"]}}";
    std::ofstream(folder + "/3/f1_2.png") << "not a picture";
    fs::remove(folder + "/3/f2_1.png");

    std::vector<bytes> blanked = faces;
    for (int y = 256; y < 512; y++) std::fill_n(&blanked[0][((size_t)y * CUBE + 256) * 3], 256 * 3, 0);
    write_faces(dir / "blank", blanked, CUBE);
    write_faces(dir / "half", level_faces(folder, 2, CUBE / 2), CUBE / 2);

    // Head-on, zoomed in: the finest level everywhere, the tiles in view. A smooth pixel with a tap on
    // a broken tile is drawn from level 2 as a whole.
    run_result result;
    for (const char* smooth : {"", "--smooth"}) {
        std::vector<std::string> view = {"--yaw", "0", "--zoom", "3"};
        if (smooth[0]) view.push_back(smooth);
        bytes pyramid = snap(view, folder, dir, &result);
        bytes full = snap(view, dir / "blank0.ppm", dir), coarse = snap(view, dir / "half0.ppm", dir);
        ASSERT_EQ(pyramid.size(), full.size());
        size_t from_coarse = 0, wrong = 0;
        for (size_t i = 0; i < pyramid.size(); i++) {
            if (pyramid[i] == full[i]) continue;
            if (pyramid[i] == coarse[i]) from_coarse++;
            else wrong++;
        }
        EXPECT_EQ(wrong, 0u) << smooth;
        EXPECT_GT(from_coarse, 10000u) << smooth;
    }
    // Each broken tile named once; the listed one is no error.
    for (const char* tile : {"3/f1_2.png", "3/f2_1.png"}) {
        size_t first = result.err.find(tile);
        EXPECT_NE(first, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(tile, first + 1), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.err.find("f1_1"), std::string::npos) << result.err;
}

TEST_F(pyramid_fixture, ABrokenConfigIsALoadError) {
    for (const char* text : {"{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%l/%s%y_%x\"}}",
                             "{\"type\": \"multires\", \"multiRes\": {\"path\": \"/%l/%s%y_%x\", \"extension\": \"png\","
                             " \"tileResolution\": 256, \"maxLevel\": 3, \"cubeResolution\": 1000",
                             "{\"type\": \"multires\", \"multiRes\": {\"path\": \"/../%l/%s%y_%x\", \"extension\": "
                             "\"png\", \"tileResolution\": 256, \"maxLevel\": 3, \"cubeResolution\": 1000}}"}) {
        std::ofstream(folder + "/config.json") << text;
        run_result r = run(ORVEX_SNAP, {"-o", dir / "still.ppm", folder});
        EXPECT_EQ(r.exit_code, 1) << text;
        EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "still.ppm"));
    }
}

TEST(Tiles, FromAnEquirectangularPictureAndAPackedCube) {
    // An equirectangular picture cuts as orvex -e cuts it: the pyramid's frames equal -e's.
    temp_dir dir;
    const int w = 800, h = 400;
    bytes rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 2654435761u >> 24);
    ASSERT_EQ(write_picture_file(dir / "pano.ppm", rgb.data(), w, h, FORMAT_PPM, 0), "");
    run_result r = run(ORVEX_TILES, {"--tile", "64", "--format", "png", "-o", dir / "p", dir / "pano.ppm"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    bytes config = file_bytes(dir / "p/config.json");
    EXPECT_NE(std::string(config.begin(), config.end()).find("\"cubeResolution\": 248"), std::string::npos);
    const std::vector<std::string> view = {"--yaw", "30", "--pitch", "40", "--zoom", "3"};
    std::vector<std::string> equirect = view;
    equirect.push_back("--equirect");
    EXPECT_EQ(snap(view, dir / "p", dir), snap(equirect, dir / "pano.ppm", dir));

    // A packed cube of the pyramid's faces gives the same pyramid.
    std::vector<std::string> pack = {"--pack", "cross", "--format", "ppm", "-o", dir / "packed", dir / "pano.ppm"};
    ASSERT_EQ(run(ORVEX_CUBE, pack).exit_code, 0);
    r = run(ORVEX_TILES, {"--tile", "64", "--format", "png", "--cube", "cross", "-o", dir / "q", dir / "packed.ppm"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_bytes(dir / "q/3/u1_2.png"), file_bytes(dir / "p/3/u1_2.png"));
}

TEST(Tiles, EveryLevelIsTheOneAboveHalvedWithOddTilesAndSizes) {
    // Faces of 45 in tiles of 9: levels 45, 22, 11, 5. Odd rows and columns are dropped, and the two
    // rows of a pair lie in different rows of tiles.
    temp_dir dir;
    const int size = 45, tile = 9;
    std::vector<bytes> faces;
    for (int k = 0; k < 6; k++) faces.push_back(face_pixels(k, size));
    write_faces(dir / "face", faces, size);
    std::vector<std::string> args = {"--tile", std::to_string(tile), "--format", "png", "-o", dir / "p"};
    for (int k = 0; k < 6; k++) args.push_back(dir / ("face" + std::to_string(k) + ".ppm"));
    run_result r = run(ORVEX_TILES, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<bytes> level = faces;
    int s = size;
    for (int l = 4; l >= 1; l--, s /= 2) {
        EXPECT_EQ(level_faces(dir / "p", l, s, tile), level) << "level " << l;
        const int h = s / 2;
        for (bytes& f : level) {
            bytes half((size_t)h * h * 3);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < h * 3; x++) {
                    auto at = [&](int dx, int dy) { return f[(size_t)(2 * y + dy) * s * 3 + (size_t)(x / 3 * 2 + dx) * 3 + x % 3]; };
                    half[(size_t)y * h * 3 + x] = (uint8_t)((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) >> 2);
                }
            f = half;
        }
    }
}

TEST(Tiles, ErrorsAreOneLine) {
    temp_dir dir;
    bytes wide((size_t)8 * 4 * 3, 100);
    ASSERT_EQ(write_picture_file(dir / "wide.ppm", wide.data(), 8, 4, FORMAT_PPM, 0), "");
    struct error_case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--tile", "4", "-o", dir / "o", dir / "wide.ppm"}, "bad tile size (8 to 8192): 4"},
        {{"--format", "bmp", "-o", dir / "o", dir / "wide.ppm"}, "unknown tile format (jpg or png): bmp"},
        {{"-o", dir / "o", dir / "none.ppm"}, dir / "none.ppm: No such file or directory"},
        {{"--cube", "6x1", "-o", dir / "o", dir / "wide.ppm"}, "face 0 is 1x4, not square"},
        {{dir / "wide.ppm"}, "no output folder given"},
    };
    for (const error_case& c : cases) {
        run_result r = run(ORVEX_TILES, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
