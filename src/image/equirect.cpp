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
//
// Each face row goes in three passes: the picture coordinates of all its texels, then their pixel
// places and weights, then the blends. This file holds the geometry, the faces and the plain
// routines of the passes, which are the definition (cut_equirect_face_plain and the other _plain
// cuts, for the tests). The first two passes are plain float and integer arithmetic over arrays,
// which equirect_sse2.cpp and equirect_avx2.cpp do four and eight texels at a time, with the blends
// taking the four pixels of a texel at once; they give the same bytes, and the cut takes the
// routines of the best the processor has (equirect_choice.cpp), once per cut. Columns u and -u of a
// face lie as far from the horizon and from the poles, so the vector cut of the whole sphere works out
// the rows of a row's left half and copies them to its right.
#include "image/equirect.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/equirect_kernels.h"

static const double PI = 3.14159265358979323846;
// A face's RGB bytes, and the picture's, must fit in a signed 32-bit int: pixel places are 32-bit.
static const int64_t MAX_BYTES = INT32_MAX;

// ---- the arctangents ---------------------------------------------------------------------------

static inline float atan_unit(float a) {
    float z = a * a;
    float p = ATAN_P[0];
    for (int k = 1; k < 7; k++) p = p * z + ATAN_P[k];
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
    if (ay > ax) r = HALF_PI - r;
    if (x < 0.0f) r = FLOAT_PI - r;
    return y < 0.0f ? -r : r;
}

// ---- pass 1: picture coordinates of one face row ---------------------------------------------

// Side faces: row coordinate H / 2 - 0.5 + atan(v / hypot(u, 1)) H / pi, with inverse_radius the
// face column's 1 / hypot(u, 1).
void cut_side_rows_plain(const picture_view& p, float v, const float* inverse_radius, int count, float* t) {
    const float middle = p.equator_row;
    for (int x = 0; x < count; x++) t[x] = middle + atan_unit(v * inverse_radius[x]) * p.row_scale;
}

// Up and down faces, texel (u, v): longitude atan2(u, z), as column coordinates.
void cut_pole_columns_plain(const picture_view& p, float z, const float* u, int count, float* s) {
    for (int x = 0; x < count; x++) s[x] = atan2_fast(u[x], z) * p.column_scale + p.column_offset;
}

// And the angle atan2(hypot(u, v), 1) from the pole, counted in rows from row_base in the direction
// row_sign.
void cut_pole_rows_plain(const picture_view& p, float v, float row_base, float row_sign, const float* u, int count,
                         float* t) {
    const float vv = v * v;
    for (int x = 0; x < count; x++) t[x] = row_base + row_sign * (atan2_fast(std::sqrt(u[x] * u[x] + vv), 1.0f) * p.row_scale);
}

// ---- pass 2: pixel places and weights --------------------------------------------------------

static inline int32_t weight_pair(int w) {
    return (int32_t)((uint32_t)w << 16 | (uint32_t)(WEIGHT_ONE - w));
}

// Column coordinates within -1 .. W (the callers' bound), wrapped across the left and right edges.
// s + 1 is positive, so truncation is floor + 1; float rounding may put s one step past either end,
// and s a hair below an integer may round its weight up to one.
void cut_column_places_plain(const picture_view& p, const float* s, int count, places out) {
    for (int x = 0; x < count; x++) {
        int i = (int)(s[x] + 1.0f) - 1;
        int w = (int)((s[x] - (float)i) * (float)WEIGHT_ONE + 0.5f);
        if (w > WEIGHT_ONE) w = WEIGHT_ONE;
        if (i < 0) i += p.width;
        if (i > p.width - 1) i -= p.width;
        int next = i + 1 == p.width ? 0 : i + 1;
        out.first[x] = i * 3;
        out.second[x] = next * 3;
        out.weight[x] = weight_pair(w);
    }
}

// Picture row j as a row of the window, -1 above it and rows below it (never so for the whole picture).
static inline int window_row(const picture_view& p, int j) {
    j -= p.first_row;
    return j < -1 ? -1 : j > p.rows ? p.rows : j;
}

// Row coordinates within -1 .. H (the callers' bound), held at the top and bottom rows, as rows of
// the window.
void cut_row_places_plain(const picture_view& p, const float* t, int count, places out) {
    const int last = p.height - 1;
    for (int x = 0; x < count; x++) {
        int j = (int)(t[x] + 1.0f) - 1;
        int w = (int)((t[x] - (float)j) * (float)WEIGHT_ONE + 0.5f);
        if (w > WEIGHT_ONE) w = WEIGHT_ONE;
        out.first[x] = window_row(p, j < 0 ? 0 : j > last ? last : j) * p.stride;
        out.second[x] = window_row(p, j + 1 < 0 ? 0 : j + 1 > last ? last : j + 1) * p.stride;
        out.weight[x] = weight_pair(w);
    }
}

// ---- pass 3: the blends ----------------------------------------------------------------------

// For each channel the upper and lower rows' blends, then theirs, rounded to the nearest level.
static inline void blend_plain(const texel_source& q, uint8_t* out) {
    int wx = (uint32_t)q.wx >> 16, wy = (uint32_t)q.wy >> 16;
    for (int k = 0; k < 3; k++) {
        int shift = 8 * k;
        int a = q.a >> shift & 255, b = q.b >> shift & 255, d = q.d >> shift & 255, e = q.e >> shift & 255;
        int upper = (a * (WEIGHT_ONE - wx) + b * wx) >> DROP;
        int lower = (d * (WEIGHT_ONE - wx) + e * wx) >> DROP;
        out[k] = (uint8_t)((upper * (WEIGHT_ONE - wy) + lower * wy + (1 << (WEIGHT_BITS + ROW_BITS - 1))) >>
                           (WEIGHT_BITS + ROW_BITS));
    }
}

// Texels from .. to - 1 of a face row of count texels from their places; texels marked in outside
// (null: none) are black.
static void blend_texels_plain(const picture_view& p, places columns, places rows, const uint8_t* outside, int from,
                               int to, int, uint8_t* row) {
    const uint8_t* end = p.pixels + (size_t)p.stride * p.rows;
    const int32_t last_row = p.stride * (p.rows - 1);
    uint8_t* out = row + (size_t)from * 3;
    for (int x = from; x < to; x++, out += 3) {
        if (outside && outside[x]) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        blend_plain(texel_at(p.pixels, end, last_row, columns, rows, x), out);
    }
}

static void blend_row_plain(const picture_view& p, places columns, places rows, const uint8_t* outside, int count,
                            uint8_t* row) {
    blend_texels_plain(p, columns, rows, outside, 0, count, count, row);
}

const cut_kernels cut_plain_kernels = {
    cut_side_rows_plain, cut_pole_columns_plain, cut_pole_rows_plain, cut_column_places_plain, cut_row_places_plain,
    blend_row_plain,     blend_texels_plain,     nullptr,             false,
};

// ---- the faces ---------------------------------------------------------------------------------

// The centre of texel index i of a face of size F, in -1 .. 1.
static inline double texel_centre(int i, int size) {
    return (2.0 * i + 1.0 - size) / size;
}

// Scratch of one cut, one array each of a face row's length: per-column values of the face, the
// row's picture coordinates, its places, and which of its texels lie outside the picture.
struct cut_scratch {
    float* column = nullptr;  // side faces: 1 / hypot(u, 1); poles and turned pictures: u
    float* s = nullptr;
    float* t = nullptr;
    float* down = nullptr;     // a transposed side face: v of each face row
    int32_t* words = nullptr;  // nine arrays of places: the columns', the rows', one column's repeated
    uint8_t* outside = nullptr;         // of the row
    uint8_t* column_outside = nullptr;  // side faces: of the face's columns
    places columns = {}, rows = {}, column_run = {};
    bool make(int size) {
        column = (float*)malloc(sizeof(float) * (size_t)size);
        s = (float*)calloc((size_t)size, sizeof(float));  // zeroed: gcc cannot see that a fill comes first
        t = (float*)malloc(sizeof(float) * (size_t)size);
        down = (float*)malloc(sizeof(float) * (size_t)size);
        words = (int32_t*)malloc(sizeof(int32_t) * 9 * (size_t)size);
        outside = (uint8_t*)calloc((size_t)size, 2);
        if (!column || !s || !t || !down || !words || !outside) return false;
        column_outside = outside + size;
        columns = {words, words + size, words + 2 * size};
        rows = {words + 3 * size, words + 4 * size, words + 5 * size};
        column_run = {words + 6 * size, words + 7 * size, words + 8 * size};
        return true;
    }
    void release() {
        free(column);
        free(s);
        free(t);
        free(down);
        free(words);
        free(outside);
    }
};

// ---- pictures that cover less than the sphere, or are turned ------------------------------------

// Column coordinates of any longitude brought within half a turn of the picture's middle column. A
// picture that wraps then has them within -0.5 .. W - 0.5; on one that does not, those beyond its
// edges are marked outside and the others held within its first and last columns, so that its edge
// pixels are sampled as they stand and never blended with the black beyond.
static void fold_columns(const picture_view& p, float* s, int count, uint8_t* outside) {
    const double middle = p.width / 2.0 - 0.5;
    const float last = (float)(p.width - 1);
    const float low = -0.5f, high = (float)p.width - 0.5f;
    for (int x = 0; x < count; x++) {
        double d = s[x] - middle;
        d -= std::floor(d / p.period + 0.5) * p.period;
        float c = (float)(middle + d);
        if (p.wraps) {
            outside[x] = 0;
            s[x] = c < low ? low : c >= high ? low : c;
            continue;
        }
        outside[x] = !(c >= low && c <= high);
        s[x] = c >= 0.0f && c <= last ? c : c > last ? last : 0.0f;
    }
}

// Marks the texels whose row coordinate lies above the picture's top or below its bottom, when it
// covers less than 180 degrees down, and brings their coordinates within the -1 .. H that row_places
// takes (a narrow field puts them far beyond); the others are held at its rows by row_places.
static void mark_rows(const picture_view& p, float* t, int count, uint8_t* outside) {
    if (p.north_row >= -0.5f && p.south_row <= (float)p.height - 0.5f) return;
    const float low = -0.5f, high = (float)p.height - 0.5f;
    for (int x = 0; x < count; x++) {
        if (t[x] >= low && t[x] <= high) continue;
        outside[x] = 1;
        t[x] = low;
    }
}

// The cube direction of face file texel (u, v), as the file comment of the cut gives it.
static void file_direction(int file, double u, double v, double d[3]) {
    static const double axes[6][3][3] = {
        // right, down, centre of each file's face
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    const double(*a)[3] = axes[file];
    for (int k = 0; k < 3; k++) d[k] = a[2][k] + u * a[0][k] + v * a[1][k];
}

// A turned picture: each texel's direction into the picture's own frame, then its longitude and
// latitude there. One routine for both variants.
static void turned_coordinates(const picture_view& p, int file, double v, const float* u, int count, float* s,
                               float* t) {
    const double* m = p.pose;
    for (int x = 0; x < count; x++) {
        double d[3];
        file_direction(file, u[x], v, d);
        const float px = (float)(m[0] * d[0] + m[1] * d[1] + m[2] * d[2]);
        const float py = (float)(m[3] * d[0] + m[4] * d[1] + m[5] * d[2]);
        const float pz = (float)(m[6] * d[0] + m[7] * d[1] + m[8] * d[2]);
        s[x] = atan2_fast(px, pz) * p.column_scale + p.column_offset;
        t[x] = p.equator_row + atan2_fast(py, std::sqrt(px * px + pz * pz)) * p.row_scale;
    }
}

// The rows a band of face rows takes from the picture: the least and the greatest byte offset of a
// row in the window that a texel not outside reads. Kept by the cuts of a band, to check the window or
// to find it.
struct row_span {
    int32_t low = INT32_MAX, high = INT32_MIN;
    void note(places rows, const uint8_t* outside, int count) {
        for (int x = 0; x < count; x++) {
            if (outside && outside[x]) continue;
            low = rows.first[x] < low ? rows.first[x] : low;
            high = rows.second[x] > high ? rows.second[x] : high;
        }
    }
};

// Where a cut's rows go: into the whole face at their places, or into a band of rows in the order
// they are made, handed to a sink whenever it is full and at the end. bottom_up makes them from the
// last row up.
struct row_output {
    uint8_t* pixels;  // the whole face, or the band
    int size;
    int band;  // rows of the band; 0 for the whole face
    bool bottom_up;
    face_rows_sink sink;
    void* context;
    int filled;
    bool ok;
    // The rows made: count of them from the first in the order (a band of a face: not transposed,
    // top down, into pixels without a sink); with need, only the picture rows they read noted there.
    int first, count;
    row_span* need;
    // Face row (or, transposed, face column) y of the order i-th made.
    int place(int i) const { return bottom_up ? size - 1 - (first + i) : first + i; }
    uint8_t* row(int y) { return row_ahead(y, 0); }
    // The row k after the next one to be done, which is face row y.
    uint8_t* row_ahead(int y, int k) { return pixels + (size_t)(band ? filled + k : y - first) * size * 3; }
    // After each row; false once the sink has refused a band, which ends the cut.
    bool done() {
        if (band && ++filled == band) flush();
        return ok;
    }
    void flush() {
        if (band && filled > 0 && ok) ok = sink(context, pixels, filled);
        filled = 0;
    }
};

static row_output whole_face(uint8_t* pixels, int size) {
    return row_output{pixels, size, 0, false, nullptr, nullptr, 0, true, 0, size, nullptr};
}

// ---- each kind of face ---------------------------------------------------------------------------

// Places half .. count - 1 from their mirror images count - 1 - x in the left half.
static void mirror_places(places p, int half, int count) {
    for (int x = half; x < count; x++) {
        p.first[x] = p.first[count - 1 - x];
        p.second[x] = p.second[count - 1 - x];
        p.weight[x] = p.weight[count - 1 - x];
    }
}


// A transposed side face: output row x is face column x, whose texels share its picture columns and
// take their rows from v x 1 / hypot(u, 1), the product side_rows makes (in either order the same
// float). Column x's places repeated along the run let blend_row take it as any face row. A column
// reads a picture row per texel: the rows are made TRANSPOSED_ROWS at a time (a band's, when the
// output is one), in runs of TRANSPOSED_RUN texels across them, so that the picture lines of a run
// stay in the first-level cache for its neighbours.
static const int TRANSPOSED_ROWS = 16;
static const int TRANSPOSED_RUN = 256;

static void cut_side_transposed(const cut_kernels& k, const picture_view& p, int size, cut_scratch& scratch,
                                const uint8_t* outside, row_output& out) {
    for (int y = 0; y < size; y++) scratch.down[y] = (float)texel_centre(y, size);
    places run = scratch.column_run;
    const int group = out.band ? out.band : TRANSPOSED_ROWS;
    for (int i0 = 0; i0 < size; i0 += group) {
        const int rows = size - i0 < group ? size - i0 : group;
        for (int y0 = 0; y0 < size; y0 += TRANSPOSED_RUN) {
            const int count = size - y0 < TRANSPOSED_RUN ? size - y0 : TRANSPOSED_RUN;
            for (int r = 0; r < rows; r++) {
                const int x = out.place(i0 + r);
                k.side_rows(p, scratch.column[x], scratch.down + y0, count, scratch.t);
                if (outside) {
                    memset(scratch.outside, scratch.column_outside[x], (size_t)count);
                    mark_rows(p, scratch.t, count, scratch.outside);
                }
                k.row_places(p, scratch.t, count, scratch.rows);
                uint8_t* row = out.row_ahead(x, r) + (size_t)y0 * 3;
                const int32_t first = scratch.columns.first[x], second = scratch.columns.second[x];
                const int32_t weight = scratch.columns.weight[x];
                int done = 0;
                if (k.blend_column && !outside && second == first + 3) {
                    done = k.blend_column(p, first, weight, scratch.rows, count, row);
                }
                // The rest with the column's places repeated (held apart from the arrays, which
                // the stores could overwrite for all the compiler knows).
                for (int y = done; y < count; y++) run.first[y] = first;
                for (int y = done; y < count; y++) run.second[y] = second;
                for (int y = done; y < count; y++) run.weight[y] = weight;
                if (done == 0) {
                    k.blend_row(p, run, scratch.rows, outside ? scratch.outside : nullptr, count, row);
                } else if (done < count) {
                    k.blend_texels(p, run, scratch.rows, nullptr, done, count, count, row);
                }
            }
        }
        for (int r = 0; r < rows; r++) {
            if (!out.done()) return;
        }
    }
}

// Files 0 to 3: the side faces, whose centres look at longitudes 0, 90, 180 and 270 degrees.
static void cut_side(const cut_kernels& k, const picture_view& p, int file, int size, bool transposed,
                     cut_scratch& scratch, row_output& out) {
    const double columns_per_radian = p.period / (2 * PI);
    for (int x = 0; x < size; x++) {
        double u = texel_centre(x, size);
        // The longitude in double, then the column coordinate brought into 0 .. W before it goes
        // to float: file 3 reaches 1.375 W.
        double longitude = file * (PI / 2) + std::atan(u);
        double s = (longitude - p.centre_longitude) * columns_per_radian + (p.width / 2.0 - 0.5);
        scratch.s[x] = (float)(s - std::floor(s / p.period) * p.period);
        scratch.column[x] = (float)(1.0 / std::sqrt(1.0 + u * u));
    }
    uint8_t* outside = nullptr;
    if (!p.whole) {
        fold_columns(p, scratch.s, size, scratch.column_outside);
        outside = scratch.outside;
    }
    k.column_places(p, scratch.s, size, scratch.columns);
    if (transposed) {
        cut_side_transposed(k, p, size, scratch, outside, out);
        return;
    }
    // Columns x and size - 1 - x have u and -u, hence the same 1 / hypot(u, 1) and the same rows:
    // the vector cut of the whole sphere works out the left half and copies it.
    const int half = k.mirrored && !outside ? (size + 1) / 2 : size;
    for (int i = 0; i < out.count; i++) {
        const int y = out.place(i);
        k.side_rows(p, (float)texel_centre(y, size), scratch.column, half, scratch.t);
        if (outside) {
            memcpy(outside, scratch.column_outside, (size_t)size);
            mark_rows(p, scratch.t, size, outside);
        }
        k.row_places(p, scratch.t, half, scratch.rows);
        mirror_places(scratch.rows, half, size);
        if (out.need) {
            out.need->note(scratch.rows, outside, size);
            continue;
        }
        k.blend_row(p, scratch.columns, scratch.rows, outside, size, out.row(y));
        if (!out.done()) return;
    }
}

// Files 4 (up) and 5 (down), and every face of a turned picture: both angles vary per texel, so the
// columns' places are made per row. Up, texel (u, v) looks along (u, -1, v): longitude atan2(u, v)
// and colatitude atan(hypot(u, v)). Down, it looks along (u, 1, -v): longitude atan2(u, -v), and the
// same angle from the nadir, which counts rows from the bottom. On the whole sphere longitudes within
// -pi .. pi give s within -0.5 .. W - 0.5, angles within 0 .. pi / 2 give t within -0.5 .. H - 0.5.
static void cut_texels(const cut_kernels& k, const picture_view& p, int file, int size, cut_scratch& scratch,
                       row_output& out) {
    for (int x = 0; x < size; x++) scratch.column[x] = (float)texel_centre(x, size);
    const float row_sign = file == 4 ? 1.0f : -1.0f;
    const float row_base = file == 4 ? p.north_row : p.south_row;
    uint8_t* outside = p.whole && !p.posed ? nullptr : scratch.outside;
    // As on the side faces, u and -u are as far from the pole: the same rows in both halves.
    const int half = k.mirrored && !outside ? (size + 1) / 2 : size;
    for (int i = 0; i < out.count; i++) {
        const int y = out.place(i);
        const double v = texel_centre(y, size);
        if (p.posed) {
            turned_coordinates(p, file, v, scratch.column, size, scratch.s, scratch.t);
        } else {
            const float fv = (float)v;
            k.pole_columns(p, file == 4 ? fv : -fv, scratch.column, size, scratch.s);
            k.pole_rows(p, fv, row_base, row_sign, scratch.column, half, scratch.t);
        }
        if (outside) {
            fold_columns(p, scratch.s, size, outside);
            mark_rows(p, scratch.t, size, outside);
        }
        k.column_places(p, scratch.s, size, scratch.columns);
        k.row_places(p, scratch.t, half, scratch.rows);
        mirror_places(scratch.rows, half, size);
        if (out.need) {
            out.need->note(scratch.rows, outside, size);
            continue;
        }
        k.blend_row(p, scratch.columns, scratch.rows, outside, size, out.row(y));
        if (!out.done()) return;
    }
}

int equirect_face_size(int width) {
    const panorama_placement whole = full_sphere_placement(width, width / 2);
    return placed_face_size(&whole, width, width / 2);
}

// The picture's factors from its placement. Angles in radians; the row of latitude 0 is where the
// picture's top latitude puts it.
static picture_view view_of(const image* picture, const panorama_placement* placement) {
    // Ratios of degrees first, so that the whole sphere gets exactly the factors W / 2 pi, H / pi,
    // H / 2 - 0.5, -0.5 and H - 0.5.
    const double w = picture->width, h = picture->height;
    const double column_scale = w / (placement->width_degrees / 180 * PI);
    const double row_scale = h / (placement->height_degrees / 180 * PI);
    const double centre = placement->centre_longitude / 180 * PI;
    const double equator = placement->top_latitude / placement->height_degrees * h - 0.5;
    const double pole = 90 / placement->height_degrees * h;
    picture_view p = {};
    p.pixels = picture->pixels;
    p.width = picture->width;
    p.height = picture->height;
    p.stride = picture->width * 3;
    p.first_row = 0;
    p.rows = picture->height;
    p.column_scale = (float)column_scale;
    p.column_offset = (float)(w / 2.0 - 0.5 - placement->centre_longitude / placement->width_degrees * w);
    p.row_scale = (float)row_scale;
    p.equator_row = (float)equator;
    p.north_row = (float)(equator - pole);
    p.south_row = (float)(equator + pole);
    p.centre_longitude = centre;
    p.wraps = placement->width_degrees >= 360;
    p.period = p.wraps ? w : 360 / placement->width_degrees * w;
    p.whole = p.wraps && centre == 0 && placement->height_degrees >= 180 && placement->top_latitude == 90;
    p.posed = placement->pose_pitch != 0 || placement->pose_roll != 0;
    // Cube direction to the picture's frame: the pitch undone (the picture's centre was taken that far
    // above the horizon), then the roll about the centre (its horizon ran that far counter-clockwise).
    double pose[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double pitch = placement->pose_pitch * (PI / 180), roll = placement->pose_roll * (PI / 180);
    const double cp = std::cos(pitch), sp = std::sin(pitch), cr = std::cos(roll), sr = std::sin(roll);
    const double unpitch[9] = {1, 0, 0, 0, cp, sp, 0, -sp, cp};
    const double unroll[9] = {cr, sr, 0, -sr, cr, 0, 0, 0, 1};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            double sum = 0;
            for (int k = 0; k < 3; k++) sum += unroll[i * 3 + k] * unpitch[k * 3 + j];
            pose[i * 3 + j] = sum;
        }
    }
    memcpy(p.pose, pose, sizeof pose);
    return p;
}

// A placement the cut can follow: a field within the sphere and finite angles.
static bool placement_usable(const panorama_placement* p) {
    return p->width_degrees >= MIN_FIELD_DEGREES && p->width_degrees <= 360 &&
           p->height_degrees >= MIN_FIELD_DEGREES && p->height_degrees <= 180 &&
           std::isfinite(p->centre_longitude) && std::fabs(p->centre_longitude) <= 360 &&
           std::isfinite(p->top_latitude) && std::fabs(p->top_latitude) <= 270 && std::isfinite(p->pose_pitch) &&
           std::isfinite(p->pose_roll);
}

// Mirrors a size x size RGB face about its main diagonal in place.
static void transpose_face(uint8_t* pixels, int size) {
    for (int y = 0; y < size; y++) {
        for (int x = y + 1; x < size; x++) {
            uint8_t* a = pixels + ((size_t)y * size + x) * 3;
            uint8_t* b = pixels + ((size_t)x * size + y) * 3;
            for (int k = 0; k < 3; k++) {
                const uint8_t c = a[k];
                a[k] = b[k];
                b[k] = c;
            }
        }
    }
}

// The checks every cut makes before it allocates.
static bool cut_usable(const image* picture, const panorama_placement* placement, int file, int size) {
    if (!picture->pixels || picture->width <= 0 || picture->height <= 0) return false;
    if ((int64_t)picture->width * picture->height > MAX_BYTES / 3) return false;
    if (file < 0 || file > 5 || size <= 0 || (int64_t)size * size > (MAX_BYTES - 1) / 3) return false;
    return placement_usable(placement);
}

// Side faces of a picture with no pose are cut in columns when transposed; cut_face transposes the others.
static bool cuts_in_columns(const picture_view& p, int file) { return file < 4 && !p.posed; }

static bool cut_face(const cut_kernels& k, const image* picture, const panorama_placement* placement, int file,
                     int size, bool transposed, image* face) {
    if (!cut_usable(picture, placement, file, size)) return false;
    // The spare picture of a face set load when it is the face's size: its pages are there already.
    const size_t bytes = (size_t)size * (size_t)size * 3;
    uint8_t* pixels = take_spare_picture(bytes);
    if (!pixels) pixels = allocate_pixels(bytes);
    cut_scratch scratch;
    if (!pixels || !scratch.make(size)) {
        free(pixels);
        scratch.release();
        return false;
    }
    const picture_view p = view_of(picture, placement);
    row_output out = whole_face(pixels, size);
    if (cuts_in_columns(p, file)) {
        cut_side(k, p, file, size, transposed, scratch, out);
    } else {
        cut_texels(k, p, file, size, scratch, out);
        if (transposed) transpose_face(pixels, size);
    }
    scratch.release();
    face->width = size;
    face->height = size;
    face->pixels = pixels;
    return true;
}

bool cut_placed_face(const image* picture, const panorama_placement* placement, int file, int size, image* face) {
    return cut_face(*cut_chosen_kernels(), picture, placement, file, size, false, face);
}

bool cut_placed_face_transposed(const image* picture, const panorama_placement* placement, int file, int size,
                                image* face) {
    return cut_face(*cut_chosen_kernels(), picture, placement, file, size, true, face);
}

bool cut_placed_face_plain(const image* picture, const panorama_placement* placement, int file, int size,
                           image* face) {
    return cut_face(cut_plain_kernels, picture, placement, file, size, false, face);
}

// A face cut whole, its rows handed out band by band in the order asked for.
static bool hand_out_rows(const image* face, int band_rows, bool bottom_up, uint8_t* band, face_rows_sink sink,
                          void* context) {
    const int size = face->width;
    const size_t row_bytes = (size_t)size * 3;
    for (int i = 0; i < size; i += band_rows) {
        const int rows = size - i < band_rows ? size - i : band_rows;
        for (int k = 0; k < rows; k++) {
            const int y = bottom_up ? size - 1 - (i + k) : i + k;
            memcpy(band + (size_t)k * row_bytes, face->pixels + (size_t)y * row_bytes, row_bytes);
        }
        if (!sink(context, band, rows)) return false;
    }
    return true;
}

bool cut_placed_face_rows(const image* picture, const panorama_placement* placement, int file, int size,
                          bool transposed, bool bottom_up, int band_rows, face_rows_sink sink, void* context) {
    if (!cut_usable(picture, placement, file, size) || band_rows < 1 || !sink) return false;
    if (band_rows > size) band_rows = size;
    uint8_t* band = (uint8_t*)malloc((size_t)band_rows * (size_t)size * 3);
    if (!band) return false;
    const cut_kernels& k = *cut_chosen_kernels();
    const picture_view p = view_of(picture, placement);
    bool ok;
    if (transposed && !cuts_in_columns(p, file)) {
        // The rare turned face that is cut upright: whole, then handed out.
        image face = {0, 0, nullptr};
        ok = cut_face(k, picture, placement, file, size, true, &face) &&
             hand_out_rows(&face, band_rows, bottom_up, band, sink, context);
        free_image(&face);
    } else {
        cut_scratch scratch;
        ok = scratch.make(size);
        if (ok) {
            row_output out = {band, size, band_rows, bottom_up, sink, context, 0, true, 0, size, nullptr};
            if (cuts_in_columns(p, file)) {
                cut_side(k, p, file, size, transposed, scratch, out);
            } else {
                cut_texels(k, p, file, size, scratch, out);
            }
            out.flush();
            ok = out.ok;
        }
        scratch.release();
    }
    free(band);
    return ok;
}

bool cut_equirect_face(const image* picture, int file, int size, image* face) {
    const panorama_placement whole = full_sphere_placement(picture->width, picture->height);
    return cut_face(*cut_chosen_kernels(), picture, &whole, file, size, false, face);
}

bool cut_equirect_face_plain(const image* picture, int file, int size, image* face) {
    const panorama_placement whole = full_sphere_placement(picture->width, picture->height);
    return cut_face(cut_plain_kernels, picture, &whole, file, size, false, face);
}

// A band of a face from a window of the picture's rows. The picture's view holds the window's rows
// at pixels, with the whole picture's size for the geometry. A window of part of the picture is
// checked first: the band's rows and places are worked out once to note the rows it reads (as rows
// of one byte from row 0), and its pixels are cut only when those lie in the window. With no window
// (null pixels) only the rows are found.
static bool cut_band(const cut_kernels& k, const picture_window* window, const panorama_placement* placement, int file, int size,
                     int from, int to, uint8_t* out, int* first, int* last) {
    const int64_t width = window->width, height = window->height, rows = window->rows, stride = width * 3;
    if (width <= 0 || height <= 0 || stride > MAX_BYTES || file < 0 || file > 5 || size <= 0) return false;
    if ((int64_t)size * 3 > MAX_BYTES || from < 0 || from >= to || to > size) return false;
    if (!placement_usable(placement)) return false;
    const bool whole = window->first_row == 0 && rows == height;
    if (window->pixels) {
        // Rows outside the window come out as -1 and rows, whose offsets must fit too.
        if (window->first_row < 0 || rows <= 0 || window->first_row + rows > height) return false;
        if ((whole ? rows : rows + 1) * stride > MAX_BYTES) return false;
    }
    cut_scratch scratch;
    if (!scratch.make(size)) {
        scratch.release();
        return false;
    }
    const image shape = {window->width, window->height, nullptr};
    picture_view p = view_of(&shape, placement);
    auto cut = [&](row_span* need) {
        row_output rows = {out, size, 0, false, nullptr, nullptr, 0, true, from, to - from, need};
        if (cuts_in_columns(p, file)) cut_side(k, p, file, size, false, scratch, rows);
        else cut_texels(k, p, file, size, scratch, rows);
    };
    row_span need;
    bool ok = true;
    if (!window->pixels || !whole) {
        p.stride = 1;
        cut(&need);
        // No rows at all when every texel lies outside the picture.
        if (!window->pixels) ok = need.low <= need.high;
        else ok = need.low > need.high || (need.low >= window->first_row && need.high < window->first_row + rows);
    }
    if (ok && window->pixels) {
        p.pixels = window->pixels;
        p.stride = (int)stride;
        p.first_row = window->first_row;
        p.rows = (int)rows;
        cut(nullptr);
    } else if (ok) {
        *first = need.low;
        *last = need.high;
    }
    scratch.release();
    return ok;
}

bool cut_placed_face_band(const picture_window* window, const panorama_placement* placement, int file, int size,
                          int from, int to, uint8_t* out) {
    return window->pixels && cut_band(*cut_chosen_kernels(), window, placement, file, size, from, to, out, nullptr, nullptr);
}

bool cut_placed_face_band_plain(const picture_window* window, const panorama_placement* placement, int file,
                                int size, int from, int to, uint8_t* out) {
    return window->pixels && cut_band(cut_plain_kernels, window, placement, file, size, from, to, out, nullptr, nullptr);
}

bool placed_face_band_rows(int width, int height, const panorama_placement* placement, int file, int size, int from,
                           int to, int* first, int* last) {
    const picture_window shape = {nullptr, width, height, 0, height};
    return cut_band(*cut_chosen_kernels(), &shape, placement, file, size, from, to, nullptr, first, last);
}
