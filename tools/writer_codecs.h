// The parts of the picture writers that each build has its own way of: PNG and JPEG through its
// codecs, and the file steps of a replacing write. Used by writers.cpp only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The writers' reason for a failed write: the system's, or "write error" when errno holds none.
std::string system_error();

// The width x height picture rgb (8-bit red, green, blue, rows top to bottom, both sides from 1) as a
// PNG or JPEG file (quality 1 to 100) into file; an empty text on success, else why it failed.
std::string write_png(FILE* file, const uint8_t* rgb, int width, int height);
std::string write_jpeg(FILE* file, const uint8_t* rgb, int width, int height, int quality);

// Creates the file named by *name, whose last six bytes "XXXXXX" it fills in, opened for binary
// writing with the permissions of any new file; null with errno set on failure, nothing left behind.
FILE* create_temporary(std::string* name);
// Puts the complete file temporary in place of path, replacing any file there; empty text on success.
std::string move_into_place(const std::string& temporary, const std::string& path);
