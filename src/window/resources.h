// The program's resources, defined once: the key table accel_main and the icon icon_orvex. The Linux
// layer registers them for LoadAcceleratorsA and LoadIconA; the Windows build generates its resource
// script and icon file from the same data.
#pragma once

#include <cstdint>

#include "platform/win32.h"

#define ACCEL_MAIN_SIZE 39
extern const ACCEL accel_main[ACCEL_MAIN_SIZE];

// 32 x 32 pixels, 16 colours: a palette of 16 colours (blue, green, red, 0) and one palette index
// per pixel, rows top to bottom.
#define ICON_ORVEX_SIZE 32
extern const RGBQUAD icon_orvex_palette[16];
extern const uint8_t icon_orvex_pixels[ICON_ORVEX_SIZE][ICON_ORVEX_SIZE];
