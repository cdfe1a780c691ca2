// Process start-up code for non-Windows builds: the command line that WinMain receives is the
// arguments after the program name, joined by single blanks.
#include <new>
#include <string>

#include "platform/win32.h"

int main(int argc, char** argv) {
    std::string line;
    try {
        for (int i = 1; i < argc; ++i) {
            if (i > 1) line += ' ';
            line += argv[i];
        }
    } catch (const std::bad_alloc&) {
        // No room even for the command line: the program's start-up failure, as a box.
        MessageBoxA(nullptr, "Inicialization Failed", "Error", MB_OK);
        return 1;
    }
    static char module;  // the instance handle only has to be distinct and non-null
    const int show_default = 10;
    return WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, line.data(), show_default);
}
