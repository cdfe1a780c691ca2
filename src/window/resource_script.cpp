// The resource list of non-Windows builds: the key table and the icon under the names the program
// loads them by. The Windows build compiles the same data into its resource script instead.
#include "platform/resource_script.h"
#include "window/resources.h"

const resource_entry program_resources[] = {
    {"accel_main", RESOURCE_ACCELERATORS, accel_main, ACCEL_MAIN_SIZE, nullptr, nullptr, 0},
    {"icon_orvex", RESOURCE_ICON, nullptr, 0, icon_orvex_palette, &icon_orvex_pixels[0][0], ICON_ORVEX_SIZE},
    {nullptr, RESOURCE_ACCELERATORS, nullptr, 0, nullptr, nullptr, 0},
};
