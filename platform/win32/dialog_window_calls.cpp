// The dialog model's side of the window calls: messages, enabling, focus,
// showing and destroying for dialog and control handles.
#include <mutex>
#include <string>

#include "dialog_table.h"
#include "dialogs_internal.h"
#include "ui_script_internal.h"

using win32::detail::UiLogLine;

using namespace dialog_table;

namespace win32::detail {

// Carries out window calls for handles that belong to the dialog table, whether a dialog or one of
// its controls. Each call looks the handle up under the lock, as a dialog first and then as a
// control, and reads or changes the record it finds. Whatever can run a dialog's procedure, such
// as a message, a focus change or a destroy, happens after the lock is released, so what it needs
// is copied out beforehand. An unknown handle is reported as an error or a plain false.
bool IsDialogHandle(HWND window) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return FindDialog(window) || g_control_dialog.count(window);
}

// False means the handle is neither a dialog nor a control; the result is then left untouched and
// the caller reports the error.
bool DialogSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    bool dialog = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (Dialog* d = FindDialog(window)) {
            dialog = true;
            // This and the next few messages are answered from the table, so the dialog's
            // procedure does not see them. The default id is the one the Enter key presses.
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
                // A null text empties the caption; otherwise the caption keeps its own copy.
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

// Answers whether the window was disabled before, not whether the call worked, so FALSE is also
// the answer for a window that was enabled.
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
        // Only the window itself is compared: disabling a dialog does not take the focus from a
        // control inside it.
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
    // Looks at the control's own flag only, so an enabled control in a disabled dialog still
    // counts as enabled.
    return ControlOf(window, &d, &c) && c->enabled;
}

HWND DialogSetFocus(HWND window) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Null is let through, to take the focus away from every window.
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

// Answers the earlier visibility. Every value but SW_HIDE counts as showing.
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
    // The control pointer is still null only when the handle was a dialog's, so controls are shown
    // and hidden without a log line.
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
    // A control counts as visible only while its dialog is too, though its own flag is kept apart
    // and survives hiding the dialog.
    return ControlOf(window, &d, &c) && d->visible && c->visible;
}

// A modeless dialog is destroyed at once. A modal one is only marked as ended and stays in the
// table for now.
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
        // A dialog that has already ended keeps the result it ended with; only one still running
        // gets -1.
        if (modal && !d->ended) {
            // Its run ends and removes it.
            d->ended = true;
            d->result = -1;
        }
    }
    if (modal) return TRUE;
    // The name is read before Destroy, which takes the dialog out of the table.
    UiLogLine(DialogName(window) + " destroyed");
    Destroy(window);
    return TRUE;
}

}  // namespace win32::detail
