// The panorama tools on several threads and what they say when they cannot: pyramids and faces the
// same bytes at one, two and every thread, the output folders made, and one line under the tool's
// own name with the file and the reason for each kind of failure.
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "tools_test_util.h"
#include "writers.h"

namespace {

// Noise with some structure, so that JPEG tiles differ and every texel shows.
bytes pattern(int width, int height) {
    bytes rgb((size_t)width * height * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)((i * 2654435761u >> 24) ^ (i / 3 / width * 5));
    return rgb;
}

// Every file under dir by its path inside it, with its bytes and its permissions (those of any new
// file, however many threads make files at once).
typedef std::map<std::string, std::pair<bytes, fs::perms>> file_tree;
file_tree tree(const fs::path& dir) {
    file_tree files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = {file_bytes(entry.path().string()), entry.status().permissions()};
    return files;
}

const std::string ALL = std::to_string(std::max(3u, std::thread::hardware_concurrency()));

// orvex-tiles writes the same files at one, two and every thread: an equirectangular picture held
// whole and read in bands, and a face set in tiles of an odd size, whose rows pair across rows of
// tiles.
TEST(Threads, PyramidsAreTheSameBytesAtAnyThreadCount) {
    temp_dir dir;
    const bytes rgb = pattern(800, 400);
    ASSERT_EQ(write_picture_file(dir / "pano.jpg", rgb.data(), 800, 400, FORMAT_JPEG, 90), "");
    const int size = 45;
    std::vector<std::string> faces;
    for (int k = 0; k < 6; k++) {
        faces.push_back(dir / ("face" + std::to_string(k) + ".ppm"));
        const bytes face = pattern(size, size + k);
        ASSERT_EQ(write_picture_file(faces.back(), face.data(), size, size, FORMAT_PPM, 0), "");
    }
    const std::vector<std::vector<std::string>> inputs = {
        {"--tile", "64", dir / "pano.jpg"},
        {"--tile", "64", "--bands", "16", dir / "pano.jpg"},
        {"--tile", "9", "--format", "png", faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]},
    };
    for (const std::vector<std::string>& input : inputs) {
        file_tree first;
        for (const std::string& threads : {std::string("1"), std::string("2"), ALL}) {
            const std::string out = dir / ("p" + threads);
            std::vector<std::string> args = {"--threads", threads, "-o", out};
            args.insert(args.end(), input.begin(), input.end());
            run_result r = run(ORVEX_TILES, args);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            file_tree files = tree(out);
            EXPECT_GT(files.size(), 20u);
            if (first.empty()) first = files;
            else EXPECT_TRUE(files == first) << input[1] << " at " << threads << " threads";
            fs::remove_all(out);
        }
    }
}

// orvex-cube writes the same faces, and the same packed picture, at one, two and every thread.
TEST(Threads, FacesAreTheSameBytesAtAnyThreadCount) {
    temp_dir dir;
    const bytes rgb = pattern(400, 200);
    ASSERT_EQ(write_picture_file(dir / "pano.ppm", rgb.data(), 400, 200, FORMAT_PPM, 0), "");
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"--format", "jpg"}, std::vector<std::string>{"--pack", "cross", "--format", "png"}}) {
        file_tree first;
        for (const std::string& threads : {std::string("1"), std::string("2"), ALL}) {
            const std::string out = dir / ("c" + threads);
            std::vector<std::string> args = form;
            args.insert(args.end(), {"--threads", threads, "-o", out + "/f", dir / "pano.ppm"});
            run_result r = run(ORVEX_CUBE, args);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            file_tree files = tree(out);
            EXPECT_EQ(files.size(), form[0] == "--pack" ? 1u : 6u);
            if (first.empty()) first = files;
            else EXPECT_TRUE(files == first) << form[0] << " at " << threads << " threads";
            fs::remove_all(out);
        }
    }
}

// The folder of -o is made with its parents, and nothing is left of it when the input fails.
TEST(Threads, OutputFoldersAreMade) {
    temp_dir dir;
    const bytes rgb = pattern(64, 32);
    ASSERT_EQ(write_picture_file(dir / "pano.ppm", rgb.data(), 64, 32, FORMAT_PPM, 0), "");
    EXPECT_EQ(run(ORVEX_CUBE, {"--size", "8", "-o", dir / "a/b/f", dir / "pano.ppm"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "a/b/f5.png"));
    EXPECT_EQ(run(ORVEX_TILES, {"--tile", "8", "-o", dir / "c/d/p", dir / "pano.ppm"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "c/d/p/config.json"));
    EXPECT_EQ(run(ORVEX_SNAP, {"--size", "8x8", "-o", dir / "e/f/view.png", dir / "a/b/f0.png"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "e/f/view.png"));
    // A missing input makes no folder.
    EXPECT_EQ(run(ORVEX_TILES, {"-o", dir / "g/h/p", dir / "none.ppm"}).exit_code, 1);
    EXPECT_EQ(run(ORVEX_CUBE, {"-o", dir / "i/f", dir / "none.ppm"}).exit_code, 1);
    EXPECT_FALSE(fs::exists(dir / "g"));
    EXPECT_FALSE(fs::exists(dir / "i"));
}

void put_be32(bytes* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back((uint8_t)(v >> shift));
}

// A PNG of a signature and an IHDR chunk alone (its CRC right), claiming width x height.
bytes png_header(uint32_t width, uint32_t height) {
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_be32(&png, 13);
    const size_t type = png.size();
    png.insert(png.end(), {'I', 'H', 'D', 'R'});
    put_be32(&png, width);
    put_be32(&png, height);
    png.insert(png.end(), {8, 2, 0, 0, 0});
    put_be32(&png, (uint32_t)crc32(0, png.data() + type, (uInt)(png.size() - type)));
    // An empty IDAT, where the reader has the header's fields.
    put_be32(&png, 0);
    png.insert(png.end(), {'I', 'D', 'A', 'T'});
    put_be32(&png, (uint32_t)crc32(0, png.data() + png.size() - 4, 4));
    return png;
}

void write_bytes(const std::string& path, const bytes& data) {
    std::ofstream(path, std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
}

// One line for each kind of failure, under the tool's own name, with the file and the reason.
TEST(Threads, EachFailureIsOneLineWithItsReason) {
    temp_dir dir;
    const bytes rgb = pattern(64, 32);
    ASSERT_EQ(write_picture_file(dir / "pano.jpg", rgb.data(), 64, 32, FORMAT_JPEG, 90), "");
    ASSERT_EQ(write_picture_file(dir / "pano.png", rgb.data(), 64, 32, FORMAT_PNG, 0), "");
    const bytes jpeg = file_bytes(dir / "pano.jpg"), png = file_bytes(dir / "pano.png");
    write_bytes(dir / "short.jpg", bytes(jpeg.begin(), jpeg.begin() + (long)jpeg.size() / 2));
    write_bytes(dir / "short.png", bytes(png.begin(), png.begin() + (long)png.size() / 2));
    // A marker in the middle of the coded data; a byte of the image data changed under its CRC.
    bytes bad = jpeg;
    bad[bad.size() / 2] = 0xFF, bad[bad.size() / 2 + 1] = 0xD5;
    write_bytes(dir / "damaged.jpg", bad);
    bad = png;
    bad[bad.size() / 2] ^= 0x55;
    write_bytes(dir / "damaged.png", bad);
    // A 32-bit BMP: a layout that is not read.
    bytes bmp(54 + 4, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[18] = 1, bmp[22] = 1, bmp[26] = 1, bmp[28] = 32;
    write_bytes(dir / "deep.bmp", bmp);
    // Small files whose headers claim pictures beyond the readers' limit: a JPEG's frame header
    // patched, a PNG's header and nothing more.
    bad = jpeg;
    for (size_t i = 2; i + 9 < bad.size(); i++) {
        if (bad[i] != 0xFF || bad[i + 1] != 0xC0) continue;
        bad[i + 5] = 32750 >> 8, bad[i + 6] = 32750 & 255, bad[i + 7] = 65500 >> 8, bad[i + 8] = 65500 & 255;
        break;
    }
    write_bytes(dir / "huge.jpg", bad);
    write_bytes(dir / "huge.png", png_header(40000, 40000));
    // 165 bytes claiming 9729 x 65282 gray pixels in a compression no codec here reads.
    write_bytes(dir / "nocodec.tif", file_bytes(std::string(ORVEX_FUZZ_CORPUS) + "/fuzz_tiff/regress-no-codec-huge"));
    fs::create_directory(dir / "broken");
    std::ofstream(dir / "broken/config.json") << "{\"type\": \"multires\", \"multiRes\": {\"tileResolution\": 8";
    std::ofstream(dir / "file") << "a file";

    const std::string limit = "65500 x 32750 needs 6.0 GiB as RGB; the limit is 2 GiB";
    struct failure {
        const char* program;
        std::vector<std::string> args;
        std::string line;  // the whole of standard error
    };
    const failure cases[] = {
        {ORVEX_CUBE, {"-o", dir / "o/f", dir / "none.jpg"}, "orvex-cube: " + dir / "none.jpg: No such file or directory"},
        {ORVEX_CUBE, {"-o", dir / "o/f", dir / "short.jpg"}, "orvex-cube: " + dir / "short.jpg: truncated: the file ends inside its JPEG data"},
        {ORVEX_TILES, {"-o", dir / "o", dir / "short.png"}, "orvex-tiles: " + dir / "short.png: truncated: the file ends inside its PNG data"},
        {ORVEX_CUBE, {"-o", dir / "o/f", dir / "damaged.jpg"}, "orvex-cube: " + dir / "damaged.jpg: damaged JPEG data ("},
        {ORVEX_CUBE, {"-o", dir / "o/f", dir / "damaged.png"}, "orvex-cube: " + dir / "damaged.png: damaged PNG data ("},
        {ORVEX_CUBE, {"-o", dir / "o/f", dir / "deep.bmp"}, "orvex-cube: " + dir / "deep.bmp: a BMP of 32 bits a pixel; only 24-bit BMP is read"},
        {ORVEX_CUBE, {"-o", dir / "o/f", dir / "huge.jpg"}, "orvex-cube: " + dir / "huge.jpg: " + limit + " (orvex-tiles reads it in bands)"},
        {ORVEX_SNAP, {"--equirect", "-o", dir / "o.png", dir / "huge.jpg"}, "orvex-snap: cannot load " + dir / "huge.jpg: " + limit + " (orvex-tiles reads it in bands)"},
        {ORVEX_CUBE, {"-o", dir / "o/f", dir / "huge.png"}, "orvex-cube: " + dir / "huge.png: 40000 x 40000 needs 4.5 GiB as RGB; the limit is 2 GiB\n"},
        {ORVEX_TILES, {"-o", dir / "o", dir / "huge.png"}, "orvex-tiles: " + dir / "huge.png: 40000 x 40000 needs 4.5 GiB as RGB; the limit is 2 GiB\n"},
        {ORVEX_SNAP, {"--equirect", "-o", dir / "o.png", dir / "nocodec.tif"}, "orvex-snap: cannot load " + dir / "nocodec.tif: a TIFF compression (1032) that has no codec here\n"},
        {ORVEX_SNAP, {"-o", dir / "o.png", dir / "broken"}, "orvex-snap: cannot load " + dir / "broken: config.json is not valid JSON"},
        {ORVEX_CUBE, {"-o", dir / "file/o/f", dir / "pano.jpg"}, "orvex-cube: cannot make the folder " + dir / "file/o: Not a directory"},
        {ORVEX_TILES, {"-o", dir / "file/o", dir / "pano.jpg"}, "orvex-tiles: cannot make the folder " + dir / "file/o: Not a directory"},
        {ORVEX_SNAP, {"-o", dir / "file/o.png", dir / "pano.jpg", "--equirect"}, "orvex-snap: cannot make the folder " + dir / "file: Not a directory"},
        {ORVEX_TILES, {"--threads", "0", "-o", dir / "o", dir / "pano.jpg"}, "orvex-tiles: bad thread count (1 to 256): 0"},
        {ORVEX_CUBE, {"--threads", "257", "-o", dir / "o/f", dir / "pano.jpg"}, "orvex-cube: bad thread count (1 to 256): 257"},
    };
    for (const failure& c : cases) {
        run_result r = run(c.program, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.line;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "o"));
}

}  // namespace
