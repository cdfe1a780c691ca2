// Process start-up code for non-Windows builds: the command line that WinMain receives is the
// arguments after the program name, joined by single blanks.
#include <string>

#include "platform/win32.h"

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    static char module;  // the instance handle only has to be distinct and non-null
    const int show_default = 10;
    return WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, line.data(), show_default);
}
