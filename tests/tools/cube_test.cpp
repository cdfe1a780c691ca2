// Tests of orvex-cube and of the equirectangular path seen from outside: the files it writes in each
// format, its errors, its faces against the viewer's -e (the same views, byte for byte), the cut of a
// panorama made from the sample's own directions against the sample, and ffmpeg's v360 filter as an
// independent cut of the same panorama; packed cube maps against their faces, and orvex-cube's
// conversions between its three forms.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <set>

#include "image/cube_layout.h"
#include "image/drawn_layouts.h"
#include "image/equirect.h"
#include "image/readers.h"
#include "sample_pattern.h"
#include "tools_test_util.h"
#include "writers.h"

namespace {

const double PI = 3.14159265358979323846;

// The direction of a panorama pixel's centre (longitude 0 ahead, +90 to the right, latitude up).
void pixel_direction(int width, int height, int i, int j, double d[3]) {
    double lon = ((i + 0.5) / width * 2 - 1) * PI, lat = (0.5 - (j + 0.5) / height) * PI;
    d[0] = std::cos(lat) * std::sin(lon);
    d[1] = -std::sin(lat);
    d[2] = std::cos(lat) * std::cos(lon);
}

// Something like a photograph, seamless on the sphere: smooth shading from the direction, hard-edged
// patches, a little grain.
bytes photo_like(int width, int height) {
    bytes rgb((size_t)width * height * 3);
    uint32_t seed = 12345;
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            double d[3];
            pixel_direction(width, height, i, j, d);
            bool patch = std::sin(9 * d[0]) * std::cos(7 * d[2]) + 0.6 * d[1] > 0.55;
            for (int c = 0; c < 3; c++) {
                seed = seed * 1664525u + 1013904223u;
                double v = 120 + 60 * std::sin(3 * d[c] + 2 * d[(c + 1) % 3]) + 40 * d[(c + 2) % 3] + (patch ? 45 : 0) +
                           (int)(seed >> 29) - 4;
                rgb[((size_t)j * width + i) * 3 + c] = (uint8_t)std::clamp(v, 0.0, 255.0);
            }
        }
    }
    return rgb;
}

void write_panorama(const std::string& path, const bytes& rgb, int width, int height, picture_format format) {
    ASSERT_EQ(write_picture_file(path, rgb.data(), width, height, format, 95), "") << path;
}

// A picture file read back: through the viewer's readers for BMP, TGA and PPM, libpng for PNG.
bytes read_back(const std::string& path, picture_format format, int* width, int* height) {
    if (format == FORMAT_PNG) return png_pixels(path, width, height);
    image img{0, 0, nullptr};
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return {};
    bool ok = format == FORMAT_BMP ? read_bmp(&img, in) == 1 : format == FORMAT_TGA ? read_tga(&img, in) == 0
                                                                                     : read_ppm(&img, in) == 0;
    fclose(in);
    if (!ok) return {};
    bytes pixels(img.pixels, img.pixels + (size_t)img.width * img.height * 3);
    *width = img.width;
    *height = img.height;
    free_image(&img);
    return pixels;
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The cut faces of a panorama in memory, in file order.
std::vector<bytes> cut_faces(const bytes& rgb, int width, int height, int size) {
    image picture{width, height, const_cast<uint8_t*>(rgb.data())};
    std::vector<bytes> faces;
    for (int file = 0; file < 6; file++) {
        image face{0, 0, nullptr};
        EXPECT_TRUE(cut_equirect_face(&picture, file, size, &face));
        faces.emplace_back(face.pixels, face.pixels + (size_t)size * size * 3);
        free_image(&face);
    }
    return faces;
}

}  // namespace

TEST(Cube, WritesTheSixCutFacesInEachFormat) {
    temp_dir dir;
    const int width = 100, height = 50;
    const bytes rgb = photo_like(width, height);
    write_panorama(dir / "pano.bmp", rgb, width, height, FORMAT_BMP);
    struct format_case {
        std::vector<std::string> options;
        picture_format format;
        int size;
    };
    const format_case cases[] = {
        {{}, FORMAT_PNG, 24},  // the defaults: PNG, the width / pi in eights
        {{"--format", "bmp", "--size", "13"}, FORMAT_BMP, 13},
        {{"--format", "tga"}, FORMAT_TGA, 24},
        {{"--format", "ppm", "--size", "1"}, FORMAT_PPM, 1},
        {{"--format", "png", "--size", "40"}, FORMAT_PNG, 40},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(picture_format_extension(c.format) + std::string(" ") + std::to_string(c.size));
        fs::path out = dir.path / ("out-" + std::to_string(&c - cases));
        fs::create_directory(out);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", (out / "cube").string(), dir / "pano.bmp"});
        run_result r = run(ORVEX_CUBE, args, dir / "stdout.txt");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no progress when standard error is no terminal";

        std::string listed;
        std::set<std::string> expected_names;
        for (int file = 0; file < 6; file++) {
            std::string name = "cube" + std::to_string(file) + "." + picture_format_extension(c.format);
            listed += (out / name).string() + "\n";
            expected_names.insert(name);
        }
        EXPECT_EQ(r.out, listed);
        EXPECT_EQ(files_in(out), expected_names) << "exactly the six faces, no temporary left";

        std::vector<bytes> want = cut_faces(rgb, width, height, c.size);
        for (int file = 0; file < 6; file++) {
            int w = 0, h = 0;
            bytes got = read_back((out / *std::next(expected_names.begin(), file)).string(), c.format, &w, &h);
            EXPECT_EQ(w, c.size);
            EXPECT_EQ(h, c.size);
            EXPECT_EQ(got, want[file]) << "file " << file;
        }
    }

    // JPEG at two qualities: the right size, close to the cut, and smaller at the lower quality.
    std::vector<bytes> want = cut_faces(rgb, width, height, 24);
    fs::path out = dir.path / "jpeg";
    fs::create_directory(out);
    ASSERT_EQ(run(ORVEX_CUBE, {"--format", "jpg", "-o", (out / "hi").string(), dir / "pano.bmp"}).exit_code, 0);
    ASSERT_EQ(run(ORVEX_CUBE, {"--format", "jpg", "--quality", "20", "-o", (out / "lo").string(), dir / "pano.bmp"})
                  .exit_code,
              0);
    for (int file = 0; file < 6; file++) {
        bytes hi = file_bytes((out / ("hi" + std::to_string(file) + ".jpg")).string());
        bytes lo = file_bytes((out / ("lo" + std::to_string(file) + ".jpg")).string());
        ASSERT_GE(hi.size(), 4u);
        EXPECT_TRUE(hi[0] == 0xFF && hi[1] == 0xD8 && hi[hi.size() - 2] == 0xFF && hi[hi.size() - 1] == 0xD9);
        EXPECT_LT(lo.size(), hi.size());
        image back{0, 0, nullptr};
        ASSERT_TRUE(read_picture(&back, (out / ("hi" + std::to_string(file) + ".jpg")).c_str()));
        ASSERT_EQ(back.width, 24);
        ASSERT_EQ(back.height, 24);
        double difference = 0;
        for (size_t i = 0; i < want[file].size(); i++) difference += std::abs((int)back.pixels[i] - (int)want[file][i]);
        EXPECT_LT(difference / want[file].size(), 4.0) << "file " << file;
        free_image(&back);
    }
    EXPECT_EQ(files_in(out).size(), 12u);
}

TEST(Cube, ErrorsNameTheFileAndLeaveNoPartialFile) {
    temp_dir dir;
    const bytes rgb = photo_like(64, 32);
    write_panorama(dir / "pano.bmp", rgb, 64, 32, FORMAT_BMP);
    {
        FILE* f = fopen((dir / "broken.bmp").c_str(), "wb");
        fputs("BM not really", f);
        fclose(f);
    }
    const std::string out = dir / "faces";
    struct bad_case {
        std::vector<std::string> args;
        std::string named;  // what the one line of standard error must say
    };
    const bad_case cases[] = {
        {{"-o", out, dir / "absent.bmp"}, dir / "absent.bmp: No such file or directory"},
        {{"-o", out, dir / "broken.bmp"}, dir / "broken.bmp: not a picture"},
        {{"-o", dir / "pano.bmp/f", dir / "pano.bmp"}, "cannot make the folder " + dir / "pano.bmp: Not a directory"},
        {{"--format", "gif", "-o", out, dir / "pano.bmp"}, "gif"},
        {{"--size", "0", "-o", out, dir / "pano.bmp"}, "0"},
        {{"--size", "16385", "-o", out, dir / "pano.bmp"}, "16385"},
        {{"--quality", "101", "-o", out, dir / "pano.bmp"}, "101"},
        {{"--quality", "x", "-o", out, dir / "pano.bmp"}, "x"},
        {{dir / "pano.bmp"}, "-o"},
        {{"-o", out}, "input"},
        {{"-o", out, dir / "pano.bmp", dir / "pano.bmp"}, "one input"},
        {{"--bogus", "-o", out, dir / "pano.bmp"}, "--bogus"},
        {{"-o", out, dir / "pano.bmp", "--size"}, "--size"},
    };
    for (const bad_case& c : cases) {
        run_result r = run(ORVEX_CUBE, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"pano.bmp", "broken.bmp"}));

    // A disk that fills up during the first face (a file size limit here): that face is named, and
    // neither it nor its temporary file is left.
    fs::create_directory(dir.path / "full");
    run_result r = run(ORVEX_CUBE, {"--format", "bmp", "-o", dir / "full/f", dir / "pano.bmp"}, "", [] {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead
        rlimit limit{300, 300};  // a face of 16 x 16 in BMP is 822 bytes
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(dir / "full/f0.bmp: "), std::string::npos) << r.err;
    EXPECT_TRUE(files_in(dir.path / "full").empty());

    EXPECT_EQ(run(ORVEX_CUBE, {"--help"}).exit_code, 0);
}

// The six F-key views (and an oblique one) of a panorama opened with -e equal those of its
// orvex-cube faces opened as a face set, byte for byte, at 32 and at 16 bits (dithered), with the
// panorama in BMP, PNG and JPEG; and orvex-snap --equirect writes what orvex-snap of the faces writes.
TEST(Cube, FacesShowWhatEquirectShows) {
    temp_dir dir;
    const int width = 203, height = 101;  // odd sizes, not quite 2:1; faces of 64
    const bytes rgb = photo_like(width, height);
    const double views[][2] = {{0, 0}, {90, 0}, {180, 0}, {-90, 0}, {0, -90}, {0, 90}, {-135, 30}};
    for (picture_format format : {FORMAT_BMP, FORMAT_PNG, FORMAT_JPEG}) {
        const std::string ext = picture_format_extension(format);
        SCOPED_TRACE(ext);
        const std::string pano = dir / ("pano." + ext);
        write_panorama(pano, rgb, width, height, format);
        ASSERT_EQ(run(ORVEX_CUBE, {"--format", "ppm", "-o", dir / (ext + "-cube"), pano}).exit_code, 0);
        for (int bits : {32, 16}) {
            load_panorama(six_names(dir / (ext + "-cube"), ".ppm"), bits);
            std::vector<bytes> from_faces;
            for (const auto& v : views) from_faces.push_back(render_view(90, 70, v[0], v[1], 0));

            reset_viewer();
            headless_set_depth(bits);
            viewer_state.equirect = 1;
            ASSERT_EQ(load_equirect(pano.c_str()), 0);
            for (size_t i = 0; i < std::size(views); i++) {
                EXPECT_EQ(render_view(90, 70, views[i][0], views[i][1], 0), from_faces[i])
                    << bits << " bits, yaw " << views[i][0] << " pitch " << views[i][1];
            }
        }
        reset_viewer();
    }

    for (const auto& v : views) {
        std::vector<std::string> view = {"--size", "64x48", "--yaw", std::to_string(v[0]), "--pitch", std::to_string(v[1])};
        std::vector<std::string> a = view, b = view;
        a.insert(a.end(), {"--equirect", "-o", dir / "e.ppm", dir / "pano.jpg"});
        b.insert(b.end(), {"-o", dir / "f.ppm", dir / "jpg-cube0.ppm"});
        ASSERT_EQ(run(ORVEX_SNAP, a).exit_code, 0);
        ASSERT_EQ(run(ORVEX_SNAP, b).exit_code, 0);
        EXPECT_EQ(file_bytes(dir / "e.ppm"), file_bytes(dir / "f.ppm")) << v[0] << " " << v[1];
    }
    // --equirect takes exactly one name, without the digit rule.
    run_result two = run(ORVEX_SNAP, {"--equirect", "-o", dir / "e.ppm", dir / "pano.bmp", dir / "pano.bmp"});
    EXPECT_EQ(two.exit_code, 1);
    EXPECT_NE(two.err.find("Wrong number of filenames"), std::string::npos) << two.err;
    run_result missing = run(ORVEX_SNAP, {"--equirect", "-o", dir / "e.ppm", dir / "absent.bmp"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find(dir / "absent.bmp"), std::string::npos) << missing.err;
}

// A panorama painted from the sample's own grid colours (each pixel the colour of its direction),
// cut, gives the sample's faces: the cut stores each file the way the sample does, which the sample's
// test holds against the viewer's rays. Texels near a grid line or a band edge may blend; the rest
// match.
TEST(Cube, APanoramaOfTheSampleGridCutsIntoTheSampleFaces) {
    const int width = 1024, height = 512, size = 256;
    bytes rgb((size_t)width * height * 3);
    const double line = sample_line_width(size);
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            double d[3];
            pixel_direction(width, height, i, j, d);
            sample_grid_colour(d, line, &rgb[((size_t)j * width + i) * 3]);
        }
    }
    std::vector<bytes> faces = cut_faces(rgb, width, height, size);
    for (int file = 0; file < 6; file++) {
        int matched = 0;
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                double d[3];
                sample_texel_direction(file, size, x, y, d);
                uint8_t want[3];
                sample_grid_colour(d, line, want);
                matched += memcmp(want, &faces[file][((size_t)y * size + x) * 3], 3) == 0;
            }
        }
        EXPECT_GE(matched, size * size * 85 / 100) << "file " << file << ": " << matched << " of " << size * size;
    }
}

// ffmpeg's v360 filter, an independent implementation, renders the same views of the same panorama
// (its pitch counts upward, ours downward). The pictures differ only by resampling: ours goes
// through the cube faces (bilinear) and then the nearest texel, v360 samples the panorama once.
TEST(Cube, AgreesWithFfmpegV360) {
    ASSERT_EQ(system("ffmpeg -version >/dev/null 2>&1"), 0) << "ffmpeg is needed (tools/install-deps test)";
    temp_dir dir;
    const int width = 1024, height = 512, view = 256;  // face texels about as large as view pixels
    write_panorama(dir / "pano.ppm", photo_like(width, height), width, height, FORMAT_PPM);
    const double views[][2] = {{0, 0}, {90, 0}, {180, 0}, {-90, 0}, {0, -90}, {0, 90}, {30, 20}, {-120, -50}};
    double worst_mean = 0, worst_p99 = 0;
    for (const auto& v : views) {
        SCOPED_TRACE(std::to_string(v[0]) + " " + std::to_string(v[1]));
        std::string size = std::to_string(view) + "x" + std::to_string(view);
        ASSERT_EQ(run(ORVEX_SNAP, {"--equirect", "--size", size, "--yaw", std::to_string(v[0]), "--pitch",
                                   std::to_string(v[1]), "-o", dir / "ours.ppm", dir / "pano.ppm"})
                      .exit_code,
                  0);
        char filter[256];
        snprintf(filter, sizeof filter,
                 "v360=input=e:output=flat:h_fov=90:v_fov=90:w=%d:h=%d:yaw=%g:pitch=%g:interp=linear", view, view, v[0],
                 -v[1]);
        std::string command = "ffmpeg -loglevel error -y -i '" + dir / "pano.ppm" + "' -vf '" + filter +
                              "' -frames:v 1 '" + dir / "theirs.ppm" + "'";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        bytes ours = ppm_pixels(dir / "ours.ppm", view, view), theirs = ppm_pixels(dir / "theirs.ppm", view, view);
        ASSERT_EQ(ours.size(), theirs.size());
        std::vector<int> differences;
        for (size_t i = 0; i < ours.size(); i++) differences.push_back(std::abs((int)ours[i] - (int)theirs[i]));
        double mean = 0;
        for (int d : differences) mean += d;
        mean /= differences.size();
        std::sort(differences.begin(), differences.end());
        double p99 = differences[differences.size() * 99 / 100];
        worst_mean = std::max(worst_mean, mean);
        worst_p99 = std::max(worst_p99, p99);
        EXPECT_LT(mean, 4.0);
        EXPECT_LE(p99, 40.0);
    }
    printf("orvex -e and ffmpeg v360: largest mean difference %.2f levels, largest 99th percentile %.0f\n",
           worst_mean, worst_p99);
}

namespace {

// A panorama whose colour is a smooth function of the direction alone, different in every
// direction: each face's content labels where it looks, and a texel off by a fraction of a pixel
// shows as a few levels.
bytes direction_coloured(int width, int height) {
    bytes rgb((size_t)width * height * 3);
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            double d[3];
            pixel_direction(width, height, i, j, d);
            const double level[3] = {std::sin(3 * d[0] - d[1]), std::sin(3 * d[2] - 2 * d[1]), std::sin(3 * d[2] - 2 * d[0])};
            for (int c = 0; c < 3; c++) rgb[((size_t)j * width + i) * 3 + c] = (uint8_t)std::lround(128 + 100 * level[c]);
        }
    }
    return rgb;
}

// The largest and the mean difference of two pictures of one size.
void differences(const bytes& a, const bytes& b, int* largest, double* mean) {
    *largest = 0;
    *mean = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const int d = std::abs((int)a[i] - (int)b[i]);
        *largest = std::max(*largest, d);
        *mean += d;
    }
    *mean /= (double)a.size();
}

}  // namespace

// ffmpeg's v360 lays the same panorama out as eac and as faces; the faces cut from its eac frame are
// its faces within the resampling's rounding (bilinear from the frame here, bilinear from the
// panorama there: at most 3 levels apart, 0.5 on average). Square cells, odd sizes, and a frame
// whose cells are taller than wide (the face then as wide as a cell); and the viewer's -c eac shows
// what the faces show.
TEST(Cube, EacAgreesWithFfmpegV360) {
    ASSERT_EQ(system("ffmpeg -version >/dev/null 2>&1"), 0) << "ffmpeg is needed (tools/install-deps test)";
    temp_dir dir;
    const int width = 1024, height = 512;
    write_panorama(dir / "pano.ppm", direction_coloured(width, height), width, height, FORMAT_PPM);
    struct frame_case {
        int width, height, face;
    };
    const frame_case frames[] = {{3 * 64 + 4, 2 * 64 + 8, 64}, {3 * 101 + 4, 2 * 101 + 8, 101}, {200, 150, 65}};
    for (const frame_case& f : frames) {
        const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
        SCOPED_TRACE(size);
        const std::string eac = dir / ("eac" + size + ".ppm"), strip = dir / ("strip" + size + ".ppm");
        for (const std::string& command :
             {"ffmpeg -loglevel error -y -i '" + dir / "pano.ppm" + "' -vf v360=e:eac:w=" + std::to_string(f.width) +
                  ":h=" + std::to_string(f.height) + " -pix_fmt rgb24 '" + eac + "'",
              "ffmpeg -loglevel error -y -i '" + dir / "pano.ppm" + "' -vf v360=e:c6x1:w=" + std::to_string(6 * f.face) +
                  ":h=" + std::to_string(f.face) + " -pix_fmt rgb24 '" + strip + "'"})
            ASSERT_EQ(system(command.c_str()), 0) << command;
        run_result cut = run(ORVEX_CUBE, {"--cube", "eac", "--pack", "6x1", "--format", "ppm", "-o", dir / "ours", eac});
        ASSERT_EQ(cut.exit_code, 0) << cut.err;
        const bytes ours = ppm_pixels(dir / "ours.ppm", 6 * f.face, f.face);
        const bytes theirs = ppm_pixels(strip, 6 * f.face, f.face);
        ASSERT_EQ(ours.size(), (size_t)6 * f.face * f.face * 3);
        ASSERT_EQ(theirs.size(), ours.size());
        int largest = 0;
        double mean = 0;
        differences(ours, theirs, &largest, &mean);
        printf("eac %s: faces of %d, largest difference from ffmpeg's %d levels, mean %.2f\n", size.c_str(), f.face,
               largest, mean);
        fflush(stdout);
        EXPECT_LE(largest, 3);
        EXPECT_LT(mean, 0.5);
    }

    // The viewer's path: the view of the eac frame with -c eac is the view of ffmpeg's faces, within
    // the same few levels.
    const std::string eac = dir / "eac196x136.ppm", strip = dir / "strip196x136.ppm";
    const double views[][2] = {{0, 0}, {90, 10}, {180, -20}, {-90, 0}, {30, -80}, {-150, 75}};
    for (const auto& v : views) {
        SCOPED_TRACE(std::to_string(v[0]) + " " + std::to_string(v[1]));
        const std::vector<std::string> view = {"--size", "96x72", "--yaw", std::to_string(v[0]), "--pitch",
                                               std::to_string(v[1])};
        std::vector<std::string> a = view, b = view;
        a.insert(a.end(), {"--cube", "eac", "-o", dir / "a.ppm", eac});
        b.insert(b.end(), {"--cube", "6x1", "-o", dir / "b.ppm", strip});
        ASSERT_EQ(run(ORVEX_SNAP, a).exit_code, 0);
        ASSERT_EQ(run(ORVEX_SNAP, b).exit_code, 0);
        int largest = 0;
        double mean = 0;
        differences(ppm_pixels(dir / "a.ppm", 96, 72), ppm_pixels(dir / "b.ppm", 96, 72), &largest, &mean);
        EXPECT_LE(largest, 3);
        EXPECT_LT(mean, 0.5);
    }
}

namespace {

// Six faces of width x height in file order, each its own noise.
std::vector<bytes> noise_faces(int width, int height) {
    std::vector<bytes> faces;
    for (int file = 0; file < 6; file++) {
        bytes rgb((size_t)width * height * 3);
        for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)((i + 1) * 2654435761u >> (11 + file));
        faces.push_back(rgb);
    }
    return faces;
}

cube_layout layout_named(const char* name) {
    cube_layout layout = CUBE_6X1;
    EXPECT_TRUE(cube_layout_named(name, &layout)) << name;
    return layout;
}

}  // namespace

// A packed picture in each layout, opened through load_panorama with -c, shows the frames its six
// faces show as six files, at 32 and 16 bits, for non-square faces and a picture with a remainder.
TEST(Cube, PackedPicturesShowWhatTheirFacesShow) {
    temp_dir dir;
    const int width = 11, height = 8;
    const std::vector<bytes> faces = noise_faces(width, height);
    for (int file = 0; file < 6; file++)
        write_panorama(dir / ("face" + std::to_string(file) + ".ppm"), faces[file], width, height, FORMAT_PPM);
    const double views[][3] = {{0, 0, 0}, {90, 0, 0}, {180, 0, 0}, {-90, 0, 0}, {0, -90, 0}, {0, 90, 0}, {-135, 30, 20}};
    for (int bits : {32, 16}) {
        load_panorama(six_names(dir / "face", ".ppm"), bits);
        std::vector<bytes> from_faces;
        for (const auto& v : views) from_faces.push_back(render_view(80, 60, v[0], v[1], v[2]));
        for (const drawn_layout& d : drawn_layouts) {
            const char* name = d.name;
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(bits) + " bits");
            // The most columns and rows left over that the grid allows.
            const std::vector<std::string> rows = drawn_rows(d.grid);
            int w = 0, h = 0;
            const bytes rgb = drawn_pack(faces, width, height, d.grid, (int)rows[0].size() - 1, (int)rows.size() - 1, &w, &h);
            const std::string path = dir / (std::string("packed-") + name + ".bmp");
            write_panorama(path, rgb, w, h, FORMAT_BMP);
            reset_viewer();
            headless_set_depth(bits);
            viewer_state.cube_layout = layout_named(name);
            std::string copies[6];
            char* names[6];
            for (int i = 0; i < 6; i++) names[i] = (copies[i] = path).data();
            ASSERT_EQ(::load_panorama(names), 0);
            for (size_t i = 0; i < std::size(views); i++)
                EXPECT_EQ(render_view(80, 60, views[i][0], views[i][1], views[i][2]), from_faces[i]) << "view " << i;
        }
    }
    reset_viewer();

    // orvex-snap --cube writes what orvex-snap of the faces writes; an unknown layout is one line.
    int w = 0, h = 0;
    const bytes cross = drawn_pack(faces, width, height, ".U../LFRB/.D..", 0, 0, &w, &h);
    write_panorama(dir / "cross.png", cross, w, h, FORMAT_PNG);
    const std::vector<std::string> view = {"--size", "64x48", "--yaw", "-30", "--pitch", "40"};
    std::vector<std::string> a = view, b = view;
    a.insert(a.end(), {"--cube", "cross", "-o", dir / "c.ppm", dir / "cross.png"});
    b.insert(b.end(), {"-o", dir / "f.ppm", dir / "face0.ppm"});
    ASSERT_EQ(run(ORVEX_SNAP, a).exit_code, 0);
    ASSERT_EQ(run(ORVEX_SNAP, b).exit_code, 0);
    EXPECT_EQ(file_bytes(dir / "c.ppm"), file_bytes(dir / "f.ppm"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--cube", "4x3", "-o", dir / "c.ppm", dir / "cross.png"},
          std::vector<std::string>{"--cube", "cross", "-o", dir / "c.ppm", dir / "cross.png", dir / "cross.png"},
          std::vector<std::string>{"--cube", "6x1", "-o", dir / "c.ppm", dir / "absent.png"}}) {
        run_result r = run(ORVEX_SNAP, args);
        EXPECT_EQ(r.exit_code, 1) << args[1];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// orvex-cube between its forms: an equirectangular picture packed as a cross and cut back gives the
// direct cut; six face files (by the digit rule or six names) packed as a strip give the faces in
// their cells.
TEST(Cube, ConvertsBetweenPanoramaFacesAndPackedPictures) {
    temp_dir dir;
    const int width = 100, height = 50;
    const bytes rgb = photo_like(width, height);
    write_panorama(dir / "pano.bmp", rgb, width, height, FORMAT_BMP);
    run_result packed = run(ORVEX_CUBE, {"--pack", "cross", "--format", "bmp", "-o", dir / "cross", dir / "pano.bmp"},
                            dir / "stdout.txt");
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_EQ(packed.out, dir / "cross.bmp" + "\n");
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"pano.bmp", "cross.bmp", "stdout.txt"}));
    fs::create_directory(dir.path / "back");
    ASSERT_EQ(run(ORVEX_CUBE, {"--cube", "cross", "--format", "ppm", "-o", dir / "back/f", dir / "cross.bmp"}).exit_code,
              0);
    const std::vector<bytes> want = cut_faces(rgb, width, height, 24);  // 100 / pi, in eights
    for (int file = 0; file < 6; file++) {
        int w = 0, h = 0;
        EXPECT_EQ(read_back(dir / ("back/f" + std::to_string(file) + ".ppm"), FORMAT_PPM, &w, &h), want[file])
            << "file " << file;
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 24);
    }
    int w = 0, h = 0;
    const bytes cross = read_back(dir / "cross.bmp", FORMAT_BMP, &w, &h);
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 72);
    EXPECT_EQ(cross, drawn_pack(want, 24, 24, ".U../LFRB/.D..", 0, 0, &w, &h)) << "faces in their cells, the rest black";

    // Six face files, by the digit rule and as six names, into one PNG strip.
    const std::vector<bytes> faces = noise_faces(7, 5);
    for (int file = 0; file < 6; file++)
        write_panorama(dir / ("side" + std::to_string(file) + ".tga"), faces[file], 7, 5, FORMAT_TGA);
    const bytes strip = drawn_pack(faces, 7, 5, "RLUDFB", 0, 0, &w, &h);
    std::vector<std::string> six = six_names(dir / "side", ".tga");
    const std::vector<std::vector<std::string>> inputs = {{"--faces", dir / "side3.tga"}, six};
    for (const std::vector<std::string>& input : inputs) {
        std::vector<std::string> args = {"--pack", "6x1", "-o", dir / "strip"};
        args.insert(args.end(), input.begin(), input.end());
        run_result r = run(ORVEX_CUBE, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        int sw = 0, sh = 0;
        EXPECT_EQ(png_pixels(dir / "strip.png", &sw, &sh), strip) << input[0];
        EXPECT_EQ(sw, 42);
        EXPECT_EQ(sh, 5);
    }
    // And back into six files, which are the faces.
    fs::create_directory(dir.path / "sides");
    ASSERT_EQ(run(ORVEX_CUBE, {"--cube", "6x1", "--format", "tga", "-o", dir / "sides/s", dir / "strip.png"}).exit_code, 0);
    for (int file = 0; file < 6; file++) {
        std::string name = "s" + std::to_string(file) + ".tga";
        EXPECT_EQ(file_bytes(dir / ("sides/" + name)), file_bytes(dir / ("side" + std::to_string(file) + ".tga"))) << name;
    }
}

// The errors of the new forms: one line each, exit code 1, and no output file left.
TEST(Cube, PackAndCubeErrorsAreOneLine) {
    temp_dir dir;
    const std::vector<bytes> faces = noise_faces(4, 4);
    for (int file = 0; file < 6; file++)
        write_panorama(dir / ("f" + std::to_string(file) + ".ppm"), faces[file], 4, 4, FORMAT_PPM);
    write_panorama(dir / "big2.ppm", noise_faces(5, 4)[0], 5, 4, FORMAT_PPM);
    write_panorama(dir / "tiny.ppm", faces[0], 3, 2, FORMAT_PPM);  // 3 x 2: narrower than a cross
    fs::create_directory(dir.path / "out");
    const std::string out = dir / "out/o";
    std::vector<std::string> mixed = six_names(dir / "f", ".ppm");
    mixed[2] = dir / "big2.ppm";
    struct bad_case {
        std::vector<std::string> args;
        std::string named;
    };
    const bad_case cases[] = {
        {{"--pack", "2x3", "-o", out, dir / "f0.ppm"}, "unknown cube layout (6x1, 1x6, 3x2, cross or eac): 2x3"},
        {{"--cube", "Cross", "-o", out, dir / "f0.ppm"}, "unknown cube layout (6x1, 1x6, 3x2, cross or eac): Cross"},
        {{"--cube", "cross", "-o", out, dir / "absent.png"}, dir / "absent.png: No such file or directory"},
        {{"--cube", "cross", "-o", out, dir / "tiny.ppm"}, dir / "tiny.ppm: 3x2 is too small for 4x3 faces"},
        {{"--cube", "6x1", "--size", "8", "-o", out, dir / "f0.ppm"}, "--size applies to an equirectangular input only"},
        {{"--cube", "6x1", "--faces", "-o", out, dir / "f0.ppm"}, "not both"},
        {{"--cube", "6x1", "-o", out, dir / "f0.ppm", dir / "f1.ppm"}, "give one input picture"},
        {{"--faces", "-o", out, dir / "f0.ppm", dir / "f1.ppm"}, "or six"},
        {{"--faces", "-o", out, "tiny.ppm"}, "tiny.ppm: Unable to find digit"},
        {{"--faces", "-o", out, dir / "g0.ppm"}, dir / "g0.ppm: No such file or directory"},
        {{"--faces", "-o", out, dir / "f 0.ppm"}, dir / "f 0.ppm: No such file or directory"},  // kept whole
        {{"--faces", "-o", out, dir / "f\"0.ppm"}, "double quote"},
        {{"--faces", "-o", out, std::string(300, 'a') + "0.ppm"}, "over 259 bytes"},
        {{"--pack", "3x2", "-o", out, mixed[0], mixed[1], mixed[2], mixed[3], mixed[4], mixed[5]},
         dir / "big2.ppm: 5x4, not the 4x4 of the first face; --pack takes faces of one size"},
        {{"--pack", "eac", "-o", out, dir / "f0.ppm"}, "--pack eac: an eac picture is read only"},
        {{"--cube", "eac", "-o", out, dir / "big2.ppm"}, dir / "big2.ppm: 5x4 is too small for 3x2 faces with their padding"},
    };
    for (const bad_case& c : cases) {
        run_result r = run(ORVEX_CUBE, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.named << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(files_in(dir.path / "out").empty());
    // Faces of different sizes are fine as six files.
    run_result r = run(ORVEX_CUBE, {"--format", "ppm", "-o", out, mixed[0], mixed[1], mixed[2], mixed[3], mixed[4], mixed[5]});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(files_in(dir.path / "out").size(), 6u);
}
