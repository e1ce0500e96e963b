#pragma once
// The UI script and log: nothing is shown on screen; message boxes take their
// answers from a script, in order, and every box and beep is logged.
//
// Script lines (one answer each): a button ("IDOK", "IDCANCEL", "IDABORT",
// "IDRETRY", "IDIGNORE", "IDYES", "IDNO") or its number. The file named by
// COMPANION_UI_SCRIPT, when set, is read at the first box of a process, so a
// started program can be scripted too; COMPANION_UI_LOG names a file that
// every log line is also appended to.
//
// Log lines:
//   messagebox "<caption>" "<text>" type=0x<hex> answer=<n> scripted|default
//   beep type=0x<hex>
#include <string>
#include <vector>

namespace win32 {

// Adds answers, one per line, after those not yet used.
void AddUiScript(const std::string& lines);
void ClearUiScript();
std::vector<std::string> UiLog();
void ClearUiLog();

}  // namespace win32
