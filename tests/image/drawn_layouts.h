// The packed cube layouts as their documentation draws them, apart from the code's tables: the tests
// find cells and pack pictures from these drawings.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Each layout's grid, rows split by '/': F front, R right, B back, L left, U up, D down, '.' an empty
// cell.
struct drawn_layout {
    const char* name;
    const char* grid;
};
inline const drawn_layout drawn_layouts[] = {
    {"6x1", "RLUDFB"},
    {"1x6", "R/L/U/D/F/B"},
    {"3x2", "RLU/DFB"},
    {"cross", ".U../LFRB/.D.."},
};
inline const char drawn_file_letters[] = "FRBLUD";  // by face file

// The rows of a drawn grid.
inline std::vector<std::string> drawn_rows(const char* grid) {
    std::vector<std::string> rows(1);
    for (const char* c = grid; *c; c++) {
        if (*c == '/') rows.emplace_back();
        else rows.back() += *c;
    }
    return rows;
}

// The six RGB faces of width x height (in file order) packed by the drawing, empty cells black, with
// extra_columns and extra_rows of white beyond the grid; its size in *packed_width, *packed_height.
inline std::vector<uint8_t> drawn_pack(const std::vector<std::vector<uint8_t>>& faces, int width, int height,
                                       const char* grid, int extra_columns, int extra_rows, int* packed_width,
                                       int* packed_height) {
    const std::vector<std::string> rows = drawn_rows(grid);
    const int w = (int)rows[0].size() * width + extra_columns, h = (int)rows.size() * height + extra_rows;
    std::vector<uint8_t> rgb((size_t)w * h * 3, 255);
    for (int y = 0; y < (int)rows.size() * height; y++) {
        for (int x = 0; x < (int)rows[0].size() * width; x++) {
            const char letter = rows[y / height][x / width];
            uint8_t* px = &rgb[((size_t)y * w + x) * 3];
            if (letter == '.') {
                memset(px, 0, 3);
            } else {
                const size_t at = ((size_t)(y % height) * width + x % width) * 3;
                memcpy(px, &faces[strchr(drawn_file_letters, letter) - drawn_file_letters][at], 3);
            }
        }
    }
    *packed_width = w;
    *packed_height = h;
    return rgb;
}
