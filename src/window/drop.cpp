// Names from a drop of files or the open dialog, bounded, handed to one function that opens them.
#include "window/drop.h"

#include <cstdio>
#include <new>

#include "state/viewer_state.h"
#include "window/open_dialog.h"
#include "window/overlay.h"

bool dropped_names(HDROP drop, std::vector<std::string>* names) {
    names->clear();
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    char name[FACE_NAME_SIZE];
    try {
        for (UINT i = 0; i < count && names->size() < DROPPED_NAMES_MAX; i++) {
            const UINT length = DragQueryFileA(drop, i, nullptr, 0);
            if (length == 0 || length >= FACE_NAME_SIZE) continue;
            if (DragQueryFileA(drop, i, name, FACE_NAME_SIZE) != length) continue;
            names->emplace_back(name, length);
        }
    } catch (const std::bad_alloc&) {
        names->clear();  // half a list would open something else than was dropped
    }
    DragFinish(drop);
    return !names->empty();
}

// For now the names go to standard output, one a line, until they open as the browse list.
const char* (*open_files_routine)(const char* const* names, int count) = nullptr;

void open_dropped(const std::vector<std::string>& names) {
    if (open_files_routine == nullptr || names.empty()) return;
    std::vector<const char*> list;
    try {
        list.reserve(names.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const std::string& name : names) list.push_back(name.c_str());
    const char* failure = open_files_routine(list.data(), (int)list.size());
    if (failure != nullptr) overlay_message(failure);
}

void open_from_dialog() {
    std::string name;
    const int answer = ask_file_to_open(&name);
    if (answer == OPEN_NO_TOOL) {
        fprintf(stderr, "orvex: no file dialog: install zenity or kdialog\n");
        overlay_message("no file dialog: install zenity or kdialog");
    }
    if (answer != OPEN_CHOSEN) return;
    try {
        open_dropped(std::vector<std::string>{name});
    } catch (const std::bad_alloc&) {
    }
}
