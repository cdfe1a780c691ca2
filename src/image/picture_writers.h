// The PNG and JPEG writers, from 8-bit RGB pixels: the viewer's S key and the tools write through
// them. They go through libpng and libjpeg on Linux and through the encoders of the Windows Imaging
// Component in the Windows build (the build picks the source file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The most a reason takes, with its terminating zero.
#define PICTURE_WRITE_REASON_SIZE 320

// Writes the width x height picture rgb (red, green, blue, rows top to bottom, both sides from 1) into
// file, open for binary writing, as PNG, or as JPEG of quality 1 to 100; the file stays open and is
// flushed. True on success; false with why in reason (reason_size bytes, at least 1): the codec's
// message and the system's reason, or "out of memory".
bool write_png_picture(FILE* file, const uint8_t* rgb, int width, int height, char* reason, size_t reason_size);
bool write_jpeg_picture(FILE* file, const uint8_t* rgb, int width, int height, int quality, char* reason,
                        size_t reason_size);
