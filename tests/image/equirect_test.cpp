// The equirectangular cut: the direction each texel samples (on pictures that code their position),
// its agreement with a plain double-precision cut, continuity across the seams and at the poles, and
// pictures of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/equirect.h"

namespace {

typedef std::vector<uint8_t> bytes;
const double PI = 3.14159265358979323846;
const double DEG = PI / 180;

// Screen right, screen down and forward of the view that looks straight at each face file, in cube
// coordinates (+x right, +y down, +z ahead in the start view): front, right, back, left, up (the
// start view's direction at its bottom edge), down (that direction at its top edge).
const double file_axes[6][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
};

struct direction {
    double x, y, z;
};

// The direction of face coordinates (u right, v down, each -1 .. 1) of a file.
direction face_direction(int file, double u, double v) {
    const double(*a)[3] = file_axes[file];
    return {a[2][0] + u * a[0][0] + v * a[1][0], a[2][1] + u * a[0][1] + v * a[1][1],
            a[2][2] + u * a[0][2] + v * a[1][2]};
}

direction texel_direction(int file, int size, int x, int y) {
    return face_direction(file, (2.0 * x + 1) / size - 1, (2.0 * y + 1) / size - 1);
}

// Longitude (0 ahead, 90 degrees to the right) and latitude (90 up), radians.
double longitude_of(direction d) { return std::atan2(d.x, d.z); }
double latitude_of(direction d) { return std::atan2(-d.y, std::hypot(d.x, d.z)); }

// The direction of a picture pixel's centre, as a unit vector.
direction pixel_direction(int width, int height, int i, int j) {
    double lon = ((i + 0.5) / width * 360 - 180) * DEG, lat = (90 - (j + 0.5) / height * 180) * DEG;
    return {std::cos(lat) * std::sin(lon), -std::sin(lat), std::cos(lat) * std::cos(lon)};
}

struct picture {
    int width, height;
    bytes rgb;
    image record() { return image{width, height, rgb.data()}; }
};

picture noise_picture(int width, int height, unsigned seed) {
    picture p{width, height, bytes((size_t)width * height * 3)};
    std::mt19937 random(seed);
    for (uint8_t& b : p.rgb) b = (uint8_t)(random() >> 24);
    return p;
}

// Each pixel coloured by the direction of its centre: a picture that is smooth on the sphere,
// poles included.
picture direction_picture(int width, int height) {
    picture p{width, height, bytes((size_t)width * height * 3)};
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            direction d = pixel_direction(width, height, i, j);
            uint8_t* px = &p.rgb[((size_t)j * width + i) * 3];
            px[0] = (uint8_t)std::lround(127.5 + 127.5 * d.x);
            px[1] = (uint8_t)std::lround(127.5 + 127.5 * d.y);
            px[2] = (uint8_t)std::lround(127.5 + 127.5 * d.z);
        }
    }
    return p;
}

struct face {
    image img{0, 0, nullptr};
    face() = default;
    face(const face&) = delete;
    ~face() { free_image(&img); }
    const uint8_t* at(int x, int y) const { return img.pixels + ((size_t)y * img.width + x) * 3; }
};

bytes bytes_of(const image& img, size_t count) { return bytes(img.pixels, img.pixels + count); }

// The cut done plainly: libm in double, the bilinear blend of the four pixels around the texel's
// direction, wrapping left and right, holding at the top and bottom rows.
void reference_texel(const picture& p, direction d, double out[3]) {
    double s = (longitude_of(d) / (2 * PI) + 0.5) * p.width - 0.5;
    double t = (0.5 - latitude_of(d) / PI) * p.height - 0.5;
    double i0 = std::floor(s), j0 = std::floor(t);
    double ws = s - i0, wt = t - j0;
    auto col = [&](double i) { return (int)(((long)i % p.width + p.width) % p.width); };
    auto row = [&](double j) { return (int)std::min(std::max(j, 0.0), p.height - 1.0); };
    for (int c = 0; c < 3; c++) {
        auto px = [&](double i, double j) { return (double)p.rgb[((size_t)row(j) * p.width + col(i)) * 3 + c]; };
        double top = px(i0, j0) * (1 - ws) + px(i0 + 1, j0) * ws;
        double bottom = px(i0, j0 + 1) * (1 - ws) + px(i0 + 1, j0 + 1) * ws;
        out[c] = top * (1 - wt) + bottom * wt;
    }
}

}  // namespace

// W / pi keeps every pixel of the equator: rounded down to a multiple of 8, at least 8.
TEST(Equirect, FaceSizeIsTheWidthOverPiInEights) {
    const int cases[][2] = {{1, 8}, {7, 8}, {50, 8}, {51, 16}, {400, 120}, {4096, 1296}, {8192, 2600}, {14848, 4720}};
    for (const auto& c : cases) EXPECT_EQ(equirect_face_size(c[0]), c[1]) << c[0];
}

// On a picture whose red channel is its column (256 columns) and whose green is twice its row (128
// rows), a texel's levels give back the picture position it sampled; blue is the column shifted by
// half a turn, for the longitudes where red wraps. Centres and corners of every file, with the
// angles that the file's place on the cube gives them.
TEST(Equirect, FaceCentresAndCornersLookWhereTheirFilesFace) {
    picture p{256, 128, bytes(256 * 128 * 3)};
    for (int j = 0; j < 128; j++) {
        for (int i = 0; i < 256; i++) {
            uint8_t* px = &p.rgb[((size_t)j * 256 + i) * 3];
            px[0] = (uint8_t)i;
            px[1] = (uint8_t)(2 * j);
            px[2] = (uint8_t)(i + 128);
        }
    }
    const int size = 64;
    const double corner = std::atan(std::sqrt(0.5)) / DEG;  // 35.26: the latitude of a cube corner
    const double pole = 90 - std::atan(std::sqrt(2.0) / size) / DEG;  // the texels around a pole
    struct spot {
        int x, y;          // texel
        double lon, lat;   // degrees
    };
    const int far = size - 1;
    // The texels half a texel in from each corner and the four around the centre, per file.
    auto side = [&](double centre) {
        return std::vector<spot>{{0, 0, centre - 45, corner},       {far, 0, centre + 45, corner},
                                 {0, far, centre - 45, -corner},    {far, far, centre + 45, -corner},
                                 {size / 2, size / 2, centre, 0.0}, {size / 2 - 1, size / 2 - 1, centre, 0.0}};
    };
    const std::vector<spot> files[6] = {
        side(0), side(90), side(180), side(-90),
        // Up: the front at the bottom edge, the back at the top; down: the front at the top edge.
        {{0, far, -45, corner}, {far, far, 45, corner}, {0, 0, -135, corner}, {far, 0, 135, corner},
         {size / 2, size / 2, 45, pole}, {size / 2 - 1, size / 2 - 1, -135, pole}},
        {{0, 0, -45, -corner}, {far, 0, 45, -corner}, {0, far, -135, -corner}, {far, far, 135, -corner},
         {size / 2, size / 2, 135, -pole}, {size / 2 - 1, size / 2 - 1, -45, -pole}},
    };
    image in = p.record();
    for (int file = 0; file < 6; file++) {
        face f;
        ASSERT_TRUE(cut_equirect_face(&in, file, size, &f.img));
        ASSERT_EQ(f.img.width, size);
        ASSERT_EQ(f.img.height, size);
        for (const spot& s : files[file]) {
            SCOPED_TRACE("file " + std::to_string(file) + " texel " + std::to_string(s.x) + "," +
                         std::to_string(s.y));
            const uint8_t* px = f.at(s.x, s.y);
            // Texel centres lie half a texel inside the corners: within 0.45 degrees of longitude and
            // 0.3 of latitude here, under half a column and a third of a row.
            double lon = std::remainder(s.lon, 360.0);
            double column = (lon + 180) / 360 * 256 - 0.5;
            bool use_red = std::fabs(lon) < 150;  // red jumps from 255 to 0 at longitude 180
            double level = use_red ? px[0] : px[2];
            double expected = use_red ? column : std::fmod(column + 128, 256.0);
            EXPECT_NEAR(level, expected, 1.0) << "longitude " << lon;
            double row = (90 - s.lat) / 180 * 128 - 0.5;
            EXPECT_NEAR(px[1] / 2.0, std::min(std::max(row, 0.0), 127.0), 0.8) << "latitude " << s.lat;
        }
    }
}

// Every texel of every file, on noise (where any error of direction or weight shows), equals the plain
// double-precision cut within one level, and mostly exactly; for several picture and face sizes,
// square and odd ones included.
TEST(Equirect, EqualsAPlainDoublePrecisionCut) {
    const int cases[][3] = {{256, 128, 64}, {203, 101, 50}, {64, 64, 16}, {90, 30, 33}, {16, 8, 1}, {8, 4, 3}};
    for (const auto& c : cases) {
        picture p = noise_picture(c[0], c[1], (unsigned)(c[0] * 7 + c[2]));
        image in = p.record();
        const int size = c[2];
        long exact = 0, total = 0;
        int worst = 0;
        for (int file = 0; file < 6; file++) {
            face f;
            ASSERT_TRUE(cut_equirect_face(&in, file, size, &f.img));
            for (int y = 0; y < size; y++) {
                for (int x = 0; x < size; x++) {
                    double want[3];
                    reference_texel(p, texel_direction(file, size, x, y), want);
                    for (int k = 0; k < 3; k++) {
                        int d = std::abs((int)f.at(x, y)[k] - (int)std::lround(want[k]));
                        worst = std::max(worst, d);
                        exact += d == 0;
                        total++;
                    }
                }
            }
        }
        EXPECT_LE(worst, 1) << c[0] << "x" << c[1] << " face " << size;
        EXPECT_GE(exact, total * 99 / 100) << c[0] << "x" << c[1] << " face " << size;
    }
}

// The cut as the processor's vector units do it equals the plain routines byte for byte: faces whose
// rows end in a partial group of four, pictures of odd sizes, and the picture's last row.
TEST(Equirect, VectorCutEqualsThePlainOne) {
    const int cases[][3] = {{256, 128, 64}, {203, 101, 50}, {90, 30, 33}, {17, 9, 7}, {5, 3, 6}, {1, 1, 5}, {640, 320, 163}};
    for (const auto& c : cases) {
        picture p = noise_picture(c[0], c[1], (unsigned)(c[0] + c[1] + c[2]));
        image in = p.record();
        for (int file = 0; file < 6; file++) {
            face fast, plain;
            ASSERT_TRUE(cut_equirect_face(&in, file, c[2], &fast.img));
            ASSERT_TRUE(cut_equirect_face_plain(&in, file, c[2], &plain.img));
            const size_t bytes = (size_t)c[2] * c[2] * 3;
            EXPECT_EQ(bytes_of(fast.img, bytes), bytes_of(plain.img, bytes))
                << c[0] << "x" << c[1] << " file " << file << " size " << c[2];
        }
    }
}

// The transposed cut, which the viewer takes for the slots it turns a quarter, holds the plain
// upright cut's texel (x, y) at row x, column y: the whole sphere at sizes with and without a partial
// group of eight and with columns longer than one run of texels, a picture so low that the side
// faces' columns reach its last row, a wrapping band with texels outside it, a narrow field, and a
// posed picture.
// A picture of width x height placed on the sphere, and the face size to cut it at.
struct placed_case {
    int width, height, size;
    double centre, top, across, down, pitch, roll;
    panorama_placement placement() const {
        panorama_placement p = full_sphere_placement(width, height);
        p.centre_longitude = centre;
        p.top_latitude = top;
        p.width_degrees = across;
        p.height_degrees = down;
        p.pose_pitch = pitch;
        p.pose_roll = roll;
        return p;
    }
};

TEST(Equirect, TransposedCutIsThePlainCutMirroredAboutTheDiagonal) {
    const placed_case cases[] = {
        {256, 128, 64, 0, 90, 360, 180, 0, 0},    {203, 101, 37, 0, 90, 360, 180, 0, 0},
        {300, 60, 50, 20, 30, 360, 60, 0, 0},     {120, 90, 41, -35, 25, 80, 60, 0, 0},
        {256, 128, 33, 0, 90, 360, 180, 20, -10}, {1024, 512, 300, 0, 90, 360, 180, 0, 0},
        {64, 6, 40, 0, 90, 360, 180, 0, 0},
    };
    for (const placed_case& c : cases) {
        picture p = noise_picture(c.width, c.height, (unsigned)(c.width * 7 + c.size));
        image in = p.record();
        const panorama_placement placement = c.placement();
        for (int file = 0; file < 6; file++) {
            face turned, plain;
            ASSERT_TRUE(cut_placed_face_transposed(&in, &placement, file, c.size, &turned.img));
            ASSERT_TRUE(cut_placed_face_plain(&in, &placement, file, c.size, &plain.img));
            int wrong = 0;
            for (int y = 0; y < c.size; y++)
                for (int x = 0; x < c.size; x++) wrong += memcmp(turned.at(y, x), plain.at(x, y), 3) != 0;
            EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " file " << file << " size " << c.size;
        }
    }
}

// Each variant the processor runs, forced in turn, equals the plain cut byte for byte, upright,
// transposed and in a band of rows from a window of the picture: so the SSE2 routines are held to
// the definition on a processor that would take AVX2, as well as the AVX2 ones. Whole spheres whose
// rows end in partial groups of four and eight, a picture so low that the columns reach its last
// row, a wrapping band with texels outside it, a narrow field, and a posed picture.
TEST(Equirect, EveryVariantEqualsThePlainCut) {
    const placed_case cases[] = {
        {256, 128, 64, 0, 90, 360, 180, 0, 0},  {203, 101, 37, 0, 90, 360, 180, 0, 0},
        {90, 30, 43, 0, 90, 360, 180, 0, 0},    {64, 6, 29, 0, 90, 360, 180, 0, 0},
        {300, 60, 50, 20, 30, 360, 60, 0, 0},   {120, 90, 41, -35, 25, 80, 60, 0, 0},
        {256, 128, 33, 0, 90, 360, 180, 20, -10},
    };
    const cut_variant variants[] = {CUT_PLAIN, CUT_SSE2, CUT_AVX2};
    int variants_run = 0;
    for (cut_variant variant : variants) {
        if (!cut_variant_runs(variant)) continue;
        ASSERT_TRUE(cut_force_variant(variant));
        variants_run++;
        for (const placed_case& c : cases) {
            picture p = noise_picture(c.width, c.height, (unsigned)(c.width * 5 + c.size));
            image in = p.record();
            const panorama_placement placement = c.placement();
            for (int file = 0; file < 6; file++) {
                const std::string where = "variant " + std::to_string(variant) + " " + std::to_string(c.width) + "x" +
                                          std::to_string(c.height) + " file " + std::to_string(file);
                face plain, upright, turned;
                ASSERT_TRUE(cut_placed_face_plain(&in, &placement, file, c.size, &plain.img));
                ASSERT_TRUE(cut_placed_face(&in, &placement, file, c.size, &upright.img));
                ASSERT_TRUE(cut_placed_face_transposed(&in, &placement, file, c.size, &turned.img));
                const size_t face_bytes = (size_t)c.size * c.size * 3;
                EXPECT_EQ(bytes_of(upright.img, face_bytes), bytes_of(plain.img, face_bytes)) << where;
                int wrong = 0;
                for (int y = 0; y < c.size; y++)
                    for (int x = 0; x < c.size; x++) wrong += memcmp(turned.at(y, x), plain.at(x, y), 3) != 0;
                EXPECT_EQ(wrong, 0) << where << " transposed";
                // The face's middle rows from a window of only the picture rows they read.
                const int from = c.size / 3, to = c.size - c.size / 4;
                int first = 0, last = 0;
                if (!placed_face_band_rows(c.width, c.height, &placement, file, c.size, from, to, &first, &last))
                    continue;  // every texel of the band outside the picture
                // The window's rows in a buffer of their own, so that a read beyond them shows.
                const long row_bytes = (long)c.width * 3, face_row_bytes = (long)c.size * 3;
                const bytes rows(p.rgb.begin() + first * row_bytes, p.rgb.begin() + (last + 1) * row_bytes);
                const picture_window window = {rows.data(), c.width, c.height, first, last - first + 1};
                bytes band((size_t)((to - from) * face_row_bytes));
                ASSERT_TRUE(cut_placed_face_band(&window, &placement, file, c.size, from, to, band.data())) << where;
                const uint8_t* want = plain.img.pixels + from * face_row_bytes;
                EXPECT_EQ(band, bytes(want, want + band.size())) << where << " band";
            }
        }
    }
    EXPECT_GE(variants_run, 2);
    cut_force_variant(cut_variant_runs(CUT_AVX2) ? CUT_AVX2 : CUT_SSE2);
}

// The cut handed out in bands: every band size, from the top and from the bottom, upright and
// transposed, gives the plain cut's rows in that order; a sink that refuses a band ends the cut.
struct band_collector {
    int size;
    bytes rows;  // in the order handed out
    int refuse_after = -1;  // bands taken before refusing; -1: never
    int bands = 0;
};

bool collect_band(void* context, uint8_t* rows, int count) {
    band_collector* c = (band_collector*)context;
    if (c->refuse_after >= 0 && c->bands == c->refuse_after) return false;
    c->bands++;
    c->rows.insert(c->rows.end(), rows, rows + (size_t)count * c->size * 3);
    return true;
}

TEST(Equirect, BandsOfRowsAreThePlainCutsRowsInOrder) {
    picture p = noise_picture(203, 101, 5);
    image in = p.record();
    const panorama_placement whole = full_sphere_placement(203, 101);
    panorama_placement posed = whole;
    posed.pose_pitch = 15;
    const int size = 37;
    const panorama_placement* placements[] = {&whole, &posed};
    for (const panorama_placement* placement : placements) {
        for (int file = 0; file < 6; file++) {
            face plain;
            ASSERT_TRUE(cut_placed_face_plain(&in, placement, file, size, &plain.img));
            for (int transposed = 0; transposed < 2; transposed++) {
                for (int bottom_up = 0; bottom_up < 2; bottom_up++) {
                    for (int band : {1, 5, 16, 37, 100}) {
                        band_collector c{size, {}};
                        ASSERT_TRUE(cut_placed_face_rows(&in, placement, file, size, transposed, bottom_up, band,
                                                         collect_band, &c));
                        bytes want;
                        for (int i = 0; i < size; i++) {
                            const int r = bottom_up ? size - 1 - i : i;
                            for (int k = 0; k < size; k++) {
                                const uint8_t* t = transposed ? plain.at(r, k) : plain.at(k, r);
                                want.insert(want.end(), t, t + 3);
                            }
                        }
                        EXPECT_EQ(c.rows, want) << "file " << file << " transposed " << transposed << " bottom up "
                                                << bottom_up << " band " << band << " pitch " << placement->pose_pitch;
                    }
                }
            }
        }
    }
    band_collector refusing{size, {}, 2};
    EXPECT_FALSE(cut_placed_face_rows(&in, &whole, 0, size, false, false, 5, collect_band, &refusing));
    EXPECT_EQ(refusing.bands, 2);
    band_collector unused{size, {}};
    EXPECT_FALSE(cut_placed_face_rows(&in, &whole, 0, size, false, false, 0, collect_band, &unused));
    EXPECT_FALSE(cut_placed_face_rows(&in, &whole, 6, size, false, false, 5, collect_band, &unused));
    EXPECT_EQ(unused.bands, 0);
}

// Which file and texel a direction falls on: the file that faces it most.
void texel_of(direction d, int size, int* file, int* x, int* y) {
    double best = -1;
    for (int f = 0; f < 6; f++) {
        const double(*a)[3] = file_axes[f];
        double forward = d.x * a[2][0] + d.y * a[2][1] + d.z * a[2][2];
        if (forward <= best) continue;
        best = forward;
        *file = f;
        double u = (d.x * a[0][0] + d.y * a[0][1] + d.z * a[0][2]) / forward;
        double v = (d.x * a[1][0] + d.y * a[1][1] + d.z * a[1][2]) / forward;
        *x = std::min(std::max((int)std::floor((u + 1) / 2 * size), 0), size - 1);
        *y = std::min(std::max((int)std::floor((v + 1) / 2 * size), 0), size - 1);
    }
}

// On a picture that is smooth on the sphere, each border texel differs from its neighbour across the
// seam (found through their directions, on whichever file it lies) no more than from its neighbour
// inside its own face; likewise the texels around each pole. A file turned or mirrored the wrong way
// puts far directions side by side.
TEST(Equirect, ContinuousAcrossEverySeamAndAtThePoles) {
    picture p = direction_picture(512, 256);
    image in = p.record();
    const int size = 128;
    face faces[6];
    for (int file = 0; file < 6; file++) ASSERT_TRUE(cut_equirect_face(&in, file, size, &faces[file].img));
    auto difference = [&](int fa, int xa, int ya, int fb, int xb, int yb) {
        int worst = 0;
        for (int k = 0; k < 3; k++)
            worst = std::max(worst, std::abs((int)faces[fa].at(xa, ya)[k] - (int)faces[fb].at(xb, yb)[k]));
        return worst;
    };
    // Neighbouring texels inside a face differ by at most about 127.5 x 2 / size levels (plus rounding).
    const int bound = 4;
    int seams_seen[6][6] = {};
    for (int file = 0; file < 6; file++) {
        for (int i = 0; i < size; i++) {
            // The four borders: texel, and the step outward in face coordinates.
            const int border[4][4] = {{i, 0, 0, -1}, {i, size - 1, 0, 1}, {0, i, -1, 0}, {size - 1, i, 1, 0}};
            for (const auto& b : border) {
                double u = (2.0 * (b[0] + b[2]) + 1) / size - 1, v = (2.0 * (b[1] + b[3]) + 1) / size - 1;
                int nf = 0, nx = 0, ny = 0;
                texel_of(face_direction(file, u, v), size, &nf, &nx, &ny);
                ASSERT_NE(nf, file);
                seams_seen[file][nf]++;
                EXPECT_LE(difference(file, b[0], b[1], nf, nx, ny), bound)
                    << "file " << file << " texel " << b[0] << "," << b[1] << " and file " << nf << " texel "
                    << nx << "," << ny;
            }
        }
    }
    // Every file meets the four files around it and never the one opposite.
    const int opposite[6] = {2, 3, 0, 1, 5, 4};
    for (int a = 0; a < 6; a++) {
        for (int b = 0; b < 6; b++) {
            if (a == b || b == opposite[a]) {
                EXPECT_EQ(seams_seen[a][b], 0) << a << " " << b;
            } else {
                EXPECT_GE(seams_seen[a][b], size) << a << " " << b;
            }
        }
    }
    // The four texels around each pole look at directions a texel apart, at four longitudes.
    for (int file : {4, 5}) {
        const int c = size / 2;
        EXPECT_LE(difference(file, c - 1, c - 1, file, c, c), bound);
        EXPECT_LE(difference(file, c - 1, c, file, c, c - 1), bound);
        EXPECT_LE(difference(file, c, c - 1, file, c - 1, c), bound);
    }
}

// Pictures of every small size, whole-sphere by definition, and faces of every small size: the
// cut stays inside the picture (the sanitizer build checks the reads) and a one-colour picture gives
// that colour everywhere.
TEST(Equirect, AnySizeOfPictureAndFace) {
    for (int width = 1; width <= 9; width++) {
        for (int height = 1; height <= 5; height++) {
            picture p{width, height, bytes((size_t)width * height * 3)};
            for (size_t i = 0; i < p.rgb.size(); i += 3) {
                p.rgb[i] = 10;
                p.rgb[i + 1] = 200;
                p.rgb[i + 2] = 255;
            }
            image in = p.record();
            for (int size : {1, 2, 3, 7}) {
                for (int file = 0; file < 6; file++) {
                    face f;
                    ASSERT_TRUE(cut_equirect_face(&in, file, size, &f.img));
                    for (int t = 0; t < size * size; t++) {
                        const uint8_t* px = f.img.pixels + t * 3;
                        ASSERT_TRUE(px[0] == 10 && px[1] == 200 && px[2] == 255)
                            << width << "x" << height << " size " << size << " file " << file;
                    }
                }
            }
        }
    }
}

TEST(Equirect, RefusesWhatItCannotCut) {
    picture p = noise_picture(8, 4, 1);
    image in = p.record();
    image empty{0, 0, nullptr};
    image no_pixels{8, 4, nullptr};
    image out{0, 0, nullptr};
    EXPECT_FALSE(cut_equirect_face(&empty, 0, 2, &out));
    EXPECT_FALSE(cut_equirect_face(&no_pixels, 0, 2, &out));
    EXPECT_FALSE(cut_equirect_face(&in, -1, 2, &out));
    EXPECT_FALSE(cut_equirect_face(&in, 6, 2, &out));
    EXPECT_FALSE(cut_equirect_face(&in, 0, 0, &out));
    EXPECT_FALSE(cut_equirect_face(&in, 0, 30000, &out));  // 2.7 GB of face
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(out.width, 0);
}
