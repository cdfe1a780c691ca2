// The open dialog of Ctrl+O: the system's on Windows, zenity's or kdialog's elsewhere.
#pragma once

#include <string>

enum open_answer {
    OPEN_CHOSEN,     // a name was chosen
    OPEN_CANCELLED,  // the dialog was closed without one, or could not give one
    OPEN_NO_TOOL,    // no dialog to ask with (neither zenity nor kdialog is installed)
};

// What the readers open, as name patterns for the dialogs' filter: the pictures by their extensions
// and a pyramid's config.json. Blank-separated.
#define OPEN_DIALOG_PATTERNS \
    "*.jpg *.jpeg *.png *.webp *.heic *.heif *.avif *.tif *.tiff *.bmp *.tga *.ppm config.json"

// Shows the dialog and waits until it is closed; the message loop waits meanwhile. name gets the name
// chosen (at most FACE_NAME_SIZE - 1 bytes), and stays empty for any other answer.
int ask_file_to_open(std::string* name);
