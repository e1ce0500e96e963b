// A user's actions on dialogs, from a test or the UI script: clicks, typing,
// picking entries, focus and keys, each refused when the dialog or control
// takes no input, logged, and told to the dialog as its notifications.
#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <string>

#include "dialog_table.h"
#include "ui_script_internal.h"
#include "win32/dialogs.h"

using win32::detail::UiQuoted;

namespace dialog_table {

namespace {

// The checks a user's action on a control needs: the dialog is open and takes
// input, the control exists, is enabled and (when `kinds` is not empty) of one
// of the kinds. Answers the refusal, or empty.
std::string Refusal(HWND dialog, int id, std::initializer_list<Kind> kinds) {
    // The checks run from the dialog inward, so the reason given is the first one that applies.
    // Callers hold the lock from here through their own lookups, so a control that passes is still
    // there when they fetch it again.
    Dialog* d = FindDialog(dialog);
    if (!d) return "no such dialog";
    if (!d->enabled) return "dialog disabled";
    Control* c = FindControl(d, id);
    if (!c) return "no control " + std::to_string(id);
    if (!c->enabled) return "disabled";
    if (kinds.size() && std::find(kinds.begin(), kinds.end(), c->kind) == kinds.end()) return "wrong kind of control";
    return std::string();
}

// Turns a reason into the action's answer: an empty one lets the action go on and logs nothing,
// while any other is logged with the action's text and makes the caller return false.
bool Refused(HWND dialog, const std::string& action, const std::string& why, Source source) {
    if (why.empty()) return false;
    LogAction(dialog, action + " refused (" + why + ")", source);
    return true;
}

}  // namespace

// The check state changes under the lock and before any notification, so a dialog procedure that
// asks for it on BN_CLICKED reads the new state. Logging, focus and notification wait until the
// lock is released, because the procedure must be called without it.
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
        // Only the two auto kinds change by themselves. A plain check box or radio button keeps
        // its state, and its dialog decides what to do on BN_CLICKED.
        if (c->kind == Kind::kAutoCheck) c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (c->kind == Kind::kAutoRadio) {
            // Its group: from the last control that starts a group up to the next one.
            size_t at = static_cast<size_t>(c - d->controls.data());
            // With WS_GROUP on controls 2 and 5 and a click on 4, first goes from 4 down to 2 and
            // end stops at 5, so controls 2 to 4 are the group. Without a group start before it,
            // the group begins at control 0.
            size_t first = at;
            while (first > 0 && !(d->controls[first].style & WS_GROUP)) --first;
            // Starts one past the clicked control, since that one may itself carry WS_GROUP and
            // would otherwise end its own group at once.
            size_t end = at + 1;
            while (end < d->controls.size() && !(d->controls[end].style & WS_GROUP)) ++end;
            // Clears the clicked button too, which is why it is checked only after the loop. Other
            // kinds of control in the group keep their state.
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

// Replaces the whole text rather than adding to it. The work takes two turns of the lock with the
// focus change between them, because that change notifies the dialog.
bool Type(HWND dialog, int id, const std::string& text, Source source) {
    std::string action = "text " + std::to_string(id) + " " + UiQuoted(text.c_str());
    HWND control = nullptr;
    WORD code = EN_CHANGE;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Refused(dialog, action, Refusal(dialog, id, {Kind::kEdit, Kind::kCombo}), source)) return false;
        Control* c = FindControl(FindDialog(dialog), id);
        // Refusal has just found the control under this same lock, so the pointer is not null
        // here.
        if (Refused(dialog, action, IsDropDownList(*c) ? "a drop-down list takes no typing" : "", source)) return false;
        control = c->handle;
        if (IsCombo(*c)) code = CBN_EDITCHANGE;
    }
    LogAction(dialog, action, source);
    MoveFocus(control);
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = FindDialog(dialog);
        // Looked up afresh, since a pointer from before the focus change may point into a dialog
        // that is gone.
        Control* c = FindControl(d, id);
        if (!c) return true;  // the focus notification took the dialog away
        c->text = text;
        // Set directly and not through Select, which would replace the typed text with the entry's
        // spelling. With entries Red and Blue, typing blue selects 1 and leaves the text as blue;
        // typing bl matches no whole entry and gives -1.
        if (IsCombo(*c)) c->selection = FindEntry(*c, -1, text, true);
    }
    Notify(dialog, id, code, control);
    return true;
}

// Picks an entry by its index from 0. The answer is true once the action has been accepted and
// logged, even if the focus change then takes the control or the entry away.
bool Pick(HWND dialog, int id, int index, bool double_click, Source source) {
    std::string action;
    HWND control = nullptr;
    bool list = false, notify = true;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        action = std::string(double_click ? "dblclick " : "select ") + std::to_string(id) + " " + std::to_string(index);
        if (Refused(dialog, action, Refusal(dialog, id, {Kind::kList, Kind::kCombo}), source)) return false;
        Control* c = FindControl(FindDialog(dialog), id);
        // The negative test comes first, so the cast to an unsigned size is made only for an index
        // of 0 or more. An empty list refuses every index.
        if (Refused(dialog, action, index < 0 || static_cast<size_t>(index) >= c->entries.size() ? "no such entry" : "",
                    source)) {
            return false;
        }
        // The entry's text joins the log line only now, after the index is known to be valid; a
        // refusal shows the index alone.
        action += " " + UiQuoted(c->entries[static_cast<size_t>(index)].text.c_str());
        control = c->handle;
        list = c->kind == Kind::kList;
        // A list box tells its dialog of selections only when it has LBS_NOTIFY, while a combo box
        // does so regardless of style.
        notify = !list || (c->style & LBS_NOTIFY) != 0;
    }
    LogAction(dialog, action, source);
    MoveFocus(control);
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Control* c = FindControl(FindDialog(dialog), id);
        // The dialog's handling of the focus change may have shortened the list, so the index is
        // checked again before Select uses it.
        if (!c || static_cast<size_t>(index) >= c->entries.size()) return true;
        Select(*c, index);
    }
    if (notify) Notify(dialog, id, list ? LBN_SELCHANGE : CBN_SELCHANGE, control);
    // A double click sends the selection change first and the double click second, so the dialog
    // has already heard of the new selection when the second one arrives.
    if (notify && double_click) Notify(dialog, id, list ? LBN_DBLCLK : CBN_DBLCLK, control);
    return true;
}

// The empty list of kinds lets a control of any kind pass, as long as it and its dialog are
// enabled.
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

// Enter stands for the dialog's default button and Escape for IDCANCEL. The dialog gets BN_CLICKED
// for that id even when it has no such control, then with a null control handle. Unlike Click,
// this moves no focus and changes no check state.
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

}  // namespace dialog_table

using namespace dialog_table;

namespace win32 {

// These entry points mark their actions as a test's; the script calls the same functions with its
// own source.
bool ClickDlgItem(HWND dialog, int id) { return Click(dialog, id, Source::kTest); }
bool TypeDlgItemText(HWND dialog, int id, const std::string& text) { return Type(dialog, id, text, Source::kTest); }
bool PickDlgItemEntry(HWND dialog, int id, int index, bool double_click) {
    return Pick(dialog, id, index, double_click, Source::kTest);
}
bool FocusDlgItem(HWND dialog, int id) { return Focus(dialog, id, Source::kTest); }
bool PressDlgKey(HWND dialog, DialogKey key) { return Key(dialog, key, Source::kTest); }

}  // namespace win32
