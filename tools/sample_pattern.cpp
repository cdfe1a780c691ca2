// The sample panorama's pictures: the direction grid of every texel and the scaled bitmap labels.
#include "sample_pattern.h"

#include <cmath>
#include <cstring>

const char* const sample_labels[SAMPLE_FILES] = {"0 FRONT", "1 RIGHT", "2 BACK", "3 LEFT", "4 UP", "5 DOWN"};

static const double PI = 3.141592653589793;
static const double DEGREES = 180.0 / PI;

// Screen right, screen down and the viewing direction of the view that looks straight at each file
// (yaw 0, 90, 180, -90; pitch -90, 90), in cube coordinates: +x right, +y down, +z ahead at the start.
static const double file_axes[SAMPLE_FILES][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // 0 front
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   // 1 right
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // 2 back
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},   // 3 left
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // 4 up: the start view's direction at the bottom edge
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // 5 down: the start view's direction at the top edge
};

void sample_texel_direction(int file, int size, int x, int y, double direction[3]) {
    // Texel centre in face coordinates -1 .. 1, u to the right, v down.
    double u = (2.0 * x + 1.0) / size - 1.0;
    double v = (2.0 * y + 1.0) / size - 1.0;
    const double(*axes)[3] = file_axes[file];
    for (int c = 0; c < 3; c++) direction[c] = axes[2][c] + u * axes[0][c] + v * axes[1][c];
}

double sample_line_width(int size) {
    // One texel at the centre of a face spans 2 / size radians.
    return 1.5 * 2.0 / size * DEGREES;
}

// Hue 0 .. 360, saturation and value 0 .. 1 to 8-bit red, green, blue.
static void hsv_to_rgb(double hue, double saturation, double value, uint8_t rgb[3]) {
    double h = std::fmod(hue, 360.0) / 60.0;
    int sector = (int)h;
    double f = h - sector;
    double p = value * (1 - saturation), q = value * (1 - saturation * f),
           t = value * (1 - saturation * (1 - f));
    double r, g, b;
    switch (sector) {
    case 0: r = value, g = t, b = p; break;
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    default: r = value, g = p, b = q; break;
    }
    rgb[0] = (uint8_t)std::lround(r * 255);
    rgb[1] = (uint8_t)std::lround(g * 255);
    rgb[2] = (uint8_t)std::lround(b * 255);
}

void sample_grid_colour(const double direction[3], double line_width, uint8_t rgb[3]) {
    // Longitude 0 ahead, 90 to the right; latitude 90 straight up (-y).
    double x = direction[0], y = direction[1], z = direction[2];
    double longitude = std::atan2(x, z) * DEGREES;
    double latitude = std::atan2(-y, std::hypot(x, z)) * DEGREES;

    // Grid lines: the distance to the nearest parallel, and the great-circle distance to the nearest
    // meridian, so that meridians keep their width towards the poles.
    double parallel = std::round(latitude / 15.0) * 15.0;
    double meridian = std::round(longitude / 15.0) * 15.0;
    double to_parallel = std::fabs(latitude - parallel);
    double to_meridian =
        std::asin(std::fabs(std::sin((longitude - meridian) / DEGREES)) * std::cos(latitude / DEGREES)) *
        DEGREES;
    bool main_parallel = parallel == 0.0;
    bool main_meridian = std::fmod(std::fabs(meridian), 90.0) == 0.0;
    double half = line_width / 2;
    if ((to_parallel < half && main_parallel) || (to_meridian < half && main_meridian)) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    if (to_parallel < half || to_meridian < half) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }

    // Bands: hue by longitude (red ahead, yellow-green right, cyan behind, violet left), brighter
    // towards the zenith, and alternating saturation so that neighbouring bands always differ.
    int lon_band = (int)std::floor((longitude + 360.0) / 15.0) % 24;
    int lat_band = (int)std::floor((latitude + 90.0) / 15.0);
    if (lat_band > 11) lat_band = 11;
    if (lat_band < 0) lat_band = 0;
    double saturation = (lon_band + lat_band) % 2 ? 0.45 : 0.8;
    double value = 0.35 + 0.6 * (lat_band + 0.5) / 12.0;
    hsv_to_rgb(lon_band * 15.0 + 7.5, saturation, value, rgb);
}

// 5 x 7 glyphs of the characters the labels use.
struct glyph {
    char character;
    const char* rows[7];
};

static const glyph font[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
};

static const glyph* find_glyph(char c) {
    for (const glyph& g : font) {
        if (g.character == c) return &g;
    }
    return nullptr;  // a blank
}

// Paints the width x height rectangle at (left, top) in one gray value, clipped to the face.
static void fill_rect(uint8_t* rgb, int size, int left, int top, int width, int height, uint8_t value) {
    for (int y = top; y < top + height; y++) {
        if (y < 0 || y >= size) continue;
        for (int x = left; x < left + width; x++) {
            if (x < 0 || x >= size) continue;
            memset(&rgb[((size_t)y * size + x) * 3], value, 3);
        }
    }
}

// The label, centred on the face: white glyphs scaled up on a black box.
static void draw_label(uint8_t* rgb, int size, const char* text) {
    int length = (int)strlen(text);
    int columns = 6 * length - 1;  // five per glyph and one between glyphs
    int scale = size * 3 / 4 / columns;
    if (scale > size / 5 / 7) scale = size / 5 / 7;
    if (scale < 1) scale = 1;
    int width = columns * scale, height = 7 * scale;
    int left = (size - width) / 2, top = (size - height) / 2;
    fill_rect(rgb, size, left - 2 * scale, top - 2 * scale, width + 4 * scale, height + 4 * scale, 0);
    for (int i = 0; i < length; i++) {
        const glyph* g = find_glyph(text[i]);
        if (!g) continue;
        for (int row = 0; row < 7; row++) {
            for (int col = 0; col < 5; col++) {
                if (g->rows[row][col] != '#') continue;
                fill_rect(rgb, size, left + (6 * i + col) * scale, top + row * scale, scale, scale, 255);
            }
        }
    }
}

void sample_face(int file, int size, uint8_t* rgb) {
    double line_width = sample_line_width(size);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            double direction[3];
            sample_texel_direction(file, size, x, y, direction);
            sample_grid_colour(direction, line_width, &rgb[((size_t)y * size + x) * 3]);
        }
    }
    draw_label(rgb, size, sample_labels[file]);
}
