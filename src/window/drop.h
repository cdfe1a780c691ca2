// Files dropped on the main window and the file chosen in the open dialog: both end in open_dropped.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// A drop yields at most this many names; the later ones are left out.
#define DROPPED_NAMES_MAX 65536

// The names of a drop, in order, without those too long for the viewer (FACE_NAME_SIZE with the NUL)
// and empty ones; gives the drop back (DragFinish). False when no name is left (or no memory for them).
bool dropped_names(HDROP drop, std::vector<std::string>* names);
// Opens names given at once (one: as if named on the command line, several: as the list to browse);
// null on success, else the failure's text. Set once browsing has begun; until then a drop is ignored.
extern const char* (*open_files_routine)(const char* const* names, int count);
// Opens what was dropped or chosen; a failure is shown in the overlay's message line.
void open_dropped(const std::vector<std::string>& names);
// Ctrl+O: asks for a file with the open dialog and opens the one chosen; says so on standard error
// when there is no dialog to ask with.
void open_from_dialog();
