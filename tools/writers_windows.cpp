// The Windows steps of the tools' replacing write.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "writer_codecs.h"

// Opens a uniquely named temporary file, its name written back into name, then moves it over the
// final path once the caller has filled it.
FILE* create_temporary(std::string* name) {
    int fd = mkstemp(name->data());
    if (fd < 0) return nullptr;
    _setmode(fd, _O_BINARY);  // pictures are bytes: no line-end translation
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // close and remove may change errno, so fdopen's reason is kept for the caller.
        int saved_errno = errno;
        close(fd);
        remove(name->c_str());
        errno = saved_errno;
    }
    return file;
}

std::string move_into_place(const std::string& temporary, const std::string& path) {
    // Plain rename fails on Windows when path already exists; this flag overwrites it.
    if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return "";
    return "cannot replace the file (system error " + std::to_string(GetLastError()) + ")";
}
