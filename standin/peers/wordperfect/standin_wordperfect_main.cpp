// The stand-in WordPerfect as a program: "/m <file>" plays a macro file (the
// command the .wcm file type names), writing to the session's log the macro
// and the values of the driver's command file the macros read, then running
// the macro's steps; anything else is a start, logged with its words and show
// state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "companion_version.h"
#include "standin_fill/bridge_fill.h"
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

// A template WordPerfect opens is read whole up to this size.
constexpr std::streamsize kMaxDocument = 16 << 20;

// The document the driver last had WordPerfect open ([OpenDocument]
// FileName): a new document from a template starts with the template's text.
std::string OpenedDocument(const std::string& commandFile) {
    char name[512] = "";
    if (commandFile.empty() ||
        GetPrivateProfileString("OpenDocument", "FileName", "", name, sizeof name, commandFile.c_str()) == 0)
        throw std::runtime_error("No document is open");
    const std::string native = win32::NativeFileName(name);
    std::ifstream in(native, std::ios::binary);
    if (native.empty() || !in) throw std::runtime_error(std::string("Cannot open ") + name);
    std::string text(static_cast<size_t>(kMaxDocument) + 1, '\0');
    in.read(text.data(), kMaxDocument + 1);
    if (in.gcount() > kMaxDocument) throw std::runtime_error(std::string("The document is too large: ") + name);
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// The macro's steps, a line each: `fill "<library>"` fills the open
// document through the macro bridge (the driver's fill macro); blank lines
// and lines from # on are nothing; any other line is logged and skipped.
void PlaySteps(const std::string& macro, const std::string& commandFile, std::ofstream& log) {
    // The shell hands over the file's own path; a Windows path is mapped.
    std::ifstream in(macro.rfind('/', 0) == 0 ? macro : win32::NativeFileName(macro.c_str()));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line.erase(0, first);
        const std::string fill = "fill \"";
        if (line.rfind(fill, 0) != 0 || line.size() < fill.size() + 2 || line.back() != '"') {
            log << "step unknown " << line << "\n";
            continue;
        }
        const std::string library = line.substr(fill.size(), line.size() - fill.size() - 1);
        try {
            // The bridge knows WordPerfect by its shared-code window in the task that loads it.
            (void)CreateWindowEx(0, "MXWIN20_WndClass", "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
            std::string text = OpenedDocument(commandFile);
            std::string shown = "fill";
            for (const std::string& file : standin_fill::FillThroughBridge(library, text)) shown += " \"" + file + "\"";
            log << shown << "\n";
        } catch (const std::exception& e) {
            log << "fill failed \"" << e.what() << "\"\n";
        }
        log.flush();
    }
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
        log.flush();
        WNDCLASS wc = {};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "MXWIN20_WndClass";
        (void)RegisterClass(&wc);  // the one class of this process
        PlaySteps(argv[2], file, log);
        return 0;
    }
    std::string line = "start";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    const char* show = std::getenv("COMPANION_SHOW_COMMAND");
    log << line << " show=" << (show != nullptr ? show : "") << "\n";
    return 0;
}
