// The stand-in WordPerfect as a program: "/m <file>" plays a macro file (the
// command the .wcm file type names), writing to the session's log the macro
// and the values of the driver's command file the macros read; anything else
// is a start, logged with its words and show state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "companion_version.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/windows.h"

namespace {

// The driver's command file, found as the macro bridge finds it: the driver
// window's title summed as signed bytes, in the driver's temp folder.
std::string CommandFile() {
    const HWND driver = FindWindow("perfsteer", nullptr);
    if (driver == nullptr) return "";
    char title[256] = "";
    (void)GetWindowText(driver, title, sizeof title);  // the title is the database id in hex
    int sum = 0;
    for (const char* c = title; *c != '\0'; ++c) sum += static_cast<signed char>(*c);
    char name[32];
    std::snprintf(name, sizeof name, "%x.ini", static_cast<unsigned>(sum));
    std::string folder;
    for (const char* variable : {"TMP", "TEMP"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            folder = value;
            break;
        }
    }
    if (folder.empty()) folder = ".";
    if (folder.back() == '\\') folder.pop_back();
    return folder + "\\" + name;
}

}  // namespace

namespace {

const char kUsage[] =
    "usage: standin_wordperfect [/m <macro file> | words...]\n"
    "The stand-in WordPerfect: /m plays a macro file, writing the macro and the values of the\n"
    "driver's command file it reads to the session's log; anything else is a start, logged\n"
    "with its words.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "standin_wordperfect", kUsage)) return 0;
    std::ofstream log(win32::SessionPath("wordperfect/log"), std::ios::app);
    if (argc == 3 && std::string(argv[1]) == "/m") {
        std::string line = std::string("play ") + argv[2];
        const std::string file = CommandFile();
        const struct {
            const char* section;
            const char* key;
        } keys[] = {{"OpenDocument", "FileName"}, {"OpenTemplate", "FileName"}, {"Authoring Fields", "CurrentField"}};
        for (const auto& k : keys) {
            char value[512] = "";
            if (!file.empty() && GetPrivateProfileString(k.section, k.key, "", value, sizeof value, file.c_str()) > 0) {
                line += std::string(" [") + k.section + "]" + k.key + "=" + value;
            }
        }
        log << line << "\n";
        return 0;
    }
    std::string line = "start";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    const char* show = std::getenv("COMPANION_SHOW_COMMAND");
    log << line << " show=" << (show != nullptr ? show : "") << "\n";
    return 0;
}
