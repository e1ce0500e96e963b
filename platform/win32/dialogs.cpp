// The headless dialog model: dialogs made from module resources, their
// controls' state and messages, the notifications of user actions, modal runs
// driven by the UI script, and the script's dialog lines.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dialogs_internal.h"
#include "internal.h"
#include "ui_script_internal.h"
#include "win32/dialogs.h"
#include "win32/plugin_exports.h"

using win32::detail::EqualNoCase;
using win32::detail::UiLogLine;
using win32::detail::UiQuoted;

namespace {

// Dialog and control handles: a range of their own, never reused.
constexpr uintptr_t kFirstHandle = 0x00D00000;
constexpr uintptr_t kLastHandle = 0x00DFFFFF;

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

std::recursive_mutex g_mutex;
std::map<HWND, std::unique_ptr<Dialog>> g_dialogs;
std::map<HWND, HWND> g_control_dialog;  // control -> its dialog
std::vector<HWND> g_open;               // dialogs in the order made
uintptr_t g_next_handle = kFirstHandle;
HWND g_focus = nullptr;
std::function<void(HWND)> g_modal_hook;

HWND NewHandle() {
    if (g_next_handle > kLastHandle) return nullptr;
    return reinterpret_cast<HWND>(g_next_handle++);
}

Dialog* FindDialog(HWND h) {
    auto it = g_dialogs.find(h);
    return it == g_dialogs.end() ? nullptr : it->second.get();
}

Control* FindControl(Dialog* d, int id) {
    if (!d) return nullptr;
    for (Control& c : d->controls) {
        if (c.id == id && id != -1) return &c;
    }
    return nullptr;
}

// A control handle's dialog and control.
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

Kind KindOf(const char* class_name, DWORD style) {
    std::string name = class_name ? class_name : "";
    if (EqualNoCase(name, "EDIT")) return Kind::kEdit;
    if (EqualNoCase(name, "STATIC")) return Kind::kStatic;
    if (EqualNoCase(name, "LISTBOX")) return Kind::kList;
    if (EqualNoCase(name, "COMBOBOX")) return Kind::kCombo;
    if (!EqualNoCase(name, "BUTTON")) return Kind::kOther;
    switch (style & 0xF) {
        case BS_CHECKBOX:
        case 0x5: return Kind::kCheck;  // BS_3STATE
        case BS_AUTOCHECKBOX:
        case 0x6: return Kind::kAutoCheck;  // BS_AUTO3STATE
        case BS_RADIOBUTTON: return Kind::kRadio;
        case BS_AUTORADIOBUTTON: return Kind::kAutoRadio;
        case BS_GROUPBOX: return Kind::kGroupBox;
        default: return Kind::kPush;
    }
}

bool IsCombo(const Control& c) { return c.kind == Kind::kCombo; }
bool IsDropDownList(const Control& c) { return IsCombo(c) && (c.style & 0x3) == CBS_DROPDOWNLIST; }
bool IsSorted(const Control& c) {
    return c.kind == Kind::kList ? (c.style & LBS_SORT) != 0 : IsCombo(c) && (c.style & CBS_SORT) != 0;
}

std::string OpenList() {
    if (g_open.empty()) return "no dialog is open";
    std::string out = "open:";
    for (HWND h : g_open) {
        if (Dialog* d = FindDialog(h)) out += " " + std::to_string(d->resource_id);
    }
    return out;
}

std::string DialogName(HWND h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = FindDialog(h);
    return "dialog " + std::to_string(d ? d->resource_id : 0);
}

void LogAction(HWND h, const std::string& action, Source source) {
    const char* suffix = source == Source::kScript ? " scripted" : source == Source::kDefault ? " default" : "";
    UiLogLine(DialogName(h) + " " + action + suffix);
}

// Calls the dialog's procedure without holding the table: the procedure calls
// back into the layer and may destroy the dialog.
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

void Notify(HWND dialog, int id, WORD code, HWND control) {
    CallProc(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// The focus notification a control sends its dialog, 0xFFFF for none.
WORD FocusCode(Kind kind, bool gain) {
    switch (kind) {
        case Kind::kEdit: return gain ? EN_SETFOCUS : EN_KILLFOCUS;
        case Kind::kList: return gain ? LBN_SETFOCUS : LBN_KILLFOCUS;
        case Kind::kCombo: return gain ? CBN_SETFOCUS : CBN_KILLFOCUS;
        default: return 0xFFFF;
    }
}

// Moves the focus, with the controls' kill and set notifications; answers the
// window that had it.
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
        g_focus = to;
    }
    if (kill != 0xFFFF) Notify(from_dialog, from_id, kill, from);
    if (set != 0xFFFF) Notify(to_dialog, to_id, set, to);
    return from;
}

int FindEntry(const Control& c, int after, const std::string& text, bool exact) {
    int n = static_cast<int>(c.entries.size());
    if (n == 0) return -1;
    int start = after < 0 || after >= n ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        const std::string& e = c.entries[static_cast<size_t>(i)].text;
        if (exact ? EqualNoCase(e, text) : e.size() >= text.size() && EqualNoCase(e.substr(0, text.size()), text)) {
            return i;
        }
    }
    return -1;
}

int InsertEntry(Control& c, int index, const std::string& text, bool sorted) {
    size_t at = c.entries.size();
    if (sorted) {
        at = 0;
        while (at < c.entries.size() && CompareString(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.entries[at].text.c_str(),
                                                      -1, text.c_str(), -1) != CSTR_GREATER_THAN) {
            ++at;
        }
    } else if (index >= 0) {
        if (static_cast<size_t>(index) > c.entries.size()) return -1;
        at = static_cast<size_t>(index);
    }
    c.entries.insert(c.entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{text, 0});
    if (c.selection >= static_cast<int>(at)) ++c.selection;
    return static_cast<int>(at);
}

void Select(Control& c, int index) {
    c.selection = index;
    if (IsCombo(c)) c.text = index >= 0 ? c.entries[static_cast<size_t>(index)].text : std::string();
}

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
    char* out = reinterpret_cast<char*>(buffer);
    if (!out || size == 0) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

// What a control does with a message, under the table's lock. `notify` is set
// when the control tells its dialog of a change (an edit's text).
LRESULT ControlMessage(Control& c, UINT message, WPARAM wparam, LPARAM lparam, WORD* notify) {
    const bool list = c.kind == Kind::kList, combo = IsCombo(c);
    const LRESULT err = -1;  // LB_ERR and CB_ERR
    auto entry_index = [&](WPARAM w) { return static_cast<int>(static_cast<INT_PTR>(w)); };
    auto valid = [&](int i) { return i >= 0 && static_cast<size_t>(i) < c.entries.size(); };
    const char* text_arg = reinterpret_cast<const char*>(lparam);
    switch (message) {
        case WM_SETTEXT:
            if (IsDropDownList(c)) {
                int i = FindEntry(c, -1, text_arg ? text_arg : "", true);
                if (i < 0) return err;
                Select(c, i);
                return TRUE;
            }
            c.text = text_arg ? text_arg : "";
            if (c.kind == Kind::kEdit) *notify = EN_CHANGE;
            return TRUE;
        case WM_GETTEXT: return CopyText(c.text, wparam, lparam);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(c.text.size());
        default: break;
    }
    if (c.kind == Kind::kCheck || c.kind == Kind::kAutoCheck || c.kind == Kind::kRadio || c.kind == Kind::kAutoRadio ||
        c.kind == Kind::kPush) {
        if (message == BM_GETCHECK) return c.check;
        if (message == BM_SETCHECK) {
            c.check = static_cast<UINT>(wparam);
            return 0;
        }
    }
    if (!list && !combo) return 0;
    // The list and combo messages have the same meanings at different numbers.
    struct Pair {
        UINT lb, cb;
    };
    static const Pair kPairs[] = {{LB_ADDSTRING, CB_ADDSTRING},       {LB_INSERTSTRING, CB_INSERTSTRING},
                                  {LB_DELETESTRING, CB_DELETESTRING}, {LB_RESETCONTENT, CB_RESETCONTENT},
                                  {LB_SETCURSEL, CB_SETCURSEL},       {LB_GETCURSEL, CB_GETCURSEL},
                                  {LB_GETTEXT, CB_GETLBTEXT},         {LB_GETTEXTLEN, CB_GETLBTEXTLEN},
                                  {LB_GETCOUNT, CB_GETCOUNT},         {LB_SELECTSTRING, CB_SELECTSTRING},
                                  {LB_FINDSTRING, CB_FINDSTRING},     {LB_GETITEMDATA, CB_GETITEMDATA},
                                  {LB_SETITEMDATA, CB_SETITEMDATA},   {LB_FINDSTRINGEXACT, CB_FINDSTRINGEXACT}};
    UINT m = 0;
    for (const Pair& p : kPairs) {
        if ((list && message == p.lb) || (combo && message == p.cb)) m = p.lb;
    }
    switch (m) {
        case LB_ADDSTRING: return InsertEntry(c, -1, text_arg ? text_arg : "", IsSorted(c));
        case LB_INSERTSTRING: return InsertEntry(c, entry_index(wparam), text_arg ? text_arg : "", false);
        case LB_DELETESTRING: {
            int i = entry_index(wparam);
            if (!valid(i)) return err;
            c.entries.erase(c.entries.begin() + i);
            if (c.selection == i) {
                c.selection = -1;
            } else if (c.selection > i) {
                --c.selection;
            }
            return static_cast<LRESULT>(c.entries.size());
        }
        case LB_RESETCONTENT:
            c.entries.clear();
            c.selection = -1;
            if (IsDropDownList(c)) c.text.clear();
            return list ? LB_OKAY : CB_OKAY;
        case LB_SETCURSEL: {
            int i = entry_index(wparam);
            if (!valid(i)) {
                // -1 clears; a combo box also clears on an index out of range.
                if (i == -1 || combo) Select(c, -1);
                return err;
            }
            Select(c, i);
            return i;
        }
        case LB_GETCURSEL: return c.selection;
        case LB_GETTEXT: {
            int i = entry_index(wparam);
            if (!valid(i) || !lparam) return err;
            const std::string& t = c.entries[static_cast<size_t>(i)].text;
            std::memcpy(reinterpret_cast<char*>(lparam), t.c_str(), t.size() + 1);
            return static_cast<LRESULT>(t.size());
        }
        case LB_GETTEXTLEN: {
            int i = entry_index(wparam);
            return valid(i) ? static_cast<LRESULT>(c.entries[static_cast<size_t>(i)].text.size()) : err;
        }
        case LB_GETCOUNT: return static_cast<LRESULT>(c.entries.size());
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case LB_SELECTSTRING: {
            int i = FindEntry(c, entry_index(wparam), text_arg ? text_arg : "", m == LB_FINDSTRINGEXACT);
            if (i >= 0 && m == LB_SELECTSTRING) Select(c, i);
            return i;
        }
        case LB_GETITEMDATA: {
            int i = entry_index(wparam);
            return valid(i) ? c.entries[static_cast<size_t>(i)].data : err;
        }
        case LB_SETITEMDATA: {
            int i = entry_index(wparam);
            if (!valid(i)) return err;
            c.entries[static_cast<size_t>(i)].data = lparam;
            return 0;
        }
        default: return 0;
    }
}

LRESULT SendToControl(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND dialog = nullptr;
    int id = 0;
    WORD notify = 0xFFFF;
    LRESULT result = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = nullptr;
        Control* c = nullptr;
        if (!ControlOf(control, &d, &c)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (message == BM_CLICK) {
            dialog = d->handle;
            id = c->id;
        } else {
            result = ControlMessage(*c, message, wparam, lparam, &notify);
            dialog = d->handle;
            id = c->id;
        }
    }
    if (message == BM_CLICK) {
        win32::ClickDlgItem(dialog, id);  // a refused click is logged; BM_CLICK answers nothing
        return 0;
    }
    if (notify != 0xFFFF) Notify(dialog, id, notify, control);
    return result;
}

const Win32DialogTemplate* FindTemplate(HINSTANCE instance, LPCSTR name, int* id) {
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HRSRC found = FindResourceEx(instance, RT_DIALOG, name, 0);
    if (!found) return nullptr;
    const auto* t = static_cast<const Win32DialogTemplate*>(LoadResource(instance, found));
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
            if (c.kind == Kind::kPush && (item.style & 0xF) == BS_DEFPUSHBUTTON && !default_found) {
                d->default_id = item.id;
                default_found = true;
            }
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
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Dialog* o = FindDialog(owner)) o->enabled = false;
    }
    INT_PTR focus_default = CallProc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab), init);
    bool alive = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        alive = FindDialog(handle) != nullptr;
    }
    if (alive && focus_default && first_tab) MoveFocus(first_tab);
    return handle;
}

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
            if (g_focus == c.handle) g_focus = nullptr;
        }
        if (g_focus == h) g_focus = nullptr;
        if (gone->modal) {
            if (Dialog* o = FindDialog(gone->owner)) o->enabled = true;
        }
    }
}

void Destroy(HWND h) {
    CallProc(h, WM_DESTROY, 0, 0);
    RemoveDialog(h);
}

// The checks a user's action on a control needs: the dialog is open and takes
// input, the control exists, is enabled and (when `kinds` is not empty) of one
// of the kinds. Answers the refusal, or empty.
std::string Refusal(HWND dialog, int id, std::initializer_list<Kind> kinds) {
    Dialog* d = FindDialog(dialog);
    if (!d) return "no such dialog";
    if (!d->enabled) return "dialog disabled";
    Control* c = FindControl(d, id);
    if (!c) return "no control " + std::to_string(id);
    if (!c->enabled) return "disabled";
    if (kinds.size() && std::find(kinds.begin(), kinds.end(), c->kind) == kinds.end()) return "wrong kind of control";
    return std::string();
}

bool Refused(HWND dialog, const std::string& action, const std::string& why, Source source) {
    if (why.empty()) return false;
    LogAction(dialog, action + " refused (" + why + ")", source);
    return true;
}

bool Click(HWND dialog, int id, Source source) {
    std::string action = "click " + std::to_string(id);
    HWND control = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Refused(dialog, action,
                    Refusal(dialog, id, {Kind::kPush, Kind::kCheck, Kind::kAutoCheck, Kind::kRadio, Kind::kAutoRadio}),
                    source)) {
            return false;
        }
        Dialog* d = FindDialog(dialog);
        Control* c = FindControl(d, id);
        control = c->handle;
        if (c->kind == Kind::kAutoCheck) c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (c->kind == Kind::kAutoRadio) {
            // Its group: from the last control that starts a group up to the next one.
            size_t at = static_cast<size_t>(c - d->controls.data());
            size_t first = at;
            while (first > 0 && !(d->controls[first].style & WS_GROUP)) --first;
            size_t end = at + 1;
            while (end < d->controls.size() && !(d->controls[end].style & WS_GROUP)) ++end;
            for (size_t i = first; i < end; ++i) {
                if (d->controls[i].kind == Kind::kAutoRadio) d->controls[i].check = BST_UNCHECKED;
            }
            c->check = BST_CHECKED;
        }
    }
    LogAction(dialog, action, source);
    MoveFocus(control);
    Notify(dialog, id, BN_CLICKED, control);
    return true;
}

bool Type(HWND dialog, int id, const std::string& text, Source source) {
    std::string action = "text " + std::to_string(id) + " " + UiQuoted(text.c_str());
    HWND control = nullptr;
    WORD code = EN_CHANGE;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Refused(dialog, action, Refusal(dialog, id, {Kind::kEdit, Kind::kCombo}), source)) return false;
        Control* c = FindControl(FindDialog(dialog), id);
        if (Refused(dialog, action, IsDropDownList(*c) ? "a drop-down list takes no typing" : "", source)) return false;
        control = c->handle;
        if (IsCombo(*c)) code = CBN_EDITCHANGE;
    }
    LogAction(dialog, action, source);
    MoveFocus(control);
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(dialog);
        Control* c = FindControl(d, id);
        if (!c) return true;  // the focus notification took the dialog away
        c->text = text;
        if (IsCombo(*c)) c->selection = FindEntry(*c, -1, text, true);
    }
    Notify(dialog, id, code, control);
    return true;
}

bool Pick(HWND dialog, int id, int index, bool double_click, Source source) {
    std::string action;
    HWND control = nullptr;
    bool list = false, notify = true;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        action = std::string(double_click ? "dblclick " : "select ") + std::to_string(id) + " " + std::to_string(index);
        if (Refused(dialog, action, Refusal(dialog, id, {Kind::kList, Kind::kCombo}), source)) return false;
        Control* c = FindControl(FindDialog(dialog), id);
        if (Refused(dialog, action, index < 0 || static_cast<size_t>(index) >= c->entries.size() ? "no such entry" : "",
                    source)) {
            return false;
        }
        action += " " + UiQuoted(c->entries[static_cast<size_t>(index)].text.c_str());
        control = c->handle;
        list = c->kind == Kind::kList;
        notify = !list || (c->style & LBS_NOTIFY) != 0;
    }
    LogAction(dialog, action, source);
    MoveFocus(control);
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Control* c = FindControl(FindDialog(dialog), id);
        if (!c || static_cast<size_t>(index) >= c->entries.size()) return true;
        Select(*c, index);
    }
    if (notify) Notify(dialog, id, list ? LBN_SELCHANGE : CBN_SELCHANGE, control);
    if (notify && double_click) Notify(dialog, id, list ? LBN_DBLCLK : CBN_DBLCLK, control);
    return true;
}

bool Focus(HWND dialog, int id, Source source) {
    std::string action = "focus " + std::to_string(id);
    HWND control = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Refused(dialog, action, Refusal(dialog, id, {}), source)) return false;
        control = FindControl(FindDialog(dialog), id)->handle;
    }
    LogAction(dialog, action, source);
    MoveFocus(control);
    return true;
}

bool Key(HWND dialog, win32::DialogKey key, Source source) {
    bool enter = key == win32::DialogKey::kEnter;
    std::string action = enter ? "enter" : "escape";
    int id = IDCANCEL;
    HWND control = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(dialog);
        if (Refused(dialog, action, !d ? "no such dialog" : !d->enabled ? "dialog disabled" : "", source)) return false;
        if (enter) id = d->default_id;
        // The button behind the key, when there is one, must be enabled.
        if (Control* c = FindControl(d, id)) {
            if (Refused(dialog, action, c->enabled ? "" : "button " + std::to_string(id) + " disabled", source)) {
                return false;
            }
            control = c->handle;
        }
    }
    LogAction(dialog, action, source);
    Notify(dialog, id, BN_CLICKED, control);
    return true;
}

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
    if (end == start || (*end != '\0' && *end != ' ')) return false;
    *at += static_cast<size_t>(end - start);
    *value = static_cast<int>(v);
    return true;
}

bool ReadWord(const std::string& line, size_t* at, std::string* word) {
    while (*at < line.size() && line[*at] == ' ') ++*at;
    size_t end = line.find(' ', *at);
    if (end == std::string::npos) end = line.size();
    *word = line.substr(*at, end - *at);
    *at = end;
    return !word->empty();
}

bool ReadText(const std::string& line, size_t* at, std::string* text) {
    while (*at < line.size() && line[*at] == ' ') ++*at;
    return win32::detail::UiUnquote(line, at, text);
}

bool AtEnd(const std::string& line, size_t at) {
    while (at < line.size() && line[at] == ' ') ++at;
    return at == line.size();
}

// One script line: "dialog <resource id> <action>" for an open dialog that
// takes input. Lines for anything else are reported as unmatched.
void ApplyLine(const std::string& line) {
    if (line.rfind("dialog ", 0) != 0) {
        Unmatched(line, line.rfind("file ", 0) == 0 ? "no file dialog is showing" : "no message box is showing");
        return;
    }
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
        if (d && !d->enabled) {
            Unmatched(line, "dialog " + std::to_string(resource_id) + " is behind a modal dialog");
            return;
        }
    }
    int id = 0;
    std::string text;
    bool ok = false;
    if (verb == "enter" || verb == "escape") {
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
        int index = -1;
        size_t before = at;
        if (ReadInt(line, &at, &id)) {
            before = at;
            if (ReadText(line, &at, &text)) {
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
                at = before;
                ok = ReadInt(line, &at, &index) && AtEnd(line, at);
            }
        }
        if (ok) Pick(dialog, id, index, verb == "dblclick", Source::kScript);
    }
    if (!ok) Unmatched(line, "not a dialog action");
}

}  // namespace

// ---- the layer's side of the window calls -------------------------------------------------

namespace win32::detail {

bool IsDialogHandle(HWND window) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return FindDialog(window) || g_control_dialog.count(window);
}

bool DialogSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    bool dialog = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Dialog* d = FindDialog(window)) {
            dialog = true;
            if (message == DM_GETDEFID) {
                *result = static_cast<LRESULT>(MAKEWPARAM(d->default_id, DC_HASDEFID));
                return true;
            }
            if (message == DM_SETDEFID) {
                d->default_id = static_cast<int>(wparam);
                *result = TRUE;
                return true;
            }
            if (message == WM_SETTEXT) {
                d->caption = lparam ? reinterpret_cast<const char*>(lparam) : "";
                *result = TRUE;
                return true;
            }
            if (message == WM_GETTEXT) {
                *result = CopyText(d->caption, wparam, lparam);
                return true;
            }
            if (message == WM_GETTEXTLENGTH) {
                *result = static_cast<LRESULT>(d->caption.size());
                return true;
            }
        } else if (!g_control_dialog.count(window)) {
            return false;
        }
    }
    *result = dialog ? CallProc(window, message, wparam, lparam) : SendToControl(window, message, wparam, lparam);
    return true;
}

BOOL DialogEnableWindow(HWND window, BOOL enable) {
    bool lose_focus = false;
    BOOL was_disabled = FALSE;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = nullptr;
        Control* c = nullptr;
        bool* enabled = nullptr;
        if ((d = FindDialog(window))) {
            enabled = &d->enabled;
        } else if (ControlOf(window, &d, &c)) {
            enabled = &c->enabled;
        } else {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        was_disabled = !*enabled;
        *enabled = enable != FALSE;
        lose_focus = !enable && g_focus == window;
    }
    if (lose_focus) MoveFocus(nullptr);  // a disabled control keeps no focus
    return was_disabled;
}

BOOL DialogIsWindowEnabled(HWND window) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = nullptr;
    Control* c = nullptr;
    if ((d = FindDialog(window))) return d->enabled;
    return ControlOf(window, &d, &c) && c->enabled;
}

HWND DialogSetFocus(HWND window) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (window && !FindDialog(window) && !g_control_dialog.count(window)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    return MoveFocus(window);
}

HWND DialogGetFocus() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_focus;
}

BOOL DialogShowWindow(HWND window, int show) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = nullptr;
    Control* c = nullptr;
    bool* visible = nullptr;
    if ((d = FindDialog(window))) {
        visible = &d->visible;
    } else if (ControlOf(window, &d, &c)) {
        visible = &c->visible;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL was = *visible;
    *visible = show != SW_HIDE;
    if (!c)
        UiLogLine("dialog " + std::to_string(d->resource_id) + (show != SW_HIDE ? " show " : " hide ") +
                  std::to_string(show));
    return was;
}

BOOL DialogIsWindowVisible(HWND window) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = nullptr;
    Control* c = nullptr;
    if ((d = FindDialog(window))) return d->visible;
    return ControlOf(window, &d, &c) && d->visible && c->visible;
}

BOOL DialogDestroyWindow(HWND window) {
    bool modal = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(window);
        if (!d) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        modal = d->modal;
        if (modal && !d->ended) {
            // Its run ends and removes it.
            d->ended = true;
            d->result = -1;
        }
    }
    if (modal) return TRUE;
    UiLogLine(DialogName(window) + " destroyed");
    Destroy(window);
    return TRUE;
}

}  // namespace win32::detail

// ---- dialogs ---------------------------------------------------------------------------------

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    HWND h = MakeDialog(instance, name, owner, proc, init, true);
    if (!h) return -1;
    std::function<void(HWND)> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        hook = g_modal_hook;
    }
    auto ended = [h] {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(h);
        return !d || d->ended;
    };
    if (hook && !ended()) hook(h);
    while (!ended()) {
        std::string line;
        if (win32::detail::UiScriptFront(&line)) {
            win32::detail::UiScriptPop();
            ApplyLine(line);
            continue;
        }
        // Nothing left to do: the user gives up.
        Key(h, win32::DialogKey::kEscape, Source::kDefault);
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
    Destroy(h);
    return result;
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    HWND h = MakeDialog(instance, name, owner, proc, init, false);
    if (!h) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return FindDialog(h) ? h : nullptr;
}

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
    return c->id == -1 ? 0xFFFF : c->id;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendToControl(control, message, wparam, lparam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control && SendToControl(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) == TRUE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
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

// ---- user actions -------------------------------------------------------------------------------

namespace win32 {

bool ClickDlgItem(HWND dialog, int id) { return Click(dialog, id, Source::kTest); }
bool TypeDlgItemText(HWND dialog, int id, const std::string& text) { return Type(dialog, id, text, Source::kTest); }
bool PickDlgItemEntry(HWND dialog, int id, int index, bool double_click) {
    return Pick(dialog, id, index, double_click, Source::kTest);
}
bool FocusDlgItem(HWND dialog, int id) { return Focus(dialog, id, Source::kTest); }
bool PressDlgKey(HWND dialog, DialogKey key) { return Key(dialog, key, Source::kTest); }

HWND FindOpenDialog(int resource_id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_open.rbegin(); it != g_open.rend(); ++it) {
        Dialog* d = FindDialog(*it);
        if (d && d->resource_id == resource_id && !d->ended) return *it;
    }
    return nullptr;
}

void SetModalDialogHook(std::function<void(HWND dialog)> hook) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_modal_hook = std::move(hook);
}

int RunUiScript() {
    int taken = 0;
    std::string line;
    while (detail::UiScriptFront(&line) && line.rfind("dialog ", 0) == 0) {
        detail::UiScriptPop();
        ApplyLine(line);
        ++taken;
    }
    return taken;
}

}  // namespace win32
