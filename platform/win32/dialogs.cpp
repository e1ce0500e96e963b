// The headless dialog model's table: dialogs made from module resources, the
// focus, modal runs driven by the UI script, and the dialog calls.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dialog_table.h"
#include "internal.h"
#include "ui_script_internal.h"
#include "win32/dialogs.h"
#include "win32/plugin_exports.h"

using win32::detail::UiLogLine;
using win32::detail::UiQuoted;

namespace dialog_table {

// Keeps dialogs made from resource templates in a table keyed by handle and answers the Win32
// dialog calls from it, with no real window behind them. MakeDialog fills the table and sends
// WM_INITDIALOG. DialogBoxParam then feeds script lines to the dialog until EndDialog marks it
// ended, reads the result and destroys it, while CreateDialogParam returns at once. g_mutex guards
// the table, the focus and the hook; it is recursive because code that holds it calls helpers that
// lock it again, as DialogBoxParam does with DialogName. CallProc drops its lock before it runs a
// procedure, so a procedure can call back in.
std::recursive_mutex g_mutex;
// Control handle to dialog handle, so ControlOf searches one dialog's controls and not all of
// them.
std::map<HWND, HWND> g_control_dialog;
HWND g_focus = nullptr;

namespace {

// Dialog and control handles: a range of their own, never reused.
constexpr uintptr_t kFirstHandle = 0x00D00000;
// Inclusive: the range holds 0x100000 handles, shared by dialogs and controls.
constexpr uintptr_t kLastHandle = 0x00DFFFFF;

// Owns the dialogs: a pointer from FindDialog dies when RemoveDialog erases its entry.
std::map<HWND, std::unique_ptr<Dialog>> g_dialogs;
// A modeless dialog that is hidden stays listed until it is destroyed.
std::vector<HWND> g_open;  // dialogs in the order made
uintptr_t g_next_handle = kFirstHandle;
std::function<void(HWND)> g_modal_hook;

// Call with g_mutex held. MakeDialog checks for room first, so it does not run into the null
// halfway through a dialog.
HWND NewHandle() {
    if (g_next_handle > kLastHandle) return nullptr;
    return reinterpret_cast<HWND>(g_next_handle++);
}

// The focus notification a control sends its dialog, 0xFFFF for none.
WORD FocusCode(Kind kind, bool gain) {
    switch (kind) {
        case Kind::kEdit: return gain ? EN_SETFOCUS : EN_KILLFOCUS;
        case Kind::kList: return gain ? LBN_SETFOCUS : LBN_KILLFOCUS;
        case Kind::kCombo: return gain ? CBN_SETFOCUS : CBN_KILLFOCUS;
        // Buttons report no focus change: moving from a list to a button sends the list's
        // LBN_KILLFOCUS alone.
        default: return 0xFFFF;
    }
}

const Win32DialogTemplate* FindTemplate(HINSTANCE instance, LPCSTR name, int* id) {
    // Only numeric names, as MAKEINTRESOURCE(104) makes them, are looked up; a string name fails
    // here.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HRSRC found = FindResourceEx(instance, RT_DIALOG, name, 0);
    if (!found) return nullptr;
    const auto* t = static_cast<const Win32DialogTemplate*>(LoadResource(instance, found));
    // The size is compared before the mark is read, so the mark is known to lie inside the
    // resource.
    if (!t || SizeofResource(instance, found) != sizeof(Win32DialogTemplate) || t->mark != WIN32_DIALOG_TEMPLATE_MARK) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    *id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    return t;
}

// Makes the dialog and its controls, sends WM_INITDIALOG and places the focus.
HWND MakeDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init, bool modal) {
    int resource_id = 0;
    const Win32DialogTemplate* t = FindTemplate(instance, name, &resource_id);
    if (!t) return nullptr;
    HWND handle = nullptr, first_tab = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Room for the dialog and its controls is checked before the table changes. A template of
        // 12 items needs 13 handles, so the last g_next_handle that passes is 0x00DFFFF3.
        if (g_next_handle + 1 + t->item_count > kLastHandle + 1) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto d = std::make_unique<Dialog>();
        d->handle = handle = NewHandle();
        d->resource_id = resource_id;
        d->owner = owner;
        d->proc = proc;
        d->modal = modal;
        d->visible = modal;  // a modeless dialog shows after ShowWindow unless made visible
        d->caption = t->caption ? t->caption : "";
        bool default_found = false;
        for (size_t i = 0; i < t->item_count; ++i) {
            const Win32DialogItem& item = t->items[i];
            Control c;
            c.handle = NewHandle();
            c.id = item.id;
            c.style = item.style;
            c.kind = KindOf(item.class_name, item.style);
            c.text = item.text ? item.text : "";
            c.enabled = (item.style & WS_DISABLED) == 0;
            // The low four bits of a button's style are its type. The first default push button
            // wins; later ones do not replace it.
            if (c.kind == Kind::kPush && (item.style & 0xF) == BS_DEFPUSHBUTTON && !default_found) {
                d->default_id = item.id;
                default_found = true;
            }
            // The first enabled tab stop in template order. Labels and group boxes are passed over
            // even when they carry WS_TABSTOP.
            if (!first_tab && (item.style & WS_TABSTOP) && c.enabled && c.kind != Kind::kStatic &&
                c.kind != Kind::kGroupBox) {
                first_tab = c.handle;
            }
            g_control_dialog[c.handle] = handle;
            d->controls.push_back(std::move(c));
        }
        g_dialogs[handle] = std::move(d);
        g_open.push_back(handle);
    }
    UiLogLine("dialog " + std::to_string(resource_id) + " " + UiQuoted(t->caption) +
              (modal ? " open modal" : " open modeless"));
    // The owner (one of ours) takes no input while a modal dialog runs.
    if (modal) {
        // Done before WM_INITDIALOG, so the owner is already disabled while the procedure sets up.
        // An owner that is not in the table is left alone.
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Dialog* o = FindDialog(owner)) o->enabled = false;
    }
    // As in Windows, wparam names the control due to get the focus, and a nonzero answer asks for
    // it to be placed there.
    INT_PTR focus_default = CallProc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab), init);
    bool alive = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // The procedure may have destroyed its dialog; first_tab would then be a dead handle,
        // which must not get the focus. The handle is returned all the same, and both callers look
        // it up again.
        alive = FindDialog(handle) != nullptr;
    }
    if (alive && focus_default && first_tab) MoveFocus(first_tab);
    return handle;
}

// Takes the dialog out of the table under the lock. The object itself is freed after the lock is
// released, because gone is declared outside the block. An unknown handle changes nothing.
void RemoveDialog(HWND h) {
    std::unique_ptr<Dialog> gone;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        auto it = g_dialogs.find(h);
        if (it == g_dialogs.end()) return;
        gone = std::move(it->second);
        g_dialogs.erase(it);
        g_open.erase(std::remove(g_open.begin(), g_open.end(), h), g_open.end());
        for (const Control& c : gone->controls) {
            g_control_dialog.erase(c.handle);
            // The focus is dropped with no EN_KILLFOCUS or the like, since the dialog can no
            // longer be reached.
            if (g_focus == c.handle) g_focus = nullptr;
        }
        if (g_focus == h) g_focus = nullptr;
        if (gone->modal) {
            if (Dialog* o = FindDialog(gone->owner)) o->enabled = true;
        }
    }
}

}  // namespace

// Takes no lock: the caller holds g_mutex for as long as it uses the pointer.
Dialog* FindDialog(HWND h) {
    auto it = g_dialogs.find(h);
    return it == g_dialogs.end() ? nullptr : it->second.get();
}

Control* FindControl(Dialog* d, int id) {
    if (!d) return nullptr;
    for (Control& c : d->controls) {
        // -1 is the id that labels and group boxes share, so it never finds a control. Of
        // duplicate ids the first in template order wins.
        if (c.id == id && id != -1) return &c;
    }
    return nullptr;
}

// Call with g_mutex held, and use the two results only when it returns true: on failure *dialog
// may have been set to null.
bool ControlOf(HWND h, Dialog** dialog, Control** control) {
    auto it = g_control_dialog.find(h);
    if (it == g_control_dialog.end()) return false;
    *dialog = FindDialog(it->second);
    if (!*dialog) return false;
    for (Control& c : (*dialog)->controls) {
        if (c.handle == h) {
            *control = &c;
            return true;
        }
    }
    return false;
}

// Gives for example "open: 1401 104", the oldest first. The caller holds g_mutex.
std::string OpenList() {
    if (g_open.empty()) return "no dialog is open";
    std::string out = "open:";
    for (HWND h : g_open) {
        if (Dialog* d = FindDialog(h)) out += " " + std::to_string(d->resource_id);
    }
    return out;
}

// An unknown handle gives "dialog 0".
std::string DialogName(HWND h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = FindDialog(h);
    return "dialog " + std::to_string(d ? d->resource_id : 0);
}

void LogAction(HWND h, const std::string& action, Source source) {
    const char* suffix = source == Source::kScript ? " scripted" : source == Source::kDefault ? " default" : "";
    UiLogLine(DialogName(h) + " " + action + suffix);
}

// The procedure pointer is copied under the lock and called after it is released. An unknown
// dialog or a null procedure answers 0.
INT_PTR CallProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    DLGPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(dialog);
        if (!d) return 0;
        proc = d->proc;
    }
    return proc ? proc(dialog, message, wparam, lparam) : 0;
}

// The id goes in the low word and the code in the high word, so an id of -1 arrives as 0xFFFF.
void Notify(HWND dialog, int id, WORD code, HWND control) {
    CallProc(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// Returns the control that had the focus. Both notifications are worked out under the lock and
// sent after it, the loss before the gain: from edit 10 to list 15 the dialog gets code 512 for
// 10, then 4 for 15.
HWND MoveFocus(HWND to) {
    HWND from = nullptr;
    HWND from_dialog = nullptr, to_dialog = nullptr;
    int from_id = 0, to_id = 0;
    WORD kill = 0xFFFF, set = 0xFFFF;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        from = g_focus;
        if (from == to) return from;
        Dialog* d = nullptr;
        Control* c = nullptr;
        if (from && ControlOf(from, &d, &c)) {
            from_dialog = d->handle;
            from_id = c->id;
            kill = FocusCode(c->kind, false);
        }
        if (to && ControlOf(to, &d, &c)) {
            to_dialog = d->handle;
            to_id = c->id;
            set = FocusCode(c->kind, true);
        }
        // Set before the notifications go out, so a procedure that handles them already finds the
        // new focus.
        g_focus = to;
    }
    if (kill != 0xFFFF) Notify(from_dialog, from_id, kill, from);
    if (set != 0xFFFF) Notify(to_dialog, to_id, set, to);
    return from;
}

// WM_DESTROY goes first, while the procedure can still reach its controls.
void Destroy(HWND h) {
    CallProc(h, WM_DESTROY, 0, 0);
    RemoveDialog(h);
}

}  // namespace dialog_table

using namespace dialog_table;

// ---- dialogs ---------------------------------------------------------------------------------

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    HWND h = MakeDialog(instance, name, owner, proc, init, true);
    if (!h) return -1;
    std::function<void(HWND)> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Copied so that the hook runs without the lock and may itself be replaced meanwhile.
        hook = g_modal_hook;
    }
    // Looks the dialog up afresh each time, because a procedure may have destroyed it; a missing
    // dialog counts as ended.
    auto ended = [h] {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(h);
        return !d || d->ended;
    };
    if (hook && !ended()) hook(h);
    while (!ended()) {
        std::string line;
        if (win32::detail::UiScriptFront(&line)) {
            // Popped before it is applied: a click may show a message box, which takes its answer
            // from the next line of the same script.
            win32::detail::UiScriptPop();
            ApplyLine(line);
            continue;
        }
        // Nothing left to do: the user gives up.
        Key(h, win32::DialogKey::kEscape, Source::kDefault);
        // Escape did not end it, so the run is closed with -1 instead of looping on an empty
        // script.
        if (!ended()) {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            Dialog* d = FindDialog(h);
            d->ended = true;
            d->result = -1;
            UiLogLine(DialogName(h) + " does not end on escape: closed");
        }
    }
    INT_PTR result = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Dialog* d = FindDialog(h)) result = d->result;
    }
    UiLogLine(DialogName(h) + " end " + std::to_string(result));
    // Comes after the result is read, since it removes the entry. It also enables the owner again.
    Destroy(h);
    return result;
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    HWND h = MakeDialog(instance, name, owner, proc, init, false);
    if (!h) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Null if the procedure destroyed the dialog during WM_INITDIALOG.
    return FindDialog(h) ? h : nullptr;
}

// For a modal dialog this only records the result, and the first one stands; DialogBoxParam
// notices once the procedure returns. A modeless dialog is hidden and stays in the table.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = FindDialog(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (d->modal) {
        if (!d->ended) {
            d->ended = true;
            d->result = result;
        }
    } else {
        d->visible = false;
        UiLogLine("dialog " + std::to_string(d->resource_id) + " end " + std::to_string(result));
    }
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = FindDialog(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Control* c = FindControl(d, id);
    if (!c) {
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    }
    return c->handle;
}

int GetDlgCtrlID(HWND control) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = nullptr;
    Control* c = nullptr;
    if (!ControlOf(control, &d, &c)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // -1 is reported as its low word, 0xFFFF.
    return c->id == -1 ? 0xFFFF : c->id;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendToControl(control, message, wparam, lparam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    // Compared with TRUE, so that a nonzero error such as -1 counts as failure.
    return control && SendToControl(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) == TRUE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    // A negative size becomes 0; cast straight to WPARAM it would turn into a huge one.
    return static_cast<UINT>(
        SendToControl(control, WM_GETTEXT, static_cast<WPARAM>(std::max(size, 0)), reinterpret_cast<LPARAM>(buffer)));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    SendToControl(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendToControl(control, BM_GETCHECK, 0, 0)) : 0;
}

// Works on the id range and not on WS_GROUP, and sends no notification. A check outside the range
// clears the whole range.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = FindDialog(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    for (Control& c : d->controls) {
        if (c.id >= first && c.id <= last) c.check = c.id == check ? BST_CHECKED : BST_UNCHECKED;
    }
    return TRUE;
}

namespace win32 {

HWND FindOpenDialog(int resource_id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_open.rbegin(); it != g_open.rend(); ++it) {
        Dialog* d = FindDialog(*it);
        // Newest first. A modal dialog that has ended but is not yet destroyed is passed over.
        if (d && d->resource_id == resource_id && !d->ended) return *it;
    }
    return nullptr;
}

void SetModalDialogHook(std::function<void(HWND dialog)> hook) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_modal_hook = std::move(hook);
}

}  // namespace win32
