// The parts of the picture writers that each build has its own way of: the file steps of a replacing
// write (writers_posix.cpp, writers_windows.cpp). Used by writers.cpp only.
#pragma once

#include <cstdio>
#include <string>

// The writers' reason for a failed write: the system's, or "write error" when errno holds none.
std::string system_error();

// Creates the file named by *name, whose last six bytes "XXXXXX" it fills in, opened for binary
// writing with the permissions of any new file; null with errno set on failure, nothing left behind.
FILE* create_temporary(std::string* name);
// Puts the complete file temporary in place of path, replacing any file there; empty text on success.
std::string move_into_place(const std::string& temporary, const std::string& path);
