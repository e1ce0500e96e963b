#pragma once
// The program's own folder, where the plug-ins it loads are installed with it.
#include <string>

#include "win32/win32.h"

namespace host {

inline std::string ProgramFolder() {
    char file[4096];
    const DWORD n = GetModuleFileName(nullptr, file, sizeof file);
    const std::string path(file, n < sizeof file ? n : 0);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace host
