// The stand-in cc:Mail background program: writes its words and its working
// folder to "ccbkgrnd.log" in the session folder, one line each, and ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "companion_version.h"
#include "win32/session.h"

namespace {

const char kUsage[] =
    "usage: standin_ccbkgrnd [words...]\n"
    "The stand-in mail background program: writes its words and its working folder to\n"
    "ccbkgrnd.log in the session folder and ends.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "standin_ccbkgrnd", kUsage)) return 0;
    std::ofstream out(win32::SessionPath("ccbkgrnd.log"), std::ios::app);
    char cwd[4096];
    out << "cwd " << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
    out << "end\n";
    return 0;
}
