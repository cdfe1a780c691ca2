// Saving the view: the new file's name, the frame rendered without the overlay, and the PNG writer.
#include "window/save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/picture_writers.h"
#include "load/tile_cache.h"
#include "pixel/convert.h"
#include "render/view.h"
#include "state/viewer_state.h"
#include "window/overlay.h"

// Pictures are bytes: the Windows runtime would otherwise translate line ends.
#ifndef O_BINARY
#define O_BINARY 0
#endif

// NAME: the last part without its extension (from its last '.', unless that is its first byte).
static void stem_of(const char* name, size_t start, size_t end, char* out, size_t size) {
    size_t stop = end;
    for (size_t i = end; i > start + 1; i--) {
        if (name[i - 1] == '.') {
            stop = i - 1;
            break;
        }
    }
    snprintf(out, size, "%.*s", (int)(stop - start), name + start);
}

// The first free NAME-view-K.png in folder (its path ending in a separator, or "" for the current
// folder), made exclusively; -1 with errno set when it cannot be made for another reason than an
// existing file, or when every K is taken (EEXIST then).
static int create_numbered(const char* folder, const char* stem, char* path, size_t size) {
    for (int k = 1; k <= SAVE_MAX_NUMBER; k++) {
        const int n = snprintf(path, size, "%s%s-view-%d.png", folder, stem, k);
        if (n < 0 || (size_t)n >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

FILE* create_view_file(const char* first_name, char* path, size_t size, char* reason, size_t reason_size) {
    size_t start, end;
    last_name_part(first_name, &start, &end);
    char stem[FACE_NAME_SIZE], folder[FACE_NAME_SIZE];
    stem_of(first_name, start, end, stem, sizeof stem);
    if (stem[0] == '\0') snprintf(stem, sizeof stem, "panorama");  // a name of only a root or dots
    snprintf(folder, sizeof folder, "%.*s", (int)start, first_name);
    int fd = create_numbered(folder, stem, path, size);
    // The panorama's folder refused (not writable, gone): the current folder, unless it was that one.
    if (fd < 0 && folder[0] != '\0' && errno != EEXIST) fd = create_numbered("", stem, path, size);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int saved_errno = errno;
        if (fd >= 0) {
            close(fd);
            remove(path);
        }
        snprintf(reason, reason_size, "%s", saved_errno == EEXIST ? "no free name" : strerror(saved_errno));
    }
    return file;
}

// The frame as orvex-snap renders it: every tile of a pyramid that the view wants loaded first.
static void render_without_overlay() {
    render_frame();
    while (fetch_wanted_tiles(64) > 0) render_frame();
}

// Writes the frame buffer's pixels to file as PNG; false with why in reason.
static bool write_frame(FILE* file, char* reason, size_t reason_size) {
    const viewer_state_record& v = viewer_state;
    const size_t count = (size_t)v.frame_width * (size_t)v.frame_height;
    uint8_t* rgb = (uint8_t*)malloc(count * 3);
    if (!rgb) {
        snprintf(reason, reason_size, "out of memory");
        return false;
    }
    device_to_rgb(v.frame_buffer, count, v.device_bytes, rgb);
    const bool written = write_png_picture(file, rgb, v.frame_width, v.frame_height, reason, reason_size);
    free(rgb);
    return written;
}

// The outcome, in the overlay and on standard output alike.
static void say(const char* text) {
    printf("%s\n", text);
    fflush(stdout);
    overlay_message(text);
}

void save_view() {
    char text[1024], reason[PICTURE_WRITE_REASON_SIZE];  // the overlay cuts a long text
    const viewer_state_record& v = viewer_state;
    if (v.frame_buffer == nullptr || v.frame_width < 1 || v.frame_height < 1) {
        say("cannot save the view: no frame to save");
        return;
    }
    char path[FACE_NAME_SIZE + 32];
    FILE* file = create_view_file(overlay_file(), path, sizeof path, reason, sizeof reason);
    if (!file) {
        snprintf(text, sizeof text, "cannot save the view: %s", reason);
        say(text);
        return;
    }
    render_without_overlay();
    bool written = write_frame(file, reason, sizeof reason);
    errno = 0;
    if (fclose(file) != 0 && written) {
        snprintf(reason, sizeof reason, "%s", errno ? strerror(errno) : "write error");
        written = false;
    }
    if (written) {
        snprintf(text, sizeof text, "saved the view to %s", path);
    } else {
        remove(path);  // no half-written picture carries the name
        snprintf(text, sizeof text, "cannot save the view to %s: %s", path, reason);
    }
    say(text);
    viewer_state.redraw = REDRAW_FULL;
}
