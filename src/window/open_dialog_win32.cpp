// The open dialog of the Windows build: the system's (GetOpenFileNameA), owned by the main window.
#include <cstring>
#include <new>

#include "platform/win32.h"
#include "state/viewer_state.h"
#include "window/open_dialog.h"

// The filter: pairs of a description and its patterns (';' between them), each NUL-ended, and one
// more NUL at the end.
static void dialog_filter(char (&filter)[256]) {
    static const char patterns[] = OPEN_DIALOG_PATTERNS;
    static const char panoramas[] = "Panoramas";
    static const char all[] = "All files\0*.*\0";
    static_assert(sizeof panoramas + sizeof patterns + sizeof all + 1 <= sizeof filter, "filter too long");
    size_t at = 0;
    memcpy(filter + at, panoramas, sizeof panoramas);
    at += sizeof panoramas;
    for (size_t i = 0; i < sizeof patterns; i++) filter[at + i] = patterns[i] == ' ' ? ';' : patterns[i];
    at += sizeof patterns;
    memcpy(filter + at, all, sizeof all);
    at += sizeof all;
    filter[at] = 0;
}

int ask_file_to_open(std::string* name) {
    name->clear();
    char filter[256];
    dialog_filter(filter);
    char chosen[FACE_NAME_SIZE] = "";
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = viewer_state.main_window;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = sizeof chosen;
    dialog.lpstrTitle = "Open a panorama";
    // The current folder stays where it was: relative names on the command line keep their meaning.
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Cancelled, or a name longer than the buffer (FNERR_BUFFERTOOSMALL): nothing chosen.
    if (!GetOpenFileNameA(&dialog) || chosen[0] == 0) return OPEN_CANCELLED;
    try {
        name->assign(chosen);
    } catch (const std::bad_alloc&) {
        return OPEN_CANCELLED;
    }
    return OPEN_CHOSEN;
}
