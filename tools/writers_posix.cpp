// The POSIX steps of the tools' replacing write.
#include "writer_codecs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

FILE* create_temporary(std::string* name) {
    int fd = mkstemp(name->data());
    if (fd < 0) return nullptr;
    // mkstemp makes the file private; the picture gets the permissions of any new file. The process's
    // mask is read once: reading it sets it, and tiles are written on several threads at once.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int saved_errno = errno;
        close(fd);
        unlink(name->c_str());
        errno = saved_errno;
    }
    return file;
}

std::string move_into_place(const std::string& temporary, const std::string& path) {
    return rename(temporary.c_str(), path.c_str()) == 0 ? "" : strerror(errno);
}
