#pragma once
// The session folder: one per user, shared by every process of the session. It
// holds what Windows keeps for a logged-in user outside any one program: the
// Windows and temp folders (with WIN.INI), the registry store, the clipboard,
// the global atoms, the window table and the message sockets. It is also
// the root of drive C:.
//
// Named by the environment variable COMPANION_SESSION; without it
// $XDG_RUNTIME_DIR/companion-session, else /tmp/companion-session-<uid>. The
// folder is made mode 0700 on first use (an existing one is set to 0700; one
// owned by another user is refused), and the layer's own files in it are 0600.
// The variable is read at every call, so a test that sets it gets a fresh
// session, and child processes inherit it.
#include <string>

#include "win32/win32.h"

namespace win32 {

// The session folder (native path, no trailing "/"), made when missing; empty
// with the last error set (5) when it cannot be made or is not ours.
std::string SessionFolder();
// A path inside the session, its parent folders made (0700): "registry/user.reg".
// Empty when the session cannot be made.
std::string SessionPath(const std::string& relative);
// The native folder of the Windows folder ("WINDOWS") and of the temp folder
// ("TEMP") inside the session, made when missing.
std::string SessionWindowsFolder();
std::string SessionTempFolder();

// Drive letters: drive X is the folder in COMPANION_DRIVE_X (native), else drive
// C is the session folder; any other drive is missing (3). Setting a drive
// sets the variable, so programs started afterwards see it too; an empty
// folder removes the mapping.
void SetDriveFolder(char letter, const std::string& native_folder);
// The native folder of a drive, empty when it is not mapped.
std::string DriveFolder(char letter);
// The file system's name for a path, as the file calls open it (drive letter
// resolved, "/" separators, UTF-8); empty with the last error set when the
// path is refused. For callers that keep a name for direct calls.
std::string NativeFileName(LPCSTR path);

// Finds an existing file or folder without regard to case (Windows-1252 case
// folding), component by component; an exact match is taken first, else the
// first by name in that folder. Writes its path with "/" and answers as
// GetFullPathName does: its length, the size needed when the buffer is too
// small, 0 with 2 (3 for a missing folder on the way) when nothing matches.
DWORD FindPathNoCase(LPCSTR path, DWORD buffer_length, LPSTR buffer);

}  // namespace win32
