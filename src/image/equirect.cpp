// The equirectangular cut: each texel of a face sampled bilinearly from the picture at the direction
// of its centre.
//
// A texel (x, y) of a face of size F has its centre at u = (2x + 1 - F) / F to the right and
// v = (2y + 1 - F) / F down, both in -1 .. 1; in cube coordinates (+x right, +y down, +z ahead in the
// start view) its direction is, by file: 0 (u, v, 1), 1 (1, v, -u), 2 (-u, v, -1), 3 (-1, v, u),
// 4 (u, -1, v), 5 (u, 1, -v): the file as the viewer shows it when looking straight at it. Longitude
// is atan2(x, z), latitude atan2(-y, hypot(x, z)).
//
// The geometry spares most of the trigonometry. On a side face (files 0 to 3) the longitude is the
// file's own plus atan(u), a function of the column alone, so the picture columns and their weight
// are worked out once per face column. The latitude is -atan(v / hypot(u, 1)): per texel one product
// and one arctangent of an argument within -1 .. 1, which a polynomial gives in float to about 1e-7
// radians (a thousandth of a pixel of the widest picture). On the up and down faces both angles vary
// per texel: one division each brings them into the polynomial's range.
#include "image/equirect.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

static const double PI = 3.14159265358979323846;
// A face's RGB bytes must fit in a signed 32-bit int, as a picture's do.
static const int64_t MAX_FACE_BYTES = INT32_MAX;

// The picture being cut, with the factors from angles (radians) to its column and row coordinates:
// column coordinate s = longitude x column_scale + column_offset, row t = colatitude x row_scale - 0.5.
struct picture_view {
    const uint8_t* pixels;
    int width;
    int height;
    size_t stride;  // bytes per row
    float column_scale;  // W / 2 pi
    float column_offset;  // W / 2 - 0.5: longitude 0 is the picture's middle
    float row_scale;  // H / pi
};

// atan(a) for -1 <= a <= 1, in float, within 1.1e-7 radians: a + a z P(z), z = a^2, with P fitted to
// the least maximum error over the interval. Odd in a, as atan is.
static inline float atan_unit(float a) {
    float z = a * a;
    float p = -4.355402878e-03f;
    p = p * z + 2.304012547e-02f;
    p = p * z - 5.777357494e-02f;
    p = p * z + 9.794233514e-02f;
    p = p * z - 1.397658174e-01f;
    p = p * z + 1.996270392e-01f;
    p = p * z - 3.333165903e-01f;
    return a + a * z * p;
}

// atan2(y, x) in float, within about 2e-7 radians: the smaller magnitude over the larger is within
// 0 .. 1, and the octant is put back by the identities atan(1 / q) = pi / 2 - atan(q),
// atan2(y, -x) = pi - atan2(y, x) and atan2(-y, x) = -atan2(y, x). Gives 0 for (0, 0).
static inline float atan2_fast(float y, float x) {
    float ax = std::fabs(x), ay = std::fabs(y);
    float big = ax > ay ? ax : ay;
    float small = ax > ay ? ay : ax;
    float r = atan_unit(big > 0.0f ? small / big : 0.0f);
    if (ay > ax) r = (float)(PI / 2) - r;
    if (x < 0.0f) r = (float)PI - r;
    return y < 0.0f ? -r : r;
}

// The two picture columns left and right of a point between columns, as byte offsets in a row,
// wrapping across the left and right edges, and the weight of the right one.
struct column_pair {
    uint32_t left;
    uint32_t right;
    float weight;
};

// Column i (anywhere from -W to 2W - 1) and the next one, with the right one's weight.
static inline column_pair column_pair_at(const picture_view& p, int i, float weight) {
    if (i >= p.width) i -= p.width;
    if (i < 0) i += p.width;
    int next = i + 1 == p.width ? 0 : i + 1;
    return {(uint32_t)i * 3u, (uint32_t)next * 3u, weight};
}

// One texel from row coordinate t (any value; held at the top and bottom rows) and a column pair:
// the four pixels around it weighted bilinearly, rounded to the nearest level.
static inline void sample(const picture_view& p, float t, const column_pair& c, uint8_t* out) {
    // t + 1 > 0 within the rows, so truncation is floor there; rows beyond either end are held.
    float shifted = t + 1.0f;
    int j = shifted > 0.0f ? (int)shifted - 1 : -1;
    float weight = t - (float)j;
    int j0 = j, j1 = j + 1;
    if (j0 < 0) j0 = 0;
    if (j1 < 0) j1 = 0;
    if (j0 > p.height - 1) j0 = p.height - 1;
    if (j1 > p.height - 1) j1 = p.height - 1;
    const uint8_t* top = p.pixels + (size_t)j0 * p.stride;
    const uint8_t* bottom = p.pixels + (size_t)j1 * p.stride;
    for (int k = 0; k < 3; k++) {
        float a = top[c.left + k], b = top[c.right + k];
        float d = bottom[c.left + k], e = bottom[c.right + k];
        float upper = a + (b - a) * c.weight;
        float lower = d + (e - d) * c.weight;
        // A blend of levels 0 .. 255: the sum stays within -0.5 .. 255.5 (float rounding included),
        // so truncation rounds to the nearest level.
        out[k] = (uint8_t)(upper + (lower - upper) * weight + 0.5f);
    }
}

// The centre of texel index i of a face of size F, in -1 .. 1.
static inline double texel_centre(int i, int size) {
    return (2.0 * i + 1.0 - size) / size;
}

// Files 0 to 3: the side faces, whose centres look at longitudes 0, 90, 180 and 270 degrees.
static bool cut_side(const picture_view& p, int file, int size, uint8_t* out) {
    column_pair* columns = (column_pair*)malloc(sizeof(column_pair) * (size_t)size);
    float* inverse_radius = (float*)malloc(sizeof(float) * (size_t)size);
    if (!columns || !inverse_radius) {
        free(columns);
        free(inverse_radius);
        return false;
    }
    for (int x = 0; x < size; x++) {
        double u = texel_centre(x, size);
        // The longitude in double: the column coordinate of file 2 reaches 1.125 W before wrapping.
        double longitude = file * (PI / 2) + std::atan(u);
        double s = longitude * (p.width / (2 * PI)) + (p.width / 2.0 - 0.5);
        double left = std::floor(s);
        columns[x] = column_pair_at(p, (int)left, (float)(s - left));
        inverse_radius[x] = (float)(1.0 / std::sqrt(1.0 + u * u));  // over the horizontal length
    }
    // Latitude -atan(v / hypot(u, 1)) gives row coordinate H / 2 - 0.5 + atan(v / hypot(u, 1)) H / pi.
    float middle_row = (float)(p.height / 2.0 - 0.5);
    for (int y = 0; y < size; y++) {
        float v = (float)texel_centre(y, size);
        uint8_t* row = out + (size_t)y * size * 3;
        for (int x = 0; x < size; x++) {
            float t = middle_row + atan_unit(v * inverse_radius[x]) * p.row_scale;
            sample(p, t, columns[x], row + (size_t)x * 3);
        }
    }
    free(columns);
    free(inverse_radius);
    return true;
}

// Files 4 (up) and 5 (down). Up, texel (u, v) looks along (u, -1, v): longitude atan2(u, v) and
// colatitude atan(hypot(u, v)). Down, it looks along (u, 1, -v): longitude atan2(u, -v), and the same
// angle from the nadir.
static void cut_pole(const picture_view& p, int file, int size, uint8_t* out) {
    float depth_sign = file == 4 ? 1.0f : -1.0f;
    for (int y = 0; y < size; y++) {
        float v = (float)texel_centre(y, size);
        float z = depth_sign * v;  // the direction's z
        uint8_t* row = out + (size_t)y * size * 3;
        for (int x = 0; x < size; x++) {
            float u = (float)texel_centre(x, size);
            float longitude = atan2_fast(u, z);
            float from_pole = atan2_fast(std::sqrt(u * u + v * v), 1.0f);
            float t = from_pole * p.row_scale - 0.5f;
            if (file == 5) t = (float)p.height - 1.0f - t;
            // s lies within -0.5 .. W - 0.5 up to float rounding, so truncating s + 1 is floor(s) + 1.
            float s = longitude * p.column_scale + p.column_offset;
            int left = (int)(s + 1.0f) - 1;
            sample(p, t, column_pair_at(p, left, s - (float)left), row + (size_t)x * 3);
        }
    }
}

int equirect_face_size(int width) {
    return width / 4 > 1 ? width / 4 : 1;
}

bool cut_equirect_face(const image* picture, int file, int size, image* face) {
    if (!picture->pixels || picture->width <= 0 || picture->height <= 0) return false;
    if ((int64_t)picture->width * 3 > UINT32_MAX) return false;  // column offsets are 32-bit
    if (file < 0 || file > 5 || size <= 0 || (int64_t)size * size > MAX_FACE_BYTES / 3) return false;
    size_t bytes = (size_t)size * (size_t)size * 3;
    uint8_t* pixels = (uint8_t*)malloc(bytes);
    if (!pixels) return false;
    picture_view p = {picture->pixels,
                      picture->width,
                      picture->height,
                      (size_t)picture->width * 3,
                      (float)(picture->width / (2 * PI)),
                      (float)(picture->width / 2.0 - 0.5),
                      (float)(picture->height / PI)};
    if (file < 4) {
        if (!cut_side(p, file, size, pixels)) {
            free(pixels);
            return false;
        }
    } else {
        cut_pole(p, file, size, pixels);
    }
    face->width = size;
    face->height = size;
    face->pixels = pixels;
    return true;
}
