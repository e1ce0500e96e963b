#pragma once
// What the Word driver program tells the host and the system about itself:
// its class, its registration strings, and the folders it works in.
#include <string>

#include "ole/factory.h"
#include "win32/plugin_exports.h"

namespace wordsteer {

inline constexpr CLSID kWordDriverClass = {
    0x6D2F8B31, 0x4E5A, 0x11D0, {0x8B, 0x72, 0x00, 0x40, 0xC7, 0xD2, 0xE8, 0x26}};
inline constexpr const char* kWordDriverProgId = "Zel.Word6Drv.1";

// The program's string table: the four registration strings the host reads
// (50000 to 50003) and the application title (57344).
extern const Win32StringEntry kWordDriverStrings[];
extern const size_t kWordDriverStringCount;

// Word's startup folder, where Word runs the driver's macros from: Word 7's
// STARTUP-PATH option, else "StartUp" beside the program registered for
// Word documents; empty when neither is known. No trailing backslash.
std::string WordStartupFolder();
// The system's temp folder without its trailing separator.
std::string WordTempFolder();

}  // namespace wordsteer
