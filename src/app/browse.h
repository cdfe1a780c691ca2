// Browsing: the list of the panoramas in the folder of the one on screen (or the names dropped
// together), and opening one of them in place of the one on screen.
//
// The list holds what the mode opens: without -e or -c the six-face sets, each once, by the name of
// its face 0 (the face-name rule's digit set to 0); with -e or -c every picture the readers name; in
// both, the folders holding a config.json (pyramids). Byte order of the names; the list does not wrap.
#pragma once

#include <cstddef>
#include <cstdint>

// A folder's entries beyond these bounds are left out.
const int BROWSE_MAX_ENTRIES = 1 << 20;
const size_t BROWSE_MAX_TEXT = (size_t)64 << 20;

struct browse_list {
    char* folder;     // put before each entry's name: its folder up to its last separator, or empty; owned
    char* text;       // the entries' names, each ended by a zero; owned (malloc)
    size_t text_size;
    uint32_t* names;  // each entry's name as its offset in text, by place; owned (malloc)
    int count;
    int place;        // the current entry, or where the current name would sort among them
    bool on_entry;    // place is the current name's own entry
};

// Lists the folder of name for the mode (pictures: -e or -c) and places name in it. False when the
// folder cannot be read or the memory is not there; list is then empty. Names that would not fit in
// FACE_NAME_SIZE with their folder are left out.
bool list_folder_of(const char* name, bool pictures, browse_list* list);
// The names given, in their order (those too long left out), as a list placed on its first entry.
bool list_names(const char* const* names, int count, browse_list* list);
void free_browse_list(browse_list* list);
// The place step entries on from the current one (+1 the next, -1 the previous); -1 past either end.
int browse_step_place(const browse_list* list, int step);
// The entry at place with its folder, into out (size bytes); false when there is none or it does not fit.
bool browse_entry_name(const browse_list* list, int place, char* out, size_t size);

// The viewer's browsing, from start-up on. begin_browsing records the panorama on screen (its six
// names as opened) and the zoom the options give a panorama that names none (start_scale), and makes
// browse_command the window's browse routine.
void begin_browsing(char* const names[6], double start_scale);
// N and P (+1, -1): opens the next or previous entry of the list, read from the folder when first
// needed; 0 (R) opens the panorama on screen again from its files, keeping the view. 1 when another
// panorama is on screen, 0 when nothing changed (an end of the list, or a failure: see below).
int browse_command(int step);
// Opens the entry at place of the list: as if named alone on the command line with the same options,
// with its own start view. Null on success; else the panorama on screen stays, standard error says
// "orvex: FILE: reason", and the same "FILE: reason" is returned (valid until the next open). The list's
// place moves to the entry whether it opens or not.
const char* open_listed(int place);
// Files given at once (a drop): one name opens as open_listed does and the list becomes its folder's;
// several become the list, and the first is opened. Results as open_listed's.
const char* open_file_list(const char* const* names, int count);
// The text of the last open's failure ("FILE: reason"), empty after an open that succeeded.
const char* browse_failure();
// Where the list stands, for a display of "k/N": the list's place (from 0) and its count; on_entry false
// when the name opened has no entry of its own (one of six names given), place then being where it
// would sort.
void browse_position(int* place, int* count, bool* on_entry);
