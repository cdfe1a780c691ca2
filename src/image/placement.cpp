// Where an equirectangular picture lies on the sphere: the rules for its metadata, for a field in
// degrees and for its shape alone, all ending in one placement record that the cut reads.
#include "image/placement.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

static const double PI = 3.14159265358979323846;

// The start view of a picture without metadata: ahead, level, zoom as the command line says.
static panorama_placement centred(double width_degrees, double height_degrees, double full_width) {
    panorama_placement p = {};
    p.centre_longitude = 0;
    p.top_latitude = height_degrees / 2;
    p.width_degrees = width_degrees;
    p.height_degrees = height_degrees;
    p.full_width = full_width;
    return p;
}

panorama_placement full_sphere_placement(int width, int) {
    return centred(360, 180, width);
}

panorama_placement shape_placement(int width, int height) {
    if (width <= 0 || height <= 0) return full_sphere_placement(width, height);
    if (width >= 2.0 * height) return centred(360, 360.0 * height / width, width);
    return centred(180.0 * width / height, 180, 2.0 * height);
}

panorama_placement field_placement(int width, int, double width_degrees, double height_degrees) {
    return centred(width_degrees, height_degrees, width * 360.0 / width_degrees);
}

// The metadata's pixel fields, as numbers; 0 (or unset) where a field is missing or not positive.
struct pixel_fields {
    double full_width, full_height, crop_width, crop_height, left, top;
    bool has_left, has_top;
};

static double positive_field(const photo_sphere_fields* f, int field) {
    return f->present[field] && f->value[field] > 0 ? f->value[field] : 0;
}

// Rounding as the web viewers round, half up.
static double round_half_up(double v) {
    return std::floor(v + 0.5);
}

// The pixel fields made whole: resized pictures scaled, missing sizes filled in 2:1, a missing
// left or top centred, the crop brought onto the sphere.
static pixel_fields merged_fields(int width, int height, const photo_sphere_fields* f) {
    pixel_fields m = {};
    m.full_width = positive_field(f, FULL_PANO_WIDTH);
    m.full_height = positive_field(f, FULL_PANO_HEIGHT);
    m.crop_width = positive_field(f, CROPPED_WIDTH);
    m.crop_height = positive_field(f, CROPPED_HEIGHT);
    if (m.crop_width == 0) m.crop_width = width;
    if (m.crop_height == 0) m.crop_height = height;
    m.has_left = f->present[CROPPED_LEFT];
    m.has_top = f->present[CROPPED_TOP];
    m.left = m.has_left ? f->value[CROPPED_LEFT] : 0;
    m.top = m.has_top ? f->value[CROPPED_TOP] : 0;

    // A picture resized after it was made: every pixel field in the picture's own pixels.
    if (m.crop_width != width) {
        const double ratio = width / m.crop_width;
        double* scaled[] = {&m.full_width, &m.full_height, &m.crop_width, &m.crop_height, &m.left, &m.top};
        for (double* v : scaled) *v = round_half_up(*v * ratio);
        // A size that scales to nothing is as good as missing.
        if (m.crop_height < 1) m.crop_height = height;
        if (m.full_width < 1) m.full_width = 0;
        if (m.full_height < 1) m.full_height = 0;
    }
    if (m.full_width == 0 && m.full_height == 0) {
        m.full_width = std::fmax(m.crop_width, 2 * m.crop_height);
        m.full_height = round_half_up(m.full_width / 2);
    }
    if (m.full_width == 0) m.full_width = 2 * m.full_height;
    if (m.full_height == 0 || std::fabs(m.full_width - 2 * m.full_height) > 1)
        m.full_height = round_half_up(m.full_width / 2);
    // A crop larger than the sphere it was cut from: the sphere grows to hold it.
    if (m.crop_width > m.full_width) {
        m.full_width = m.crop_width;
        m.full_height = round_half_up(m.full_width / 2);
    }
    if (m.crop_height > m.full_height) {
        m.full_height = m.crop_height;
        m.full_width = 2 * m.full_height;
    }
    if (!m.has_left) m.left = round_half_up((m.full_width - m.crop_width) / 2);
    if (!m.has_top) m.top = round_half_up((m.full_height - m.crop_height) / 2);
    // Longitude goes round; latitude stops at the poles.
    m.left = std::fmod(m.left, m.full_width);
    if (m.left < 0) m.left += m.full_width;
    if (m.top + m.crop_height > m.full_height) m.top = m.full_height - m.crop_height;
    if (m.top < 0) m.top = 0;
    return m;
}

// The start view: yaw from the initial heading relative to the picture's own, pitch upside down
// (the view's grows downwards), zoom from the horizontal field when it gives one the viewer takes.
static void start_view(const photo_sphere_fields* f, panorama_placement* p) {
    p->yaw = 0;
    if (f->present[INITIAL_HEADING])
        p->yaw = f->value[INITIAL_HEADING] - (f->present[POSE_HEADING] ? f->value[POSE_HEADING] : 0);
    p->pitch = f->present[INITIAL_PITCH] ? -f->value[INITIAL_PITCH] : 0;
    p->zoom = 0;
    if (f->present[INITIAL_FOV]) {
        double zoom = 1 / std::tan(f->value[INITIAL_FOV] * (PI / 360));
        if (zoom > 0.01 && zoom < 100) p->zoom = zoom;
    }
}

panorama_placement metadata_placement(int width, int height, const photo_sphere_fields* fields) {
    if (width <= 0 || height <= 0) return full_sphere_placement(width, height);
    const pixel_fields m = merged_fields(width, height, fields);
    panorama_placement p = {};
    // A field too small to hold a pixel's worth of arithmetic is taken as the smallest that does.
    p.width_degrees = std::fmax(m.crop_width * 360 / m.full_width, MIN_FIELD_DEGREES);
    p.height_degrees = std::fmax(m.crop_height * 180 / m.full_height, MIN_FIELD_DEGREES);
    p.centre_longitude = (m.left + m.crop_width / 2) * 360 / m.full_width - 180;
    if (p.centre_longitude > 180) p.centre_longitude -= 360;
    p.top_latitude = 90 - m.top * 180 / m.full_height;
    p.pose_pitch = fields->present[POSE_PITCH] ? fields->value[POSE_PITCH] : 0;
    p.pose_roll = fields->present[POSE_ROLL] ? fields->value[POSE_ROLL] : 0;
    p.full_width = m.full_width;
    start_view(fields, &p);
    return p;
}

// One finite decimal number filling the whole text; no hexadecimal, no infinities.
static bool parse_degrees(const char* text, double* value) {
    for (const char* c = text; *c; c++) {
        if (*c == 'x' || *c == 'X' || *c == 'n' || *c == 'N' || *c == 'i' || *c == 'I') return false;
    }
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parse_field(const char* text, double* width_degrees, double* height_degrees) {
    const char* x = strchr(text, 'x');
    if (!x || x - text > 63 || strlen(x + 1) > 63) return false;
    char across[64];
    memcpy(across, text, (size_t)(x - text));
    across[x - text] = '\0';
    double h = 0, v = 0;
    if (!parse_degrees(across, &h) || !parse_degrees(x + 1, &v)) return false;
    if (!(h > 0 && h <= 360 && v > 0 && v <= 180)) return false;
    *width_degrees = h;
    *height_degrees = v;
    return true;
}

int placed_face_size(const panorama_placement* placement, int width, int height) {
    return placed_face_size_within(placement, width, height, MAX_PLACED_FACE);
}

int placed_face_size_within(const panorama_placement* placement, int width, int height, int largest) {
    double size = placement->full_width / PI;
    const double longer = width > height ? width : height;
    if (!(size <= 2 * longer)) size = 2 * longer;  // NaN too
    if (size > largest) size = largest;
    int face = (int)size / 8 * 8;
    return face < 8 ? 8 : face;
}
