// The packed cube layouts: each face cut from its cell (the grids drawn here as text), remainders
// left out, non-square faces, packing as the cut's inverse with the cross's empty cells black, and
// the names and sizes refused.
#include <gtest/gtest.h>

#include <climits>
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
