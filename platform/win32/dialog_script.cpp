// The UI script's dialog lines: each read into a user's action on an open
// dialog, and reported as unmatched when no dialog can take it.
#include <cstdlib>
#include <mutex>
#include <string>

#include "dialog_table.h"
#include "ui_script_internal.h"
#include "win32/dialogs.h"

using win32::detail::UiLogLine;
using win32::detail::UiQuoted;

namespace dialog_table {

namespace {

// Takes dialog lines from the front of the UI script's queue and turns each into a call of Click,
// Type, Pick, Focus or Key. The small readers share one position in the line and move it forward
// as they take a number, a word or a quoted text, so they must be called in the order of the line.
// ApplyLine acts only once the whole line has been read. A line that cannot be read or has no
// dialog to take it is logged as unmatched, with the dialogs that are open; an action that is
// refused is logged as a refusal instead.
void Unmatched(const std::string& line, const std::string& why) {
    std::string open;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        open = OpenList();
    }
    UiLogLine("unmatched script line " + UiQuoted(line.c_str()) + ": " + why + " (" + open + ")");
}

bool ReadInt(const std::string& line, size_t* at, int* value) {
    while (*at < line.size() && line[*at] == ' ') ++*at;
    const char* start = line.c_str() + *at;
    char* end = nullptr;
    long v = std::strtol(start, &end, 10);
    // A number must be followed by a space or the end of the line: 12 is read, 12x is not. On
    // failure the value is left as it was.
    if (end == start || (*end != '\0' && *end != ' ')) return false;
    *at += static_cast<size_t>(end - start);
    *value = static_cast<int>(v);
    return true;
}

bool ReadWord(const std::string& line, size_t* at, std::string* word) {
    while (*at < line.size() && line[*at] == ' ') ++*at;
    size_t end = line.find(' ', *at);
    // The last word of a line has no space after it and runs to the end.
    if (end == std::string::npos) end = line.size();
    *word = line.substr(*at, end - *at);
    *at = end;
    return !word->empty();
}

bool ReadText(const std::string& line, size_t* at, std::string* text) {
    while (*at < line.size() && line[*at] == ' ') ++*at;
    return win32::detail::UiUnquote(line, at, text);
}

// Takes the position by value, so looking past trailing spaces does not move the caller's.
bool AtEnd(const std::string& line, size_t at) {
    while (at < line.size() && line[at] == ' ') ++at;
    return at == line.size();
}

}  // namespace

void ApplyLine(const std::string& line) {
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the line begins with the prefix.
    if (line.rfind("dialog ", 0) != 0) {
        Unmatched(line, line.rfind("file ", 0) == 0 ? "no file dialog is showing" : "no message box is showing");
        return;
    }
    // The position of the space after the word dialog, which ReadInt skips.
    size_t at = 6;
    int resource_id = 0;
    std::string verb;
    if (!ReadInt(line, &at, &resource_id) || !ReadWord(line, &at, &verb)) {
        Unmatched(line, "not a dialog action");
        return;
    }
    HWND dialog = win32::FindOpenDialog(resource_id);
    if (!dialog) {
        Unmatched(line, "no dialog " + std::to_string(resource_id) + " is open");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(dialog);
        // Checked ahead of the action, which would only log a refusal; here the line is reported
        // as unmatched along with the open dialogs. Unmatched takes the lock again, which the
        // recursive mutex allows.
        if (d && !d->enabled) {
            Unmatched(line, "dialog " + std::to_string(resource_id) + " is behind a modal dialog");
            return;
        }
    }
    int id = 0;
    std::string text;
    bool ok = false;
    if (verb == "enter" || verb == "escape") {
        // Here and below, ok says only that the line was well formed. The action's own answer is
        // dropped, since a refusal has already been logged by it.
        if ((ok = AtEnd(line, at))) {
            Key(dialog, verb == "enter" ? win32::DialogKey::kEnter : win32::DialogKey::kEscape, Source::kScript);
        }
    } else if (verb == "click" || verb == "focus") {
        if ((ok = ReadInt(line, &at, &id) && AtEnd(line, at))) {
            if (verb == "click") {
                Click(dialog, id, Source::kScript);
            } else {
                Focus(dialog, id, Source::kScript);
            }
        }
    } else if (verb == "text") {
        if ((ok = ReadInt(line, &at, &id) && ReadText(line, &at, &text) && AtEnd(line, at))) {
            Type(dialog, id, text, Source::kScript);
        }
    } else if (verb == "select" || verb == "dblclick") {
        // The entry may be given by text or by index: select 5 "Red" looks Red up among the
        // entries of control 5, while select 5 2 takes index 2 as it stands.
        int index = -1;
        size_t before = at;
        if (ReadInt(line, &at, &id)) {
            before = at;
            if (ReadText(line, &at, &text)) {
                // Held only for the lookup and let go before Pick, which calls the dialog's
                // procedure.
                std::lock_guard<std::recursive_mutex> lock(g_mutex);
                Control* c = FindControl(FindDialog(dialog), id);
                index = c ? FindEntry(*c, -1, text, true) : -1;
                ok = AtEnd(line, at);
                if (ok && index < 0) {
                    LogAction(
                        dialog,
                        verb + " " + std::to_string(id) + " " + UiQuoted(text.c_str()) + " refused (no such entry)",
                        Source::kScript);
                    return;
                }
            } else {
                // The failed try at a quoted text may have moved the position, so the number is
                // read from where the text would have begun.
                at = before;
                ok = ReadInt(line, &at, &index) && AtEnd(line, at);
            }
        }
        if (ok) Pick(dialog, id, index, verb == "dblclick", Source::kScript);
    }
    if (!ok) Unmatched(line, "not a dialog action");
}

}  // namespace dialog_table

using namespace dialog_table;

namespace win32 {

// Stops at the first line that is not for a dialog and leaves it in the queue. The count includes
// lines that were unmatched or refused.
int RunUiScript() {
    int taken = 0;
    std::string line;
    while (detail::UiScriptFront(&line) && line.rfind("dialog ", 0) == 0) {
        // Removed before it is applied, because the action can call a dialog procedure; if that
        // runs the script again, it must find the next line and not this one.
        detail::UiScriptPop();
        ApplyLine(line);
        ++taken;
    }
    return taken;
}

}  // namespace win32
