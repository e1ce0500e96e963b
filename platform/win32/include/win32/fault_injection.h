#pragma once
// Test hook: make a write fail as a full or failing disk would, or end the
// process at a write as a kill would, so that tests can prove that nothing is
// lost on such failures. Process-wide; off by default.
#include <cstdint>
#include <string>

#include "win32/win32.h"

namespace win32 {

struct WriteFault {
    // The nth write from now fails (1 = the next one). A write is one WriteFile
    // call or one block that CopyFile writes. 0 = no fault.
    uint64_t nth = 0;
    // The last error the failing write reports.
    DWORD error = ERROR_DISK_FULL;
    // When set, every write after the nth fails too, and so does every
    // SetEndOfFile that would grow a file (a full disk stays full).
    bool sticky = false;
    // When not empty, only writes to files whose path ends with this text count.
    std::string path_suffix;
    // What the nth write does: fail as above, or end the process at once with
    // SIGKILL, before writing anything or after writing the first half of its
    // bytes (a write the kill cut short).
    enum class Action { kFail, kKill, kKillTorn };
    Action action = Action::kFail;
};

// Installs the fault (replacing any earlier one) and resets the write count.
void InjectWriteFault(const WriteFault& fault);
// Removes it.
void ClearWriteFault();
// The writes counted since the fault was installed (matching its suffix).
uint64_t CountedWrites();

}  // namespace win32
