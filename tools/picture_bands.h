// An equirectangular picture too large to hold (orvex-tiles): its RGB rows read in bands into an
// unlinked scratch file and mapped, and bands of face rows cut from windows of those rows. Only the
// pages a cut reads become resident, and those of a window are given back to the page cache when
// the next window no longer holds them, so that the resident memory stays within a window's reads
// however large the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "image/equirect.h"
#include "image/placement.h"

struct picture_bands {
    int file = -1;  // the scratch file, unlinked
    uint8_t* map = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    int64_t window_first = 0, window_end = 0;  // rows of the last window, resident as far as it was read
    picture_bands() = default;
    picture_bands(const picture_bands&) = delete;
    picture_bands& operator=(const picture_bands&) = delete;
    ~picture_bands();
};

enum bands_read { BANDS_DONE, BANDS_NOT_TAKEN, BANDS_FAILED };

// Reads the JPEG or TIFF at path band_rows rows at a time into bands, with its scratch file in
// folder: BANDS_DONE; BANDS_NOT_TAKEN (nothing read) for a file of another format and, unless
// always, for a picture within the readers' limit, which is read whole; BANDS_FAILED with *error
// (the reason, without the name) for a file this refuses or a scratch file that cannot be written.
// With progress, the rows read so far go to standard error.
bands_read read_picture_bands(const std::string& path, const std::string& folder, int band_rows, bool always,
                              bool progress, picture_bands* bands, std::string* error);

// How a window's face rows are cut: cut_placed_face_band's contract (rows from .. to - 1 into out), or
// the same rows shared out among threads; false when it could not.
typedef std::function<bool(const picture_window& window, int from, int to, uint8_t* out)> window_cut;

// Face rows from .. to - 1 of face file `file` of size, as cut_placed_face cuts the picture, into
// out, through cut (cut_placed_face_band when empty) on windows of the picture's rows made resident
// one at a time; an empty text, else why not.
std::string cut_picture_bands(picture_bands* bands, const panorama_placement* placement, int file, int size, int from,
                              int to, uint8_t* out, const window_cut& cut = nullptr);
