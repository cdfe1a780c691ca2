// Pictures too large to hold, where there is no band reader (the Windows build): never read in bands,
// so the readers' limit holds.
#include "picture_bands.h"

picture_bands::~picture_bands() {}

bands_read read_picture_bands(const std::string&, const std::string&, int, bool always, bool, picture_bands*,
                              std::string* error) {
    if (!always) return BANDS_NOT_TAKEN;
    *error = "pictures are read in bands only in the Linux build";
    return BANDS_FAILED;
}

std::string cut_picture_bands(picture_bands*, const panorama_placement*, int, int, int, int, uint8_t*, const window_cut&) {
    return "pictures are read in bands only in the Linux build";
}
