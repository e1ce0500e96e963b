#pragma once
// The UI script's queue and log as the dialogs see them; not part of the
// layer's interface. Every call takes the script's lock for itself only, so a
// dialog procedure called between two of them may show a message box.
#include <string>

#include "win32/win32.h"

namespace win32::detail {

// The first line not yet used (the file of COMPANION_UI_SCRIPT read first);
// false when none is left.
bool UiScriptFront(std::string* line);
// Drops the first line.
void UiScriptPop();
// One line of the UI log (and of the file of COMPANION_UI_LOG).
void UiLogLine(const std::string& line);
// A text in the log's form: in double quotes, with \ " CR LF escaped.
std::string UiQuoted(LPCSTR text);
// Reads a quoted text of a script line at `at`, moving `at` past it; only
// \" and \\ are escapes there (a Windows path reads as written).
bool UiUnquote(const std::string& line, size_t* at, std::string* text);
// A line for a dialog ("dialog ...") or a file dialog ("file ..."), which a
// message box leaves where it is.
bool IsDialogScriptLine(const std::string& line);

}  // namespace win32::detail
