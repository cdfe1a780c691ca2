// Tests of orvex-sample and orvex-snap, run as the programs they are: the sample's files read back
// with the viewer's readers, the sample's grid checked against the viewer's own rays, orvex-snap's
// image compared with render_frame's frame for the same view, and the exit codes of bad arguments.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/readers.h"
#include "load/panorama.h"
#include "platform/headless.h"
#include "render/span.h"
#include "render/view.h"
#include "sample_pattern.h"
#include "state/viewer_state.h"
#include "tools_test_util.h"

namespace {

// The same 37-texel cube goes through the three formats. The raw bytes are checked against the
// format's header first, then the viewer's own reader decodes the file and the pixels must equal
// what sample_face draws in this process.
TEST(Sample, WritesTheSixFacesInEachFormatAsTheReadersTakeThem) {
    temp_dir dir;
    const int size = 37;  // rows of 111 bytes: BMP pads them to 112
    struct format_case {
        const char* name;
        int (*reader)(image*, FILE*);
        // read_bmp reports success as 1 but read_tga and read_ppm as 0, so the expected return
        // value travels with the reader.
        int success;
    };
    const format_case formats[] = {{"bmp", read_bmp, 1}, {"tga", read_tga, 0}, {"ppm", read_ppm, 0}};
    for (const format_case& f : formats) {
        std::string prefix = dir / (std::string(f.name) + "-pano");
        ASSERT_EQ(
            run(ORVEX_SAMPLE, {"--format", f.name, "--size", std::to_string(size), "-o", prefix}).exit_code,
            0)
            << f.name;
        for (int file = 0; file < 6; file++) {
            std::string path = prefix + (char)('0' + file) + "." + f.name;
            bytes raw = file_bytes(path);
            if (std::string(f.name) == "bmp") {
                ASSERT_GE(raw.size(), 54u);
                // Reads a little-endian 32-bit header field. The casts come before the shifts
                // because a byte of 128 or more, promoted to int and shifted by 24, would
                // overflow. The size check above covers the highest offset used, 22 + 3.
                auto u32 = [&](int at) {
                    return (uint32_t)raw[at] | (uint32_t)raw[at + 1] << 8 | (uint32_t)raw[at + 2] << 16 |
                           (uint32_t)raw[at + 3] << 24;
                };
                EXPECT_EQ(u32(10), 54u) << "bfOffBits";
                EXPECT_EQ(u32(2), raw.size()) << "bfSize";
                // 54 + 112 * 37 = 4198: header, then padded rows, and nothing after them.
                EXPECT_EQ(raw.size(), 54u + 112u * size);
                // A BMP with positive height stores its bottom row first; a top-down file has a
                // negative height, which would show up here as a huge unsigned number.
                EXPECT_EQ(u32(22), (uint32_t)size) << "bottom-up rows";
            } else if (std::string(f.name) == "tga") {
                ASSERT_GE(raw.size(), 18u);
                // Type 2 is uncompressed true colour, and byte 16 is the bits per pixel.
                EXPECT_EQ(raw[2], 2);
                EXPECT_EQ(raw[16], 24);
                // 18 + 3 * 37 * 37 = 4125: TGA rows have no padding, and the exact size leaves no
                // room for an ID field or a footer.
                EXPECT_EQ(raw.size(), 18u + 3u * size * size);
            } else {
                // The header is spelled out, so it has to change together with size.
                std::string header = "P6\n37 37\n255\n";
                EXPECT_EQ(std::string(raw.begin(), raw.begin() + header.size()), header);
            }

            FILE* in = fopen(path.c_str(), "rb");
            ASSERT_NE(in, nullptr) << path;
            image img{0, 0, nullptr};
            EXPECT_EQ(f.reader(&img, in), f.success) << path;
            fclose(in);
            // These stop the test on a wrong size, because std::equal below reads 37 * 37 * 3 =
            // 4107 bytes from img.pixels whatever the image's real dimensions are.
            ASSERT_EQ(img.width, size);
            ASSERT_EQ(img.height, size);
            bytes expected((size_t)size * size * 3);
            sample_face(file, size, expected.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), img.pixels)) << path;
            free_image(&img);
        }
    }
}

// The rays render_frame hands to each row, recorded on their way to the real span renderer.
struct recorded_row {
    // A row's first ray and its step per pixel: pixel i looks along (x + i * dx, y + i * dy, z + i
    // * dz).
    int32_t x, dx, y, dy, z, dz;
};
// Global because the recorder is installed as a plain function and has no other place to keep its
// rows. It must be cleared before each frame, or rows of the previous view would be taken for this
// one's.
std::vector<recorded_row> recorded_rows;
void recording_span_32(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    recorded_rows.push_back({x, dx, y, dy, z, dz});
    // Forwarding the unchanged arguments keeps the frame real, so its pixels and the recorded rays
    // belong together.
    span_render_32(x, dx, y, dy, z, dz, out);
}

// Every frame pixel that shows the grid's bands must have the band colour of the direction of its own
// ray: a face turned or mirrored the wrong way, or a grid that breaks at a seam, fails this. Pixels of
// the labels and the grid lines (pure black or white) are left out, in the frame and in the expectation.
TEST(Sample, GridRunsOnAcrossTheSeamsAsTheViewerShowsIt) {
    temp_dir dir;
    const int size = 256;
    ASSERT_EQ(run(ORVEX_SAMPLE, {"--size", std::to_string(size), dir / "pano"}).exit_code, 0);
    // Depth 32 has to match span_render_32, which the recorder forwards to, and the four bytes per
    // pixel read below.
    load_panorama(six_names(dir / "pano", ".bmp"), 32);
    viewer_state.span_renderer = recording_span_32;

    // Yaw, pitch and roll in degrees. The first six look straight at a face, 45 degrees of yaw or
    // pitch alone centres a seam, and views such as -45, 35 look almost into a corner, where three
    // faces meet.
    const double views[][3] = {{0, 0, 0},    {90, 0, 0},   {180, 0, 0},     {-90, 0, 0}, {0, -90, 0},
                               {0, 90, 0},   {30, 20, 10}, {45, -30, 0},    {45, 0, 0},  {0, -45, 0},
                               {135, 45, 0}, {-45, 35, 0}, {-135, -35, 60}, {0, 45, 0},  {-100, 80, -20}};
    const int width = 80, height = 60;
    for (const auto& view : views) {
        recorded_rows.clear();
        bytes frame = render_view(width, height, view[0], view[1], view[2]);
        // Row j of the frame is paired with record j, which holds only if the renderer is called
        // once per row.
        ASSERT_EQ(recorded_rows.size(), (size_t)height);
        int compared = 0, matched = 0;
        for (int j = 0; j < height; j++) {
            const recorded_row& r = recorded_rows[j];
            for (int i = 0; i < width; i++) {
                const uint8_t* px = &frame[((size_t)j * width + i) * 4];
                // The frame stores blue first; the grid colour is red first.
                uint8_t shown[3] = {px[2], px[1], px[0]};
                // The products are taken in double, so stepping along the row cannot overflow 32
                // bits.
                double direction[3] = {r.x + (double)i * r.dx, r.y + (double)i * r.dy,
                                       r.z + (double)i * r.dz};
                uint8_t expected[3];
                sample_grid_colour(direction, sample_line_width(size), expected);
                auto plain = [](const uint8_t* c) {
                    return c[0] == c[1] && c[1] == c[2] && (c[0] == 0 || c[0] == 255);
                };
                // Either side being plain is enough to skip: a label may cover a band, and a
                // line's edge may fall on different sides in the texel and in the exact ray.
                if (plain(shown) || plain(expected)) continue;
                compared++;
                matched += memcmp(shown, expected, 3) == 0;
            }
        }
        // At least 2401 of the 4800 pixels must count. A black frame would otherwise skip them all
        // and pass with nothing compared.
        EXPECT_GT(compared, width * height / 2) << view[0] << " " << view[1] << " " << view[2];
        // One percent may differ, 40 pixels in 4000, because a texel has one colour for its whole
        // area while the ray can lie just across a band's border.
        EXPECT_GE(matched, compared * 99 / 100) << "yaw " << view[0] << " pitch " << view[1] << " roll "
                                                << view[2] << ": " << matched << " of " << compared;
    }
    reset_viewer();
}

// The program's output is compared with a frame rendered in this process from the same files, with
// the state the options should lead to set by hand.
TEST(Snap, WritesTheFrameThatRenderFrameRenders) {
    temp_dir dir;
    ASSERT_EQ(run(ORVEX_SAMPLE, {"--size", "40", "--format", "tga", dir / "pano"}).exit_code, 0);
    std::vector<std::string> names = six_names(dir / "pano", ".tga");

    struct snap_case {
        int depth;
        std::vector<std::string> options;
        // Both are reciprocals of the options: zoom 2 gives 0.5, and aspect 4/3 gives 0.75.
        double view_scale, aspect;
        int grayscale;
        uint8_t channels[3];
    };
    // Channels are indices into r, g, b, so "grb" is {1, 0, 2}. The last case expects a zoom of
    // 100 and an aspect of 0/3 to leave both values at 1.0 without an error.
    const snap_case cases[] = {
        {32, {}, 1.0, 1.0, 0, {0, 1, 2}},
        {24, {}, 1.0, 1.0, 0, {0, 1, 2}},
        {16, {}, 1.0, 1.0, 0, {0, 1, 2}},
        {15, {"--zoom", "2", "--aspect", "4/3", "--channels", "grb"}, 0.5, 0.75, 0, {1, 0, 2}},
        {32, {"--gray", "--channels", "bgr", "--zoom", "0.5"}, 2.0, 1.0, 1, {2, 1, 0}},
        {32, {"--zoom", "100", "--aspect", "0/3"}, 1.0, 1.0, 0, {0, 1, 2}},
    };
    // Must agree with the 52x38 written out in the arguments.
    const int width = 52, height = 38;
    for (const snap_case& c : cases) {
        std::string out = dir / "snap.ppm";
        // Pitch is given as --pitch=20 and the others as two arguments, so both spellings are
        // exercised.
        std::vector<std::string> args = {"--size", "52x38",      "--yaw",
                                         "30",     "--pitch=20", "--roll",
                                         "10",     "--depth",    std::to_string(c.depth),
                                         "-o",     out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(names[3]);  // one name: the viewer derives the other five
        run_result r = run(ORVEX_SNAP, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;

        load_panorama(names, c.depth, c.grayscale, c.channels);
        viewer_state.view_scale = c.view_scale;
        viewer_state.aspect = c.aspect;
        // The frame is in the depth's own pixel layout and is brought to RGB before it can be
        // compared with the PPM.
        bytes expected = device_to_rgb(render_view(width, height, 30, 20, 10), viewer_state.device_bytes);
        // The subtraction yields the case's index, which works because c is a reference into cases
        // and not a copy.
        EXPECT_EQ(ppm_pixels(out, width, height), expected)
            << "depth " << c.depth << " case " << (&c - cases);
    }

    // The same view as PNG holds the same pixels.
    std::string png = dir / "snap.PNG";
    // The upper-case extension alone has to select PNG, as no format option is passed.
    ASSERT_EQ(run(ORVEX_SNAP, {"--size", "52x38", "--yaw", "-135", "--pitch", "-35", "-o", png, names[0]})
                  .exit_code,
              0);
    ASSERT_EQ(run(ORVEX_SNAP,
                  {"--size", "52x38", "--yaw", "-135", "--pitch", "-35", "-o", dir / "snap.ppm", names[0]})
                  .exit_code,
              0);
    int png_width = 0, png_height = 0;
    bytes from_png = png_pixels(png, &png_width, &png_height);
    EXPECT_EQ(png_width, width);
    EXPECT_EQ(png_height, height);
    EXPECT_EQ(from_png, ppm_pixels(dir / "snap.ppm", width, height));
    reset_viewer();
}

TEST(Tools, BadArgumentsAndMissingFilesExitWithOne) {
    temp_dir dir;
    // These faces exist, so the bad-argument cases that use them fail for the argument and not for
    // a missing picture.
    ASSERT_EQ(run(ORVEX_SAMPLE, {"--size", "8", dir / "pano"}).exit_code, 0);
    std::string face = dir / "pano0.bmp";
    std::string out = dir / "out.ppm";
    std::vector<std::string> with_one_missing = six_names(dir / "pano", ".bmp");
    with_one_missing[3] = dir / "absent3.bmp";

    struct bad_case {
        const char* program;
        std::vector<std::string> args;
        std::string named;  // what standard error must mention
    };
    // One face name stands for all six, so asking for none2.bmp is expected to complain about its
    // sibling none1.bmp. The folder case puts the output below a regular file, which cannot be a
    // directory.
    const bad_case cases[] = {
        {ORVEX_SNAP, {"--bogus", "-o", out, face}, "--bogus"},
        {ORVEX_SNAP, {"-o", out, "-xy", face}, "unknown option -x"},  // named inside its group
        {ORVEX_SNAP, {"-o", out, face, "--size"}, "--size"},
        {ORVEX_SNAP, {"--size", "0x10", "-o", out, face}, "0x10"},
        {ORVEX_SNAP, {"--size", "640", "-o", out, face}, "640"},
        {ORVEX_SNAP, {"--size", "64x48x", "-o", out, face}, "64x48x"},
        {ORVEX_SNAP, {"--depth", "8", "-o", out, face}, "8"},
        {ORVEX_SNAP, {"--yaw", "left", "-o", out, face}, "left"},
        {ORVEX_SNAP, {"--pitch", "nan", "-o", out, face}, "nan"},
        {ORVEX_SNAP, {"--zoom", "", "-o", out, face}, "value"},
        {ORVEX_SNAP, {"--channels", "b g r", "-o", out, face}, "b g r"},
        {ORVEX_SNAP, {face}, "-o"},
        {ORVEX_SNAP, {"-o", out}, "face"},
        {ORVEX_SNAP, {"-o", out, face, face}, "Wrong number of filenames"},
        {ORVEX_SNAP, {"-o", out, "pano.bmp"}, "Unable to find digit"},  // no digit in the path either
        {ORVEX_SNAP, {"-o", out, dir / "none2.bmp"}, dir / "none1.bmp"},
        {ORVEX_SNAP,
         {"-o", out, with_one_missing[0], with_one_missing[1], with_one_missing[2], with_one_missing[3],
          with_one_missing[4], with_one_missing[5]},
         dir / "absent3.bmp"},
        {ORVEX_SNAP, {"-o", face + "/out.png", face}, "cannot make the folder " + face + ": Not a directory"},
        {ORVEX_SAMPLE, {"--format", "gif", dir / "x"}, "gif"},
        {ORVEX_SAMPLE, {"--size", "0", dir / "x"}, "0"},
        {ORVEX_SAMPLE, {"--size", "12a", dir / "x"}, "12a"},
        {ORVEX_SAMPLE, {}, "prefix"},
        {ORVEX_SAMPLE, {"-o", dir / "x", dir / "y"}, "prefix"},
        {ORVEX_SAMPLE, {"--colour", dir / "x"}, "--colour"},
        {ORVEX_SAMPLE, {dir / "no-such-dir/x"}, "no-such-dir/x0.bmp"},
    };
    for (const bad_case& c : cases) {
        run_result r = run(c.program, c.args);
        // One case has no arguments at all, so args[0] is read only after the check.
        std::string shown = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(r.exit_code, 1) << c.program << " " << shown << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.program << " " << shown << ": " << r.err;
    }
    // Asking for help is a success, even with no face, output or prefix given.
    EXPECT_EQ(run(ORVEX_SNAP, {"--help"}).exit_code, 0);
    EXPECT_EQ(run(ORVEX_SAMPLE, {"--help"}).exit_code, 0);
}

}  // namespace
