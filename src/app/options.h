// The command-line options and the help box.
#pragma once

#define OPTION_ARG_SIZE 256

// The help box's text: 24 lines, the first naming the build date and time.
extern const char help_text[];

// Stores the options at the front of text in viewer_state, shows the help box when asked or when no
// file names follow, and returns the position where the file names begin (or the terminating zero).
const char* parse_options(const char* text);
