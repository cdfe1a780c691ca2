// Browsing: the folder's list (read once, sorted, sets counted once) and the open that puts another
// panorama on screen, keeping the one there until the new one has loaded whole.
#include "app/browse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

#include "app/face_names.h"
#include "image/readers.h"
#include "load/loader.h"
#include "load/multires.h"
#include "load/panorama.h"
#include "load/slots.h"
#include "load/tile_cache.h"
#include "platform/win32.h"
#include "render/view.h"
#include "state/image.h"
#include "state/viewer_state.h"
#include "window/drop.h"
#include "window/motion.h"
#include "window/overlay.h"
#include "window/window_proc.h"

static bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// The length of name's folder part, its last separator included.
static size_t folder_length(const char* name) {
    size_t length = 0;
    for (size_t i = 0; name[i] != '\0'; i++)
        if (is_separator(name[i])) length = i + 1;
    return length;
}

enum entry_kind { ENTRY_FILE, ENTRY_FOLDER };
typedef void (*entry_visit)(void* context, const char* name, entry_kind kind);

// Calls visit for each entry of the folder (its path with the separator, or empty for the current
// folder) but "." and ".."; false when it cannot be read.
static bool read_folder(const char* folder, entry_visit visit, void* context) {
#ifdef _WIN32
    char pattern[FACE_NAME_SIZE + 2];
    if (snprintf(pattern, sizeof pattern, "%s*", folder) >= (int)sizeof pattern) return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        const char* name = found.cFileName;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        visit(context, name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ENTRY_FOLDER : ENTRY_FILE);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
#else
    DIR* dir = opendir(folder[0] != '\0' ? folder : ".");
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        entry_kind kind = entry->d_type == DT_DIR ? ENTRY_FOLDER : ENTRY_FILE;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            char path[FACE_NAME_SIZE];
            struct stat about;
            if (snprintf(path, sizeof path, "%s%s", folder, name) < (int)sizeof path && stat(path, &about) == 0 &&
                S_ISDIR(about.st_mode))
                kind = ENTRY_FOLDER;
        }
        visit(context, name, kind);
    }
    closedir(dir);
    return true;
#endif
}

// Appends name as the list's next entry; false when a bound or the memory stops it.
static bool add_entry(browse_list* list, const char* name, int* room, size_t* text_room) {
    const size_t bytes = strlen(name) + 1;
    if (list->count >= BROWSE_MAX_ENTRIES || list->text_size + bytes > BROWSE_MAX_TEXT) return false;
    if (list->count == *room) {
        const int grown = *room > 0 ? *room * 2 : 64;
        uint32_t* names = (uint32_t*)realloc(list->names, (size_t)grown * sizeof *names);
        if (!names) return false;
        list->names = names;
        *room = grown;
    }
    if (list->text_size + bytes > *text_room) {
        const size_t grown = std::max(*text_room * 2, list->text_size + bytes + 4096);
        char* text = (char*)realloc(list->text, grown);
        if (!text) return false;
        list->text = text;
        *text_room = grown;
    }
    memcpy(list->text + list->text_size, name, bytes);
    list->names[list->count++] = (uint32_t)list->text_size;
    list->text_size += bytes;
    return true;
}

namespace {

struct folder_reading {
    browse_list* list;
    bool pictures;
    size_t folder_bytes;  // strlen(list->folder)
    int room;
    size_t text_room;
    bool failed;  // the memory ran out
};

}  // namespace

// One entry of the folder: a pyramid's folder, a picture, or a face file as its set's face 0.
static void visit_entry(void* context, const char* name, entry_kind kind) {
    folder_reading* reading = (folder_reading*)context;
    const size_t bytes = strlen(name) + 1;
    if (reading->failed || reading->folder_bytes + bytes > FACE_NAME_SIZE) return;
    char path[FACE_NAME_SIZE];
    memcpy(path, reading->list->folder, reading->folder_bytes);
    memcpy(path + reading->folder_bytes, name, bytes);
    char entry[FACE_NAME_SIZE];
    memcpy(entry, name, bytes);
    if (kind == ENTRY_FOLDER) {
        if (!is_multires_name(path)) return;
    } else {
        if (!is_picture_name(name)) return;
        if (!reading->pictures) {
            char* digit = face_index_digit(entry);
            if (!digit) return;
            *digit = '0';
        }
    }
    if (!add_entry(reading->list, entry, &reading->room, &reading->text_room)) reading->failed = true;
}

void free_browse_list(browse_list* list) {
    free(list->folder);
    free(list->text);
    free(list->names);
    *list = browse_list{};
}

// The list's names in byte order, each once; then the place of key (a name within the folder).
static void sort_and_place(browse_list* list, const char* key) {
    const char* text = list->text;
    uint32_t* names = list->names;
    auto before = [text](uint32_t a, uint32_t b) { return strcmp(text + a, text + b) < 0; };
    std::sort(names, names + list->count, before);
    auto same = [text](uint32_t a, uint32_t b) { return strcmp(text + a, text + b) == 0; };
    list->count = (int)(std::unique(names, names + list->count, same) - names);
    auto below = [text](uint32_t a, const char* k) { return strcmp(text + a, k) < 0; };
    const uint32_t* at = std::lower_bound(names, names + list->count, key, below);
    list->place = (int)(at - names);
    list->on_entry = list->place < list->count && strcmp(text + *at, key) == 0;
}

bool list_folder_of(const char* name, bool pictures, browse_list* list) {
    *list = browse_list{};
    const size_t length = strlen(name);
    if (length >= FACE_NAME_SIZE) return false;
    // The entry the name is: a pyramid by its folder (a config.json named in it goes), a face file as
    // its set's face 0.
    char path[FACE_NAME_SIZE];
    memcpy(path, name, length + 1);
    const bool is_pyramid = is_multires_name(path);
    size_t end = length;
    if (is_pyramid) {
        while (end > 1 && is_separator(path[end - 1])) path[--end] = '\0';
        static const char CONFIG[] = "config.json";
        const size_t config = sizeof CONFIG - 1;
        if (end > config && strcmp(path + end - config, CONFIG) == 0 && is_separator(path[end - config - 1])) {
            end -= config + 1;
            path[end] = '\0';
        }
    }
    const size_t folder_bytes = folder_length(path);
    char key[FACE_NAME_SIZE];
    memcpy(key, path + folder_bytes, end - folder_bytes + 1);
    if (!is_pyramid && !pictures) {
        char* digit = face_index_digit(key);
        if (digit) *digit = '0';
    }
    list->folder = (char*)malloc(folder_bytes + 1);
    if (!list->folder) return false;
    memcpy(list->folder, path, folder_bytes);
    list->folder[folder_bytes] = '\0';

    folder_reading reading = {list, pictures, folder_bytes, 0, 0, false};
    if (!read_folder(list->folder, visit_entry, &reading) || reading.failed) {
        free_browse_list(list);
        return false;
    }
    sort_and_place(list, key);
    return true;
}

bool list_names(const char* const* names, int count, browse_list* list) {
    *list = browse_list{};
    list->folder = (char*)calloc(1, 1);
    if (!list->folder) return false;
    int room = 0;
    size_t text_room = 0;
    for (int i = 0; i < count; i++) {
        if (strlen(names[i]) >= FACE_NAME_SIZE) continue;
        if (!add_entry(list, names[i], &room, &text_room)) {
            free_browse_list(list);
            return false;
        }
    }
    list->place = 0;
    list->on_entry = list->count > 0;
    return true;
}

int browse_step_place(const browse_list* list, int step) {
    int place = list->place;
    if (step > 0) place += list->on_entry ? step : step - 1;
    else place += step;
    return place >= 0 && place < list->count ? place : -1;
}

bool browse_entry_name(const browse_list* list, int place, char* out, size_t size) {
    if (place < 0 || place >= list->count) return false;
    const int n = snprintf(out, size, "%s%s", list->folder, list->text + list->names[place]);
    return n >= 0 && (size_t)n < size;
}

// The viewer's browsing state: the panorama on screen and the list.
static struct {
    char shown[6][FACE_NAME_SIZE];  // the names the panorama on screen was opened from
    char anchor[FACE_NAME_SIZE];    // the name whose folder the list is, until the list is read
    bool listed;                    // list holds the anchor's folder, or the names given together
    browse_list list;
    double start_scale;
    char failure[FACE_NAME_SIZE + 256];
} browse = {};

// The list is of what the mode opens: pictures with -e or -c, else face sets.
static bool opens_pictures() {
    return viewer_state.equirect || viewer_state.cube_layout != 0;
}

static void ensure_listed() {
    if (browse.listed) return;
    browse.listed = true;
    list_folder_of(browse.anchor, opens_pictures(), &browse.list);  // unreadable: an empty list
}

// A fresh list to come from name's folder.
static void anchor_list(const char* name) {
    free_browse_list(&browse.list);
    snprintf(browse.anchor, sizeof browse.anchor, "%s", name);
    browse.listed = false;
}

// The failure of name as "FILE: reason", kept, and said on standard error.
static const char* failed(const char* name, const char* reason) {
    snprintf(browse.failure, sizeof browse.failure, "%s: %s", name, reason[0] ? reason : "cannot be read");
    fprintf(stderr, "orvex: %s\n", browse.failure);
    overlay_message(browse.failure);
    return browse.failure;
}

// A pyramid's tiles come from the loader thread, or, without one, all before its frame, as at start-up.
static void start_pyramid_loader() {
    if (!pyramid.open || start_loader(viewer_state.main_window)) return;
    render_frame();
    while (fetch_wanted_tiles(64) > 0) render_frame();
}

// Loads names into the emptied places while the panorama on screen waits aside: freed once the new
// one is whole, put back when it fails. A new panorama starts at its own start view; the reload
// (keep_view) keeps the view on screen.
static const char* open_names(char* names[6], bool keep_view) {
    viewer_state_record& v = viewer_state;
    const double yaw = v.yaw, pitch = v.pitch, roll = v.roll, scale = v.view_scale;
    held_panorama old = {};
    set_panorama_aside(&old);
    v.yaw = 0.0;
    v.pitch = 0.0;
    v.roll = 0.0;
    v.view_scale = browse.start_scale;
    const int code = load_panorama(names);
    drop_spare_picture();
    if (code != 0 || keep_view) {
        v.yaw = yaw;
        v.pitch = pitch;
        v.roll = roll;
        v.view_scale = scale;
    }
    if (code != 0) {
        const char* file = failed_file(code, names);
        const char* text = file ? failed(file, picture_failure(file)) : failed(names[0], "cannot be shown at this depth");
        restore_panorama(&old);
        start_pyramid_loader();
        if (pyramid.open) v.redraw = REDRAW_FULL;  // the same frame, to ask the new loader for its tiles
        return text;
    }
    free_held_panorama(&old);
    browse.failure[0] = '\0';
    for (int k = 0; k < 6; k++)
        if (names[k] != browse.shown[k]) memcpy(browse.shown[k], names[k], strlen(names[k]) + 1);
    start_pyramid_loader();
    overlay_set_file(names[0]);
    motion_start();  // a new panorama: autorotation waits again from its first frame
    v.redraw = REDRAW_FULL;
    return nullptr;
}

// One name opened as the command line would open it alone.
static const char* open_name(const char* name) {
    char buffers[6][FACE_NAME_SIZE];
    char* names[6];
    for (int k = 0; k < 6; k++) names[k] = buffers[k];
    const char* error = make_names_of(name, FACE_NAME_SIZE, names);
    if (error) return failed(name, error);
    return open_names(names, false);
}

// The list's place as the overlay shows it: k of n from 1, k 0 when the panorama has no entry of its own.
static void overlay_place(int* k, int* n) {
    int place = 0, count = 0;
    bool on_entry = false;
    browse_position(&place, &count, &on_entry);
    *k = on_entry ? place + 1 : 0;
    *n = count;
}

void begin_browsing(char* const names[6], double start_scale) {
    for (int k = 0; k < 6; k++) snprintf(browse.shown[k], FACE_NAME_SIZE, "%s", names[k]);
    browse.start_scale = start_scale;
    anchor_list(names[0]);
    browse_routine = browse_command;
    open_files_routine = open_file_list;
    overlay_place_routine = overlay_place;
}

const char* open_listed(int place) {
    ensure_listed();
    char name[FACE_NAME_SIZE];
    if (!browse_entry_name(&browse.list, place, name, sizeof name)) return failed("browse", "no entry at that place");
    browse.list.place = place;
    browse.list.on_entry = true;
    return open_name(name);
}

int browse_command(int step) {
    if (step == 0) {
        char* names[6];
        for (int k = 0; k < 6; k++) names[k] = browse.shown[k];
        return open_names(names, true) == nullptr;
    }
    ensure_listed();
    const int place = browse_step_place(&browse.list, step);
    if (place < 0) return 0;
    return open_listed(place) == nullptr;
}

const char* open_file_list(const char* const* names, int count) {
    if (count <= 0) return nullptr;
    if (count == 1) {
        anchor_list(names[0]);
        return open_name(names[0]);
    }
    free_browse_list(&browse.list);
    browse.listed = true;
    if (!list_names(names, count, &browse.list) || browse.list.count == 0) return failed(names[0], "cannot be opened");
    return open_listed(0);
}

void browse_position(int* place, int* count, bool* on_entry) {
    ensure_listed();
    *place = browse.list.place;
    *count = browse.list.count;
    *on_entry = browse.list.on_entry;
}

const char* browse_failure() {
    return browse.failure;
}
