// The overlay's parts, their state and their text, drawn with the overlay font into the finished frame.
#include "window/overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "load/equirect.h"
#include "load/panorama.h"
#include "load/tile_cache.h"
#include "render/overlay_text.h"
#include "state/viewer_state.h"

// Keeps what the overlay shows, namely two switches, one message and the current file's name with
// its kind, and turns it into text in the corners of the frame. The toggles and overlay_message
// only change this state and ask for a full redraw through viewer_state.redraw; draw_overlay reads
// it when a frame is drawn. The information text is put together anew on each draw from the view,
// the faces and the pyramid, so overlay_set_file has to have named the panorama first.
const char overlay_key_list[] =
    "Keys and mouse\n"
    "Arrows              turn (Ctrl: a quarter turn)\n"
    "Home End            roll\n"
    "Space               turn around\n"
    "F1 F2 F3 F4         look front, right, back, left\n"
    "F5 F6               look up, down\n"
    "PgUp PgDn + -       zoom in, out\n"
    "A                   smooth or nearest\n"
    "F11                 fullscreen (Esc leaves it)\n"
    "N, P or BackSpace   next, previous panorama\n"
    "R                   reload the panorama\n"
    "Ctrl+O              open a file\n"
    "S                   save the view as PNG\n"
    "I                   information\n"
    "H or ?              this list\n"
    "Q, Ctrl+Q, Ctrl+W   quit\n"
    "Left drag           turn\n"
    "Middle drag         hold the point under it\n"
    "Wheel               zoom (Ctrl: to the cursor)\n"
    "Buttons 8, 9        previous, next panorama\n"
    "Drop a file         open it\n";

// Null until a caller sets it, and null again after overlay_reset. A place of 0 or less in k is
// shown as "-" before the count.
void (*overlay_place_routine)(int* k, int* n) = nullptr;

static struct {
    bool info, key_list;
    char message[OVERLAY_MESSAGE_SIZE];  // "" when none is shown
    char file[FACE_NAME_SIZE];
    panorama_kind kind;
} overlay = {false, false, "", "", PANORAMA_FACES};

// A message timer still running is left alone: its tick finds an empty message and overlay_expire
// returns false.
void overlay_reset() {
    overlay.info = overlay.key_list = false;
    overlay.message[0] = overlay.file[0] = '\0';
    overlay.kind = PANORAMA_FACES;
    overlay_place_routine = nullptr;
}

void overlay_toggle_info() {
    overlay.info = !overlay.info;
    viewer_state.redraw = REDRAW_FULL;
}

void overlay_toggle_key_list() {
    overlay.key_list = !overlay.key_list;
    viewer_state.redraw = REDRAW_FULL;
}

// The name is cut to fit the buffer, but the kind is taken from the whole name. No redraw is asked
// for here.
void overlay_set_file(const char* name) {
    snprintf(overlay.file, sizeof overlay.file, "%s", name);
    overlay.kind = panorama_kind_of(name);
}

// Points into the overlay's own buffer, so the text changes with the next overlay_set_file or
// overlay_reset.
const char* overlay_file() { return overlay.file; }


// Copies the text, cut to fit, over any message still showing, so the caller need not keep it.
void overlay_message(const char* text) {
    snprintf(overlay.message, sizeof overlay.message, "%s", text);
    viewer_state.redraw = REDRAW_FULL;
    // A new message restarts the wait; without a window (start-up, tests) the message stays until expired.
    if (viewer_state.main_window != nullptr)
        SetTimer(viewer_state.main_window, OVERLAY_TIMER, OVERLAY_MESSAGE_MS, nullptr);
}

// The timer is killed first because SetTimer's timers repeat. True only when a message was
// removed.
bool overlay_expire() {
    if (viewer_state.main_window != nullptr) KillTimer(viewer_state.main_window, OVERLAY_TIMER);
    if (overlay.message[0] == '\0') return false;
    overlay.message[0] = '\0';
    viewer_state.redraw = REDRAW_FULL;
    return true;
}

// Gives the range of the last path part without trailing separators: "a/b/" gives 2 to 3, the "b".
// A lone "/" or an empty name gives an empty range.
void last_name_part(const char* name, size_t* start, size_t* end) {
    size_t e = strlen(name);
    while (e > 1 && (name[e - 1] == '/' || name[e - 1] == '\\')) e--;
    size_t s = e;
    while (s > 0 && name[s - 1] != '/' && name[s - 1] != '\\') s--;
    *start = s;
    *end = e;
}

// An angle within -180 to 180, as it is shown to one decimal (never as -0.0).
static double shown_angle(double degrees) {
    // fmod keeps the sign and leaves less than one turn, so a single correction is enough: 270
    // becomes -90, and -180 becomes 180.
    double a = std::fmod(degrees, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return std::fabs(a) < 0.05 ? 0.0 : a;
}

// Text appended at out + *used (out holds size bytes), cut at the end as snprintf cuts.
struct text_buffer {
    char* out;
    size_t size;
    // Stays below size, so there is always room for the NUL; size must be at least 1.
    size_t used;
};

__attribute__((format(printf, 2, 3))) static void append(text_buffer* text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = vsnprintf(text->out + text->used, text->size - text->used, format, arguments);
    va_end(arguments);
    if (written < 0) return;
    text->used += (size_t)written;
    // vsnprintf returns the length the whole text needed, not what fitted. With size 16, used 10
    // and 9 more wanted, 19 is brought back to 15, the place of the NUL, and later appends add
    // nothing.
    if (text->used >= text->size) text->used = text->size - 1;
}

// The kind and size line.
static void append_kind(text_buffer* text) {
    const image& face = viewer_state.faces[0];
    switch (overlay.kind) {
    case PANORAMA_PICTURE: {
        int width, height;
        started_picture_size(&width, &height);
        append(text, "picture %dx%d, faces %dx%d\n", width, height, face.width, face.height);
        break;
    }
    case PANORAMA_CUBE: append(text, "packed cube, faces %dx%d\n", face.width, face.height); break;
    // The sizes come from the pyramid's configuration, not from the faces in memory.
    case PANORAMA_PYRAMID:
        append(text, "pyramid, faces %dx%d, %d levels of %d tiles\n", pyramid.config.cube_resolution,
               pyramid.config.cube_resolution, pyramid.config.max_level, pyramid.config.tile_resolution);
        break;
    default: append(text, "faces %dx%d\n", face.width, face.height); break;
    }
}

void overlay_info_text(char* out, size_t size) {
    const viewer_state_record& v = viewer_state;
    text_buffer text = {out, size, 0};
    out[0] = '\0';
    size_t start, end;
    last_name_part(overlay.file, &start, &end);
    int place = 1, count = 1;  // before browsing has begun, the one panorama named
    if (overlay_place_routine != nullptr) overlay_place_routine(&place, &count);
    if (place > 0)
        append(&text, "%.*s  %d/%d\n", (int)(end - start), overlay.file + start, place, count);
    else
        append(&text, "%.*s  -/%d\n", (int)(end - start), overlay.file + start, count);
    append_kind(&text);
    append(&text, "yaw %.1f  pitch %.1f  roll %.1f\n", shown_angle(v.yaw), shown_angle(v.pitch), shown_angle(v.roll));
    // view_scale is the tangent of half the field: 1.0 gives 45 degrees, doubled to 90.0.
    const double field = 2.0 * std::atan(v.view_scale) * 180.0 / std::numbers::pi;
    const bool smooth = v.smooth && v.smooth_renderer != nullptr;  // without its levels, frames stay nearest
    append(&text, "field %.1f  %s\n", field, smooth ? "smooth" : "nearest");
    pyramid_holding holding;
    // holding is filled by the call, so it is read only after that call has returned true.
    if (overlay.kind == PANORAMA_PYRAMID && pyramid_holding_now(&holding)) {
        const double mib = 1024.0 * 1024.0;
        append(&text, "level %d of %d  tiles %lld, %.1f of %.1f MiB\n", holding.finest_level_drawn,
               pyramid.config.max_level, (long long)holding.tiles, (double)holding.bytes / mib,
               (double)pyramid_byte_budget / mib);
    }
}

void draw_overlay() {
    const text_frame frame = viewer_text_frame();
    if (overlay.info) {
        char info[OVERLAY_INFO_SIZE];
        overlay_info_text(info, sizeof info);
        draw_text_in_corner(&frame, TEXT_TOP_LEFT, OVERLAY_MARGIN, info);
    }
    if (overlay.key_list) draw_text_in_corner(&frame, TEXT_TOP_RIGHT, OVERLAY_MARGIN, overlay_key_list);
    if (overlay.message[0] != '\0') draw_text_in_corner(&frame, TEXT_BOTTOM_LEFT, OVERLAY_MARGIN, overlay.message);
}
