// The stand-in cc:Mail background program: writes its words and its working
// folder to "ccbkgrnd.log" in the session folder, one line each, and ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "win32/session.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(
            "usage: standin_ccbkgrnd [words...]\n"
            "The stand-in mail background program: writes its words and its working folder to\n"
            "ccbkgrnd.log in the session folder and ends.\n",
            stdout);
        return 0;
    }
    std::ofstream out(win32::SessionPath("ccbkgrnd.log"), std::ios::app);
    char cwd[4096];
    out << "cwd " << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
    out << "end\n";
    return 0;
}
