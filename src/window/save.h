// The S key: the view on screen saved as a PNG file, with the pixels orvex-snap writes for the same
// panorama, view, frame size, depth and mode, and without the overlay.
//
// The file is NAME-view-K.png: NAME is the last part of the panorama's first name without its
// extension (pano0 for a face set pano0.bmp ...), K the first number from 1 whose file does not exist
// yet. It goes into the folder of that first name when a file can be made there, else into the current
// folder. Each file is made exclusively, so that no file is ever written over, nor one that appears
// meanwhile.
#pragma once

#include <cstddef>
#include <cstdio>

// K runs at most to this; past it nothing is saved.
#define SAVE_MAX_NUMBER 99999

// For the panorama the overlay names (overlay_file): renders the view into the frame buffer without the overlay (for a pyramid, until every tile the
// view wants is in, as orvex-snap renders it), writes it to a new file as above, and says where it went,
// or why nothing was saved, in the overlay's message and on standard output. The next frame is
// rendered again with the overlay.
void save_view();

// Makes the new file of the rule above for first_name, open for binary writing, and puts its path in
// path (size bytes). Null when none can be made, with why in reason (reason_size bytes).
FILE* create_view_file(const char* first_name, char* path, size_t size, char* reason, size_t reason_size);
