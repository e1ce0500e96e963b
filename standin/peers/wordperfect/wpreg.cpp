// The stand-in WPREG: its export (under the upper-case name a 16-bit module
// stores) records the add-in it is given in the session,
// where the stand-in WordPerfect finds the add-ins to load.
#include <fstream>
#include <string>

#include "win32/far_pointers.h"
#include "win32/plugin_exports.h"
#include "win32/session.h"
#include "win32/windows.h"

extern "C" SHORT WPReg(SHORT kind, DWORD path) {
    size_t left = 0;
    const char* text = static_cast<const char*>(win32::ResolveFarPointer(path, &left));
    std::string name;
    for (size_t i = 0; text != nullptr && i < left && text[i] != '\0'; ++i) name.push_back(text[i]);
    std::ofstream(win32::SessionPath("wordperfect/log"), std::ios::app)
        << "WPReg " << kind << " " << (text != nullptr ? name : "<bad pointer>") << "\n";
    if (text == nullptr) return 0;
    std::ofstream(win32::SessionPath("wordperfect/addins"), std::ios::app) << name << "\n";
    return 1;
}

namespace {
const Win32ExportEntry kExports[] = {{0, "WPREG", WIN32_EXPORT_PROC(WPReg)}};
}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
