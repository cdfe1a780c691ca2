// The picture writers of the tools: 24-bit BMP, TGA (type 2), binary PPM, PNG and JPEG (the viewer's
// own writers), from 8-bit RGB pixels, rows top to bottom.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum picture_format { FORMAT_BMP, FORMAT_TGA, FORMAT_PPM, FORMAT_PNG, FORMAT_JPEG };

// The format named bmp, tga, ppm, png or jpg (exactly these, lower case); false for any other name.
bool picture_format_named(const std::string& name, picture_format* format);
// The extension the format's files get: "bmp", "tga", "ppm", "png" or "jpg".
const char* picture_format_extension(picture_format format);

// Writes the width x height picture rgb to file in format (quality 1 to 100 for JPEG, unused by the
// others). An empty text on success, else why it failed. The file stays open: its caller closes it
// and must still check that close.
std::string write_picture(FILE* file, const uint8_t* rgb, int width, int height, picture_format format,
                          int quality);
// The same into a new file at path, created or truncated, then closed.
std::string write_picture_file(const std::string& path, const uint8_t* rgb, int width, int height,
                               picture_format format, int quality);
// The same through a temporary file beside path, renamed to path only when complete, so that no
// half-written file ever carries the name; the temporary file is removed on any failure.
std::string write_picture_file_replacing(const std::string& path, const uint8_t* rgb, int width, int height,
                                         picture_format format, int quality);

// Makes folder and any of its parents that are missing, as mkdir -p does; each folder made is added to
// made (when given), the outermost first. An empty text, else the line that says which folder could
// not be made and why.
std::string make_folders(const std::string& folder, std::vector<std::string>* made = nullptr);
// make_folders of the folder that holds path; nothing to make for a bare name.
std::string make_parent_folders(const std::string& path);
