// The multires config reader: what it takes from Pannellum's config.json, what it refuses, and the
// tile names its path template gives.
#include <gtest/gtest.h>

#include <string>

#include "load/multires.h"

namespace {

// Builds a whole config text around the body of the multiRes object. The top argument goes in
// before the "type" key, so any caller that passes keys there must end them with a comma and a
// space.
std::string config(const std::string& multires, const std::string& top = "") {
    return "{" + top + "\"type\": \"multires\", \"multiRes\": {" + multires + "}}";
}

// No comma at either end: callers put one before or after it, as its place in the object requires.
const std::string GEOMETRY = "\"extension\": \"jpg\", \"tileResolution\": 512, \"maxLevel\": 7, \"cubeResolution\": 20848";

// One parse tied to a scope: the constructor parses, an empty error means the text was accepted,
// and the destructor frees the config. That free runs after a refusal too, so the parser has to
// leave c fit to be freed on every path.
struct parsed {
    std::string error;
    multires_config c;
    parsed(const std::string& text, const char* folder = "pano") {
        error = parse_multires_config(text.data(), text.size(), folder, &c);
    }
    ~parsed() { free_multires_config(&c); }
    // Gives an empty string when no path can be made, so a failed call shows up as a mismatch in
    // EXPECT_EQ.
    std::string path(int level, int file, int row, int column) {
        char out[MULTIRES_TEXT_SIZE];
        return multires_tile_path(&c, level, file, row, column, out, sizeof out) ? out : "";
    }
};

TEST(Multires, ReadsTheLayoutAndNamesTiles) {
    parsed p(config("\"path\": \"/%l/%s%y_%x\", \"fallbackPath\": \"/fallback/%s\", " + GEOMETRY,
                    "\"hotSpots\": [{\"pitch\": 1.5e1, \"text\": \"a \\\"b\\\" \\u00e9\"}], "));
    ASSERT_EQ(p.error, "");
    // 20848 halved down to one tile: 20848 10424 5212 2606 1303 651 325.
    EXPECT_EQ(p.c.level_size[7], 20848);
    // Each halving rounds down: 1303 gives 651, and 651 gives 325.
    EXPECT_EQ(p.c.level_size[1], 325);
    // Tile counts round up: 40 tiles cover 20480 pixels, and the remaining 368 need a 41st.
    EXPECT_EQ(p.c.level_tiles[7], 41);
    EXPECT_EQ(p.c.level_tiles[1], 1);
    EXPECT_EQ(multires_level_count(20848, 512), 7);
    // 1000, 500, 250: halving stops at the first size that fits in one tile.
    EXPECT_EQ(multires_level_count(1000, 256), 3);
    EXPECT_EQ(multires_level_count(256, 256), 1);
    EXPECT_EQ(p.path(7, 1, 3, 40), "pano/7/r3_40.jpg");
    EXPECT_EQ(p.path(1, 4, 0, 0), "pano/1/u0_0.jpg");
    int w = 0, h = 0;
    // Row 40 comes before column 3 here. The last row is cut to 368 pixels high, while column 3
    // keeps the full width of 512.
    multires_tile_size(&p.c, 7, 40, 3, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 20848 - 40 * 512);
}

TEST(Multires, PlaceholdersInAnyOrderAndBasePaths) {
    struct path_case {
        std::string top, multires_base, path, expected;
    } cases[] = {
        {"", "", "/%l/%s%x%y", "pano/3/d12.jpg"},
        {"", "", "/%y-%s-%x-%l", "pano/2-d-1-3.jpg"},
        {"\"basePath\": \"tiles\", ", "", "/%l/%s%y_%x", "pano/tiles/3/d2_1.jpg"},
        {"\"basePath\": \"tiles\", ", "/big", "/%l/%s%y_%x", "pano/tiles/big/3/d2_1.jpg"},
        {"", "", "/100%/%l%%s", "pano/100%/3%d.jpg"},  // a % before anything else stays
    };
    // Every case names level 3, face 5 (d), row 2, column 1. Row and column differ, so swapping %x
    // and %y would change the name.
    for (const path_case& c : cases) {
        std::string base = c.multires_base.empty() ? "" : "\"basePath\": \"" + c.multires_base + "\", ";
        parsed p(config(base + "\"path\": \"" + c.path + "\", " + GEOMETRY, c.top));
        ASSERT_EQ(p.error, "") << c.path;
        EXPECT_EQ(p.path(3, 5, 2, 1), c.expected) << c.path;
    }
}

TEST(Multires, MissingTilesAreFlagged) {
    // Entries match with or without the leading slash and the extension; one that names no tile is
    // ignored, not an error.
    parsed p(config("\"path\": \"/%l/%s%y_%x\", " + GEOMETRY + ", \"missingTiles\": [\"/7/u1_2\", \"6/f0_0.jpg\", \"nothing\"]"));
    ASSERT_EQ(p.error, "");
    // Must be an ASSERT, since the loop below reads through this pointer.
    ASSERT_TRUE(p.c.missing);
    int flagged = 0;
    for (int64_t i = 0; i < p.c.tile_count; i++) flagged += p.c.missing[i];
    EXPECT_EQ(flagged, 2);
    EXPECT_TRUE(p.c.missing[multires_tile_index(&p.c, 7, 4, 1, 2)]);
    EXPECT_TRUE(p.c.missing[multires_tile_index(&p.c, 6, 0, 0, 0)]);
}

TEST(Multires, RefusesWhatItCannotRead) {
    const std::string good_path = "\"path\": \"/%l/%s%y_%x\", ";
    std::string deep(100, '[');
    // Apart from the first three, most cases spoil one thing in an otherwise good config. For the
    // two size limits, 100 halved eight times for level 1 is 0, while 131072 in 8-pixel tiles
    // makes 16384 tiles a side, on six faces.
    const std::string cases[] = {
        "",
        "[]",
        "{\"type\": \"equirectangular\", \"multiRes\": {}}",
        config(good_path + GEOMETRY) + " x",
        config(good_path + GEOMETRY).substr(0, 60),
        config(good_path + "\"extension\": \"jpg\", \"tileResolution\": 512.5, \"maxLevel\": 7, \"cubeResolution\": 20848"),
        config(good_path + "\"extension\": \"jpg\", \"tileResolution\": 4, \"maxLevel\": 7, \"cubeResolution\": 20848"),
        config(good_path + "\"extension\": \"jpg\", \"tileResolution\": 512, \"maxLevel\": 17, \"cubeResolution\": 20848"),
        config(good_path + "\"extension\": \"jpg\", \"tileResolution\": 512, \"maxLevel\": 7, \"cubeResolution\": 1e9"),
        // Level 1 below one pixel; more tiles than the bound.
        config(good_path + "\"extension\": \"jpg\", \"tileResolution\": 8, \"maxLevel\": 9, \"cubeResolution\": 100"),
        config(good_path + "\"extension\": \"jpg\", \"tileResolution\": 8, \"maxLevel\": 14, \"cubeResolution\": 131072"),
        config("\"path\": \"/../%l/%s%y_%x\", " + GEOMETRY),
        config(GEOMETRY),
        config(good_path + "\"extension\": \"../x\", \"tileResolution\": 512, \"maxLevel\": 7, \"cubeResolution\": 20848"),
        config(good_path + GEOMETRY + ", \"missingTiles\": [1, 2]"),
        config(good_path + GEOMETRY, "\"x\": " + deep + ", "),
        config("\"path\": \"/%l/%s\\u0000\", " + GEOMETRY),
        config("\"path\": \"" + std::string(2000, 'a') + "\", " + GEOMETRY),
    };
    for (const std::string& text : cases) {
        parsed p(text);
        // The text is cut because one case holds a 2000-character path.
        EXPECT_NE(p.error, "") << text.substr(0, 200);
        // A refusal must leave no flag array behind, even when the missingTiles list itself is
        // what was refused.
        EXPECT_EQ(p.c.missing, nullptr);
    }
}

}  // namespace
