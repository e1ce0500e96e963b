#pragma once
// The dialog table the dialog files share: dialogs and their controls, the
// lock over them, and the steps one file takes for another; not part of the
// layer's interface.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/dialogs.h"

namespace dialog_table {

enum class Kind { kStatic, kGroupBox, kPush, kCheck, kAutoCheck, kRadio, kAutoRadio, kEdit, kList, kCombo, kOther };

struct Entry {
    std::string text;
    LPARAM data = 0;
};

struct Control {
    HWND handle = nullptr;
    int id = -1;
    Kind kind = Kind::kOther;
    DWORD style = 0;
    std::string text;
    bool enabled = true;
    bool visible = true;
    UINT check = BST_UNCHECKED;
    std::vector<Entry> entries;  // list and combo boxes
    int selection = -1;
};

struct Dialog {
    HWND handle = nullptr;
    int resource_id = 0;
    HWND owner = nullptr;
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    bool visible = false;
    bool enabled = true;
    int default_id = IDOK;
    std::string caption;
    std::vector<Control> controls;
};

// Where an action comes from, for the log.
enum class Source { kTest, kScript, kDefault };

// One lock over the table; the dialog procedures are called without it.
extern std::recursive_mutex g_mutex;
extern std::map<HWND, HWND> g_control_dialog;  // control -> its dialog
extern HWND g_focus;

// ---- the table (dialogs.cpp) ----
Dialog* FindDialog(HWND h);
Control* FindControl(Dialog* d, int id);
// A control handle's dialog and control.
bool ControlOf(HWND h, Dialog** dialog, Control** control);
// The open dialogs' resource ids, for the log.
std::string OpenList();
std::string DialogName(HWND h);
void LogAction(HWND h, const std::string& action, Source source);
// Calls the dialog's procedure without holding the table: the procedure calls
// back into the layer and may destroy the dialog.
INT_PTR CallProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void Notify(HWND dialog, int id, WORD code, HWND control);
// Moves the focus, with the controls' kill and set notifications; answers the
// window that had it.
HWND MoveFocus(HWND to);
// Sends WM_DESTROY and takes the dialog out of the table.
void Destroy(HWND h);

// ---- controls (dialog_controls.cpp) ----
Kind KindOf(const char* class_name, DWORD style);
bool IsCombo(const Control& c);
bool IsDropDownList(const Control& c);
// The first entry from the one after `after` on (from the first for -1,
// wrapping round) whose text is `text` or, unless `exact`, begins with it,
// ignoring case; -1 for none.
int FindEntry(const Control& c, int after, const std::string& text, bool exact);
void Select(Control& c, int index);
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer);
// A message to a control, with the notification it sends its dialog.
LRESULT SendToControl(HWND control, UINT message, WPARAM wparam, LPARAM lparam);

// ---- a user's actions (dialog_actions.cpp); false when refused ----
bool Click(HWND dialog, int id, Source source);
bool Type(HWND dialog, int id, const std::string& text, Source source);
bool Pick(HWND dialog, int id, int index, bool double_click, Source source);
bool Focus(HWND dialog, int id, Source source);
bool Key(HWND dialog, win32::DialogKey key, Source source);

// ---- the UI script (dialog_script.cpp) ----
// One script line: "dialog <resource id> <action>" for an open dialog that
// takes input. Lines for anything else are reported as unmatched.
void ApplyLine(const std::string& line);

}  // namespace dialog_table
