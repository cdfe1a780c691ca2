// The packed cube layouts: each face cut from its cell (the grids drawn here as text), remainders
// left out, non-square faces, packing as the cut's inverse with the cross's empty cells black, and
// the names and sizes refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/cube_layout.h"
#include "image/drawn_layouts.h"

namespace {

typedef std::vector<uint8_t> bytes;

// The pixel at x, y of a picture that codes its position (x and y below 256).
void position_pixel(int x, int y, uint8_t* rgb) {
    rgb[0] = (uint8_t)x;
    rgb[1] = (uint8_t)y;
    rgb[2] = (uint8_t)(255 - x);
}

bytes position_picture(int width, int height) {
    bytes rgb((size_t)width * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) position_pixel(x, y, &rgb[((size_t)y * width + x) * 3]);
    return rgb;
}

cube_layout named(const char* name) {
    cube_layout layout = CUBE_6X1;
    EXPECT_TRUE(cube_layout_named(name, &layout)) << name;
    return layout;
}

}  // namespace

// Faces of 5 x 3 (non-square) in pictures with the largest remainder the grid leaves (columns - 1
// and rows - 1 pixels): each face is the cell its letter stands in, pixel for pixel, and nothing of
// the remainder.
TEST(CubeLayout, EachFaceIsTheCellOfItsLetter) {
    const int face_width = 5, face_height = 3;
    for (const drawn_layout& d : drawn_layouts) {
        SCOPED_TRACE(d.name);
        const cube_layout layout = named(d.name);
        const std::vector<std::string> rows = drawn_rows(d.grid);
        const int columns = (int)rows[0].size();
        int grid_columns = 0, grid_rows = 0;
        cube_layout_grid(layout, &grid_columns, &grid_rows);
        EXPECT_EQ(grid_columns, columns);
        EXPECT_EQ(grid_rows, (int)rows.size());

        const int width = columns * (face_width + 1) - 1, height = (int)rows.size() * (face_height + 1) - 1;
        bytes rgb = position_picture(width, height);
        const image picture{width, height, rgb.data()};
        for (int file = 0; file < 6; file++) {
            int cell_column = -1, cell_row = -1;
            for (size_t r = 0; r < rows.size(); r++) {
                size_t at = rows[r].find(drawn_file_letters[file]);
                if (at != std::string::npos) cell_column = (int)at, cell_row = (int)r;
            }
            int column = 0, row = 0;
            cube_face_cell(layout, file, &column, &row);
            EXPECT_EQ(column, cell_column) << "file " << file;
            EXPECT_EQ(row, cell_row) << "file " << file;

            image face{0, 0, nullptr};
            ASSERT_TRUE(cut_cube_face(&picture, layout, file, &face));
            ASSERT_EQ(face.width, face_width);
            ASSERT_EQ(face.height, face_height);
            bytes want((size_t)face_width * face_height * 3);
            for (int y = 0; y < face_height; y++)
                for (int x = 0; x < face_width; x++)
                    position_pixel(cell_column * face_width + x, cell_row * face_height + y,
                                   &want[((size_t)y * face_width + x) * 3]);
            EXPECT_EQ(bytes(face.pixels, face.pixels + want.size()), want) << "file " << file;
            free_image(&face);
        }
    }
}

// Packing puts each face where the cut takes it from, leaves the cross's six empty cells black, and
// refuses a face of another size without touching the picture.
TEST(CubeLayout, PackingIsTheCutsInverse) {
    const int face_width = 4, face_height = 7;
    std::vector<bytes> faces;
    for (int file = 0; file < 6; file++) {
        bytes rgb((size_t)face_width * face_height * 3);
        for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(1 + (i * 37 + file * 101) % 250);  // never black
        faces.push_back(rgb);
    }
    for (const drawn_layout& d : drawn_layouts) {
        SCOPED_TRACE(d.name);
        const cube_layout layout = named(d.name);
        image packed{0, 0, nullptr};
        ASSERT_TRUE(new_cube_picture(layout, face_width, face_height, &packed));
        const std::vector<std::string> rows = drawn_rows(d.grid);
        ASSERT_EQ(packed.width, (int)rows[0].size() * face_width);
        ASSERT_EQ(packed.height, (int)rows.size() * face_height);
        for (int file = 0; file < 6; file++) {
            image face{face_width, face_height, faces[file].data()};
            ASSERT_TRUE(put_cube_face(&packed, layout, file, &face));
        }
        const bytes before(packed.pixels, packed.pixels + (size_t)packed.width * packed.height * 3);
        bytes other((size_t)(face_width + 1) * face_height * 3, 9);
        image wrong{face_width + 1, face_height, other.data()};
        EXPECT_FALSE(put_cube_face(&packed, layout, 0, &wrong));
        image none{face_width, face_height, faces[0].data()};
        EXPECT_FALSE(put_cube_face(&packed, layout, 6, &none));
        EXPECT_EQ(bytes(packed.pixels, packed.pixels + before.size()), before);

        for (int file = 0; file < 6; file++) {
            image face{0, 0, nullptr};
            ASSERT_TRUE(cut_cube_face(&packed, layout, file, &face));
            EXPECT_EQ(bytes(face.pixels, face.pixels + faces[file].size()), faces[file]) << "file " << file;
            free_image(&face);
        }
        // The whole picture is the drawing: every face in its cell, every empty cell black.
        int w = 0, h = 0;
        EXPECT_EQ(before, drawn_pack(faces, face_width, face_height, d.grid, 0, 0, &w, &h));
        free_image(&packed);
    }
}

TEST(CubeLayout, NamesAndSizesRefused) {
    cube_layout layout = CUBE_CROSS;
    for (const char* bad : {"", "6X1", "Cross", "cross ", " 3x2", "2x3", "6x1x", "c3x2", "cube", "4x3"}) {
        EXPECT_FALSE(cube_layout_named(bad, &layout)) << "'" << bad << "'";
        EXPECT_EQ(layout, CUBE_CROSS);
    }

    // A picture narrower or lower than the grid has no face; the face record stays empty.
    bytes rgb = position_picture(5, 5);
    struct small_case {
        cube_layout layout;
        int width, height;
    };
    const small_case small[] = {{CUBE_6X1, 5, 5}, {CUBE_1X6, 5, 5}, {CUBE_3X2, 2, 5}, {CUBE_CROSS, 5, 2}};
    for (const small_case& c : small) {
        const image picture{c.width, c.height, rgb.data()};
        image face{0, 0, nullptr};
        EXPECT_FALSE(cut_cube_face(&picture, c.layout, 0, &face)) << c.layout;
        EXPECT_EQ(face.pixels, nullptr);
    }
    const image picture{6, 5, rgb.data()};
    image face{0, 0, nullptr};
    EXPECT_FALSE(cut_cube_face(&picture, CUBE_6X1, 6, &face));
    EXPECT_FALSE(cut_cube_face(&picture, CUBE_6X1, -1, &face));
    const image empty{6, 5, nullptr};
    EXPECT_FALSE(cut_cube_face(&empty, CUBE_6X1, 0, &face));
    EXPECT_EQ(face.pixels, nullptr);

    // Sizes that no picture can have are refused before any allocation.
    image packed{0, 0, nullptr};
    EXPECT_FALSE(new_cube_picture(CUBE_6X1, 0, 5, &packed));
    EXPECT_FALSE(new_cube_picture(CUBE_1X6, 5, -1, &packed));
    EXPECT_FALSE(new_cube_picture(CUBE_6X1, INT_MAX / 6 + 1, 1, &packed));
    EXPECT_FALSE(new_cube_picture(CUBE_CROSS, 1, INT_MAX / 3 + 1, &packed));
    EXPECT_FALSE(new_cube_picture(CUBE_CROSS, 1 << 14, 1 << 14, &packed));  // 9 GB: past the readers' limit
    EXPECT_EQ(packed.pixels, nullptr);
}

namespace {

const double PI = 3.14159265358979323846;

// The fraction across an eac cell of face texel k of size: (2 / pi) atan(t) + 0.5 at its centre.
double warped(int k, int size) {
    return 2 / PI * std::atan((2.0 * k + 1) / size - 1) + 0.5;
}

}  // namespace

// An eac frame whose pixels code their own column and row: a bilinear blend of the code is the place
// sampled, to half a level. Each face texel comes from its cell (left, front, right over down, back,
// up), turned (down and up a quarter anticlockwise, back a quarter clockwise), at the warped place,
// inside the 2 pixels of padding at the outer edges and between the rows; for frames whose cells are
// square, not a whole pixel, taller or wider than they are, and odd.
TEST(CubeLayout, EacFacesAreTheWarpedTurnedCells) {
    struct cell_case {
        int column, row;
        int turn;  // quarter turns clockwise from the face to its cell
    };
    const cell_case cells[6] = {{1, 0, 0}, {2, 0, 0}, {1, 1, 1}, {0, 0, 0}, {2, 1, 3}, {0, 1, 3}};  // by file
    struct frame_case {
        int width, height, face;
    };
    const frame_case frames[] = {{184, 128, 60}, {185, 131, 60}, {100, 200, 32}, {250, 90, 41}, {7, 10, 1}};
    const cube_layout layout = named("eac");
    EXPECT_EQ(layout, CUBE_EAC);
    for (const frame_case& f : frames) {
        SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
        bytes rgb = position_picture(f.width, f.height);
        const image picture{f.width, f.height, rgb.data()};
        int w = 0, h = 0;
        ASSERT_TRUE(cube_face_size(layout, 0, f.width, f.height, &w, &h));
        EXPECT_EQ(w, f.face);
        EXPECT_EQ(h, f.face);
        const double cell_width = (f.width - 4) / 3.0, cell_height = f.height / 2.0 - 4;
        double worst = 0;
        for (int file = 0; file < 6; file++) {
            const cell_case& c = cells[file];
            image face{0, 0, nullptr};
            ASSERT_TRUE(cut_cube_face(&picture, layout, file, &face));
            ASSERT_EQ(face.width, f.face);
            ASSERT_EQ(face.height, f.face);
            for (int y = 0; y < f.face; y++) {
                for (int x = 0; x < f.face; x++) {
                    const double a = warped(x, f.face), b = warped(y, f.face);
                    double u = a, v = b;  // across and down the cell
                    if (c.turn == 1) u = 1 - b, v = a;
                    if (c.turn == 3) u = b, v = 1 - a;
                    const double want_x = 2 + (c.column + u) * cell_width - 0.5;
                    const double want_y = 2 + c.row * f.height / 2.0 + v * cell_height - 0.5;
                    const uint8_t* got = &face.pixels[((size_t)y * f.face + x) * 3];
                    worst = std::max({worst, std::abs(got[0] - want_x), std::abs(got[1] - want_y),
                                      std::abs(255 - got[2] - want_x)});
                }
            }
            free_image(&face);
        }
        EXPECT_LE(worst, 0.51);
    }
}

// The cbmp cells: right, left, up over down, front, back; each face inside `padding` pixels of its own
// on every side; up and down stored half a turn round (the up face's top edge forwards), the sides
// upright; a remainder left out. Built here face by face, and cut back through the padded cut; with
// no padding, packing is the cut's inverse.
TEST(CubeLayout, CbmpCellsHoldPaddedFacesUpDownTurned) {
    const char grid[] = "RLU/DFB";
    const std::vector<std::string> rows = drawn_rows(grid);
    for (int padding : {0, 1, 3}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        const int face_width = 6, face_height = 4;
        const int cell_width = face_width + 2 * padding, cell_height = face_height + 2 * padding;
        const int width = 3 * cell_width + 2, height = 2 * cell_height + 1;  // with a remainder
        bytes rgb((size_t)width * height * 3, 200);                           // padding and remainder grey
        std::vector<bytes> faces;
        for (int file = 0; file < 6; file++) {
            bytes face((size_t)face_width * face_height * 3);
            for (size_t i = 0; i < face.size(); i++) face[i] = (uint8_t)(i * 7 + file * 40);
            faces.push_back(face);
            int column = 0, row = 0;
            for (int r = 0; r < 2; r++)
                if (rows[r].find(drawn_file_letters[file]) != std::string::npos)
                    column = (int)rows[r].find(drawn_file_letters[file]), row = r;
            const bool turned = file == 4 || file == 5;
            for (int y = 0; y < face_height; y++)
                for (int x = 0; x < face_width; x++) {
                    const int fx = turned ? face_width - 1 - x : x, fy = turned ? face_height - 1 - y : y;
                    memcpy(&rgb[((size_t)(row * cell_height + padding + y) * width + column * cell_width + padding + x) * 3],
                           &face[((size_t)fy * face_width + fx) * 3], 3);
                }
        }
        const image picture{width, height, rgb.data()};
        for (int file = 0; file < 6; file++) {
            image face{0, 0, nullptr};
            ASSERT_TRUE(cut_padded_cube_face(&picture, CUBE_CBMP, padding, file, &face)) << file;
            ASSERT_EQ(face.width, face_width);
            ASSERT_EQ(face.height, face_height);
            EXPECT_EQ(bytes(face.pixels, face.pixels + faces[file].size()), faces[file]) << "file " << file;
            free_image(&face);
        }
        if (padding != 0) continue;
        image packed{0, 0, nullptr};
        ASSERT_TRUE(new_cube_picture(CUBE_CBMP, face_width, face_height, &packed));
        for (int file = 0; file < 6; file++) {
            image face{face_width, face_height, faces[file].data()};
            ASSERT_TRUE(put_cube_face(&packed, CUBE_CBMP, file, &face));
        }
        for (int y = 0; y < packed.height; y++)
            EXPECT_EQ(bytes(packed.pixels + (size_t)y * packed.width * 3, packed.pixels + (size_t)(y + 1) * packed.width * 3),
                      bytes(&rgb[(size_t)y * width * 3], &rgb[((size_t)y * width + packed.width) * 3]))
                << "row " << y;
        free_image(&packed);
    }
}

// What the eac and cbmp cuts refuse: frames without room for a face inside the padding, padding that
// leaves no face or is negative, padding given for eac, and any packing of eac. No option names cbmp.
TEST(CubeLayout, EacAndCbmpRefusals) {
    cube_layout layout = CUBE_6X1;
    EXPECT_FALSE(cube_layout_named("cbmp", &layout));
    EXPECT_FALSE(cube_layout_named("EAC", &layout));
    EXPECT_EQ(layout, CUBE_6X1);
    bytes rgb = position_picture(40, 40);
    struct refused_case {
        cube_layout layout;
        int padding, width, height;
    };
    const refused_case refused[] = {
        {CUBE_EAC, 0, 6, 40},    // 2 columns left for three cells
        {CUBE_EAC, 0, 40, 9},    // half a row of 4.5, less its padding
        {CUBE_EAC, 1, 40, 40},   // eac's padding is its own
        {CUBE_CBMP, 3, 18, 40},  // cells of 6 across: no column inside
        {CUBE_CBMP, 2, 40, 9},
        {CUBE_CBMP, -1, 40, 40},
        {CUBE_3X2, -1, 40, 40},
    };
    for (const refused_case& c : refused) {
        SCOPED_TRACE(std::to_string(c.layout) + " " + std::to_string(c.padding) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const image picture{c.width, c.height, rgb.data()};
        int w = 1, h = 1;
        EXPECT_FALSE(cube_face_size(c.layout, c.padding, c.width, c.height, &w, &h));
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        image face{0, 0, nullptr};
        EXPECT_FALSE(cut_padded_cube_face(&picture, c.layout, c.padding, 0, &face));
        EXPECT_EQ(face.pixels, nullptr);
    }
    const image picture{40, 40, rgb.data()};
    image face{0, 0, nullptr};
    EXPECT_FALSE(cut_cube_face(&picture, CUBE_EAC, 6, &face));
    EXPECT_FALSE(cut_cube_face(&picture, CUBE_EAC, -1, &face));
    image packed{0, 0, nullptr};
    EXPECT_FALSE(new_cube_picture(CUBE_EAC, 8, 8, &packed));
    EXPECT_EQ(packed.pixels, nullptr);
    image strip{48, 16, rgb.data()}, one{16, 8, rgb.data()};
    EXPECT_FALSE(put_cube_face(&strip, CUBE_EAC, 0, &one));
}
