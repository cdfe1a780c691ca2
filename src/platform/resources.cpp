// The program's resources by name, for LoadAcceleratorsA and LoadIconA. Kept apart from the core so
// that only programs which load resources need the program's resource data at link time.
#include <strings.h>

#include <cstdint>

#include "platform/backend.h"
#include "platform/win32.h"
#include "window/resources.h"

// Resource names compare without regard to case; a numeric identifier names nothing here.
static bool names(LPCSTR name, const char* wanted) {
    return reinterpret_cast<uintptr_t>(name) >= 0x10000 && strcasecmp(name, wanted) == 0;
}

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    if (!names(name, "accel_main")) return nullptr;
    return core_accelerator_table(accel_main, ACCEL_MAIN_SIZE);
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    if (!names(name, "icon_orvex")) return nullptr;
    return core_icon(icon_orvex_palette, &icon_orvex_pixels[0][0], ICON_ORVEX_SIZE);
}
