// Process start-up code for non-Windows builds: the command line that WinMain receives is the
// arguments after the program name, joined by single blanks, each argument that holds a blank (a
// byte from 1 to 32) in double quotes, so that the program's tokens give it back whole.
#include <new>
#include <string>

#include "platform/backend.h"
#include "platform/win32.h"

static bool holds_blank(const char* argument) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(argument); *c != '\0'; ++c) {
        if (*c <= 32) return true;
    }
    return false;
}

int main(int argc, char** argv) {
    std::string line;
    try {
        for (int i = 1; i < argc; ++i) {
            if (i > 1) line += ' ';
            const bool quoted = holds_blank(argv[i]);
            if (quoted) line += '"';
            line += argv[i];
            if (quoted) line += '"';
        }
    } catch (const std::bad_alloc&) {
        // No room even for the command line: the program's start-up failure, as a box.
        MessageBoxA(nullptr, "Inicialization Failed", "Error", MB_OK);
        return 1;
    }
    static char module;  // the instance handle only has to be distinct and non-null
    const int show_default = 10;
    const int code = WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, line.data(), show_default);
    backend_finish();  // ends by the signal that ended the message loop, if one did
    return code;
}
