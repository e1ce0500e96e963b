#pragma once
// Context help: how a help request of the program (help data, help command
// and the control the dialog hook found) becomes a call of the help layer,
// and the help layer itself, which records every call.
#include <string>
#include <vector>

#include "win32/windows.h"

inline constexpr UINT PENMARK_HELP_CONTEXT = 1;
inline constexpr UINT PENMARK_HELP_CONTEXTPOPUP = 8;
inline constexpr UINT PENMARK_HELP_FINDER = 11;
inline constexpr UINT PENMARK_WM_COMMANDHELP = 0x365;

inline constexpr UINT ID_HELP_TOPICS = 20202;
inline constexpr UINT ID_HELP_HOWTO = 20206;
// The host help file's context of How to Use Help.
inline constexpr DWORD PENMARK_HOWTO_CONTEXT = static_cast<DWORD>(-130296);
// The help window every topic opens in.
inline constexpr const char* PENMARK_HELP_WINDOW = ">proc";

enum PenmarkHelpTarget {
    PENMARK_HELP_NOTHING,    // no help is shown
    PENMARK_HELP_FRAMEWORK,  // the framework's help operation, the program's own file
    PENMARK_HELP_OWN,        // the system help, the program's own file in ">proc"
    PENMARK_HELP_HOST,       // the system help, the host's "zel.hlp" in ">proc"
};

struct PenmarkHelpCall {
    PenmarkHelpTarget target;
    UINT command;
    DWORD data;
};

// What a help request asks for. Contexts are 32-bit: the dialog id shifted
// into the high word loses whatever lies above it, as the 32-bit help system
// does (help id 0x20190 gives 0x01900000).
PenmarkHelpCall PenmarkComputeHelp(DWORD data, UINT command, DWORD controlId);

// ---- the help layer ----
struct PenmarkHelpRecord {
    std::string file;  // with ">proc" when a help window is named
    UINT command;
    DWORD data;
    HWND owner;
};
// Shows help: here, records the request. TRUE.
BOOL PenmarkShowHelp(HWND owner, const std::string& file, UINT command, DWORD data);
std::vector<PenmarkHelpRecord>& PenmarkHelpLog();
