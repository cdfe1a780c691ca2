// The six face file names, given in full or derived from one name.
#pragma once

// The index digit of a face file name: its last '0'..'5'; null when there is none.
char* face_index_digit(char* name);
// Fills names[0..5] (buffers of size bytes) from rest; null on success, else the error text to show.
const char* make_face_names(const char* rest, int size, char* names[6]);
// With -e or -c: exactly one name, an equirectangular panorama or a packed cube map, copied into all
// six buffers (every face is cut from it); null on success, else the error text to show.
const char* make_equirect_names(const char* rest, int size, char* names[6]);
// The names as the options ask for them: make_equirect_names with -e or -c (viewer_state.equirect,
// viewer_state.cube_layout), else make_face_names. An unknown -c layout is refused before any name.
const char* make_names(const char* rest, int size, char* names[6]);
// make_names for one name given whole (a name from a folder or a drop, not a command line): copied
// into all six buffers with -e, -c or for a pyramid, else the face set derived from it.
const char* make_names_of(const char* name, int size, char* names[6]);
