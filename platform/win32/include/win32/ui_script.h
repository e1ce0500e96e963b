#pragma once
// The UI script and log: nothing is shown on screen; message boxes, dialogs and
// the common file dialogs take their answers from one script, in order, and
// every box, dialog action, file dialog and beep is logged.
//
// Script lines:
//   IDOK | IDCANCEL | IDABORT | IDRETRY | IDIGNORE | IDYES | IDNO | <number>
//       the next message box's button
//   dialog <resource id> click <control>        a button, check box or radio button
//   dialog <resource id> text <control> "<text>"   typing into an edit or combo box
//   dialog <resource id> select <control> <index>|"<entry>"   picking a list or combo entry
//   dialog <resource id> dblclick <control> <index>|"<entry>"
//   dialog <resource id> focus <control>
//   dialog <resource id> enter | escape
//   file "<path>" [type <n>] | file cancel     the next open or save file dialog
// In quoted texts only \" and \\ are escapes. A message box or file dialog
// leaves a line that is not its own where it is (and takes its default); a
// dialog line is taken by a modal dialog's run or win32::RunUiScript
// (win32/dialogs.h), and one that matches no open dialog is logged as
// unmatched. The file named by COMPANION_UI_SCRIPT, when set, is read at the
// first use in a process, so a started program can be scripted too;
// COMPANION_UI_LOG names a file that every log line is also appended to.
//
// Log lines:
//   messagebox "<caption>" "<text>" type=0x<hex> answer=<n> scripted|default
//   beep type=0x<hex>
//   dialog <id> "<caption>" open modal|modeless
//   dialog <id> <action> [scripted|default]      an action as in the script
//   dialog <id> <action> refused (<why>) [scripted]
//   dialog <id> show <n> | hide 0 | end <result> | destroyed
//   unmatched script line "<line>": <why> (open: <ids> | no dialog is open)
//   filedialog open|save "<title>" flags=0x<hex> filter="<name>|<pattern>..."
//       folder="<initial>" defext="<ext>" answer="<path>" type=<n> scripted
//       | cancel scripted|default
//   filedialog refused "<path>" (<why>)
#include <string>
#include <vector>

namespace win32 {

// Adds answers, one per line, after those not yet used.
void AddUiScript(const std::string& lines);
void ClearUiScript();
std::vector<std::string> UiLog();
void ClearUiLog();

}  // namespace win32
