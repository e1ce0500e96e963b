#pragma once
// The user's desktop session as the host needs it: the win32 layer's session
// folder (COMPANION_SESSION, else the default under the user's runtime folder)
// with the stand-ins of the programs the host works with installed as a
// user's machine has them: the driver programs and their bridges in the
// host's program folder C:\ZEL, Word under C:\WINWORD, Simple MAPI and VIM in
// the Windows folder, WinFax under C:\winfax, the printers, the registry
// entries that find them, and the temp folder. Made on first use; a later use
// mends what is missing or points elsewhere (a build that moved) and leaves
// what the user changed (WinFax's location) alone.
#include <string>
#include <vector>

namespace host {

// One thing registered: what it is and what it holds or points to.
struct DesktopEntry {
    std::string name;   // "HKCR\Zel.Word6Drv.1\CLSID", "C:\ZEL\wordsteer"
    std::string value;  // the value, or the file a link leads to
};

struct DesktopSession {
    std::string folder;                                // the session folder (native)
    std::string windows;                               // its Windows folder (native)
    std::string temp;                                  // its temp folder (native)
    std::vector<std::pair<char, std::string>> drives;  // drive letters and their folders
    std::vector<DesktopEntry> entries;
};

// The Windows paths the host and its commands use inside the session.
inline constexpr const char* kHostProgramFolder = "C:\\ZEL";
inline constexpr const char* kWinFaxFolder = "C:\\winfax\\";
// The host's own registry key (current user).
inline constexpr const char* kHostKey = "Software\\Valcrest\\Zel";

// The folder of the running program (native), where the stand-ins are built.
std::string ProgramFolder();

// Makes or mends the session for the host; false with the reason when a part
// of it cannot be made.
bool PrepareDesktopSession(DesktopSession& out, std::string& error);

// What `standin_host session` prints.
void PrintDesktopSession(const DesktopSession& session);
// The `session` command: makes or mends the session and prints it; 1 when
// it cannot be made.
int SessionCommand();

}  // namespace host
