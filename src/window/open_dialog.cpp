// The open dialog where there is no system one: zenity's file selection or kdialog's, whichever is
// found first in PATH, run as a child process without a shell. The name chosen comes back on the
// child's standard output, one line; a cancelled dialog exits non-zero.
#include "window/open_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "state/viewer_state.h"

extern char** environ;

namespace {

// Longest path of a tool tried in PATH, with its NUL.
const size_t TOOL_PATH_SIZE = 4096;

// The tools in the order they are looked for, with their arguments after the program name.
struct dialog_tool {
    const char* name;
    const char* arguments[5];
};

const dialog_tool tools[] = {
    {"zenity",
     {"--file-selection", "--title=Open a panorama", "--file-filter=Panoramas | " OPEN_DIALOG_PATTERNS,
      "--file-filter=All files | *", nullptr}},
    // kdialog: start folder, then the filter entries, one a line, each patterns|description.
    {"kdialog",
     {"--title", "Open a panorama", "--getopenfilename", ".", OPEN_DIALOG_PATTERNS "|Panoramas\n*|All files"}},
};

// An executable regular file.
bool is_program(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// Looks for name in each folder of PATH (an empty entry is the current folder, as execvp takes it; an
// unset PATH is execvp's default) and writes the first program found to path.
bool find_in_path(const char* name, char path[TOOL_PATH_SIZE]) {
    const char* search = getenv("PATH");
    if (!search) search = "/usr/local/bin:/usr/bin:/bin";
    const size_t name_length = strlen(name);
    for (const char* entry = search;; entry++) {
        const char* end = strchr(entry, ':');
        const size_t length = end ? (size_t)(end - entry) : strlen(entry);
        const char* folder = length > 0 ? entry : ".";
        const size_t folder_length = length > 0 ? length : 1;
        if (folder_length + 1 + name_length < TOOL_PATH_SIZE) {
            memcpy(path, folder, folder_length);
            path[folder_length] = '/';
            memcpy(path + folder_length + 1, name, name_length + 1);
            if (is_program(path)) return true;
        }
        if (!end) return false;
        entry = end;
    }
}

// Waits for the child, through interruptions; its exit status, or -1 when it did not exit by itself.
int reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the child's output until it ends, at most size bytes; answers the bytes read, or size + 1
// when there was more. A signal (a request to end the program) stops the reading: -1.
long read_bounded(int fd, char* buffer, size_t size) {
    size_t got = 0;
    for (;;) {
        char spill;
        char* into = got < size ? buffer + got : &spill;
        const ssize_t n = read(fd, into, got < size ? size - got : 1);
        if (n < 0) return -1;  // EINTR included: the handlers of this program mean "stop"
        if (n == 0) return (long)got;
        if (got >= size) return (long)size + 1;
        got += (size_t)n;
    }
}

// Runs the tool at path with its arguments, its standard output into a pipe; the name it printed,
// without the one line end, when it exited with 0.
int run_tool(const char* path, const dialog_tool& tool, std::string* name) {
    const char* argv[7] = {tool.name};
    for (size_t i = 0; i < 5 && tool.arguments[i]; i++) argv[i + 1] = tool.arguments[i];
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return OPEN_CANCELLED;
    posix_spawn_file_actions_t actions;
    pid_t child = -1;
    bool started = false;
    if (posix_spawn_file_actions_init(&actions) == 0) {
        started = posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO) == 0 &&
                  posix_spawn(&child, path, &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    close(out[1]);
    if (!started) {
        close(out[0]);
        return OPEN_CANCELLED;
    }
    // The name, its line end, and one byte more to see a longer answer.
    char answer[FACE_NAME_SIZE + 1];
    const long got = read_bounded(out[0], answer, sizeof answer);
    close(out[0]);
    // An answer too long for a name, or the program asked to end: the dialog goes.
    if (got < 0 || got > FACE_NAME_SIZE) kill(child, SIGTERM);
    const int status = reap(child);
    if (got <= 0 || got > FACE_NAME_SIZE || status != 0) return OPEN_CANCELLED;
    size_t length = (size_t)got;
    if (answer[length - 1] == '\n') length--;
    if (length == 0 || length >= FACE_NAME_SIZE || memchr(answer, 0, length)) return OPEN_CANCELLED;
    try {
        name->assign(answer, length);
    } catch (const std::bad_alloc&) {
        return OPEN_CANCELLED;
    }
    return OPEN_CHOSEN;
}

}  // namespace

int ask_file_to_open(std::string* name) {
    name->clear();
    char path[TOOL_PATH_SIZE];
    for (const dialog_tool& tool : tools)
        if (find_in_path(tool.name, path)) return run_tool(path, tool, name);
    return OPEN_NO_TOOL;
}
