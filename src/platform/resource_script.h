// The program's resources on non-Windows builds: the counterpart of the resource script that a
// Windows program has linked into it. The program defines program_resources; LoadAcceleratorsA and
// LoadIconA look names up in it.
#pragma once

#include <cstdint>

#include "platform/win32.h"

enum resource_kind { RESOURCE_ACCELERATORS, RESOURCE_ICON };

struct resource_entry {
    const char* name;        // null ends the list
    resource_kind kind;
    const ACCEL* accelerators;  // RESOURCE_ACCELERATORS: the table, count entries
    int count;
    const RGBQUAD* palette;  // RESOURCE_ICON: 16 colours and one palette index per pixel, rows top to
    const uint8_t* pixels;   // bottom, size x size pixels
    int size;
};

extern const resource_entry program_resources[];
