// Pictures too large to hold, on POSIX systems: the rows written to a scratch file that is unlinked
// as soon as it is made, mapped for reading, and the pages of windows left behind dropped from the
// mapping (the page cache keeps them for the next window that wants them).
#include "picture_bands.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/equirect.h"
#include "image/readers.h"

picture_bands::~picture_bands() {
    if (map) munmap(map, bytes);
    if (file >= 0) close(file);
}

// What the reader's sink writes into: the scratch file and the first system error.
struct scratch_sink {
    picture_bands* bands;
    bool always;
    bool progress;
    bool reported = false;  // a progress line is out
    bool not_taken = false;  // within the readers' limit and not asked for: read whole instead
    int saved_errno = 0;
};

static bool scratch_begin(void* user, int width, int height) {
    scratch_sink* sink = (scratch_sink*)user;
    if (!sink->always && (int64_t)width * height * 3 <= INT32_MAX) {
        sink->not_taken = true;
        return false;
    }
    sink->bands->width = width;
    sink->bands->height = height;
    sink->bands->bytes = (size_t)width * (size_t)height * 3;
    return true;
}

static bool scratch_take(void* user, const uint8_t* rgb, int first, int count) {
    scratch_sink* sink = (scratch_sink*)user;
    const size_t row_bytes = (size_t)sink->bands->width * 3;
    size_t left = row_bytes * (size_t)count;
    off_t at = (off_t)(row_bytes * (size_t)first);
    while (left > 0) {
        const ssize_t n = pwrite(sink->bands->file, rgb, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->saved_errno = n < 0 ? errno : ENOSPC;
            return false;
        }
        rgb += n, left -= (size_t)n, at += n;
    }
    if (sink->progress) fprintf(stderr, "\rorvex-tiles: reading row %d of %d  ", first + count, sink->bands->height);
    sink->reported = sink->progress;
    return true;
}

bands_read read_picture_bands(const std::string& path, const std::string& folder, int band_rows, bool always,
                              bool progress, picture_bands* bands, std::string* error) {
    FILE* input = fopen(path.c_str(), "rb");
    if (!input) return BANDS_NOT_TAKEN;  // the whole read says why
    uint8_t start[4] = {};
    const bool jpeg = fread(start, 1, 4, input) == 4 && is_jpeg_signature(start, JPEG_SIGNATURE_SIZE);
    const bool tiff = (!memcmp(start, "II", 2) && (start[2] == 42 || start[2] == 43) && start[3] == 0) ||
                      (!memcmp(start, "MM", 2) && start[2] == 0 && (start[3] == 42 || start[3] == 43));
    if ((!jpeg && !tiff) || fseek(input, 0, SEEK_SET) != 0) {
        fclose(input);
        return BANDS_NOT_TAKEN;
    }
    std::string name = folder + "/.orvex-tiles-XXXXXX";
    bands->file = mkstemp(name.data());
    if (bands->file < 0) {
        *error = folder + ": " + strerror(errno);
        fclose(input);
        return BANDS_FAILED;
    }
    unlink(name.c_str());
    scratch_sink sink = {bands, always, progress};
    const row_sink rows = {scratch_begin, scratch_take, &sink};
    const int failed = jpeg ? read_jpeg_rows(input, band_rows, &rows) : read_tiff_rows(input, band_rows, &rows);
    fclose(input);
    if (sink.reported) fputc('\n', stderr);
    if (!failed) {
        void* map = mmap(nullptr, bands->bytes, PROT_READ, MAP_SHARED, bands->file, 0);
        if (map != MAP_FAILED) {
            bands->map = (uint8_t*)map;
            return BANDS_DONE;
        }
        sink.saved_errno = errno;
    }
    close(bands->file);
    bands->file = -1;
    if (sink.not_taken) return BANDS_NOT_TAKEN;
    if (sink.saved_errno) *error = "the scratch file in " + folder + ": " + strerror(sink.saved_errno);
    else *error = read_failure()[0] ? read_failure() : "not a picture this program reads, or damaged";
    return BANDS_FAILED;
}

// Drops the pages of rows first .. end - 1 from the mapping, those wholly inside it.
static void drop_rows(picture_bands* bands, int64_t first, int64_t end) {
    if (first >= end) return;
    const int64_t page = sysconf(_SC_PAGESIZE), row_bytes = (int64_t)bands->width * 3;
    const int64_t from = (first * row_bytes + page - 1) / page * page, to = end * row_bytes / page * page;
    if (from < to) madvise(bands->map + from, (size_t)(to - from), MADV_DONTNEED);
}

std::string cut_picture_bands(picture_bands* bands, const panorama_placement* placement, int file, int size, int from,
                              int to, uint8_t* out, const window_cut& cut) {
    const size_t row_bytes = (size_t)size * 3;
    int first = 0, last = 0;
    if (!placed_face_band_rows(bands->width, bands->height, placement, file, size, from, to, &first, &last)) {
        // No texel on the picture: black, as the cut makes it.
        memset(out, 0, row_bytes * (size_t)(to - from));
        return "";
    }
    const int64_t rows = (int64_t)last - first + 1, picture_row = (int64_t)bands->width * 3;
    // A window's bytes and a row more must fit a signed 32-bit int: more than that, in halves.
    if ((rows + 1) * picture_row > INT32_MAX) {
        if (to - from == 1) return "face " + std::to_string(file) + ": a face row reads more of the picture than a cut holds";
        const int middle = from + (to - from) / 2;
        std::string error = cut_picture_bands(bands, placement, file, size, from, middle, out, cut);
        if (!error.empty()) return error;
        return cut_picture_bands(bands, placement, file, size, middle, to, out + row_bytes * (size_t)(middle - from), cut);
    }
    // The last window's rows that this one has not.
    drop_rows(bands, bands->window_first, first < bands->window_end ? first : bands->window_end);
    drop_rows(bands, last + 1 > bands->window_first ? last + 1 : bands->window_first, bands->window_end);
    bands->window_first = first;
    bands->window_end = last + 1;
    const picture_window window = {bands->map + (size_t)first * (size_t)picture_row, bands->width, bands->height, first,
                                   (int)rows};
    const bool made = cut ? cut(window, from, to, out) : cut_placed_face_band(&window, placement, file, size, from, to, out);
    if (made) return "";
    return "face " + std::to_string(file) + ": out of memory for the cut";
}
