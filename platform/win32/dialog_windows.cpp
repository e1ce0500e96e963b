// The window calls on dialogs and their controls. The dialog model answers
// them; a handle that is not a dialog's fails with 1400.
#include "dialogs_internal.h"
#include "win32/dialogs.h"

using namespace win32::detail;

// Gives the dialog model the usual window function names. Most calls pass straight through, while
// the three text calls are sent as the matching text messages and set the last error themselves
// when the handle is unknown.
BOOL EnableWindow(HWND window, BOOL enable) { return DialogEnableWindow(window, enable); }
BOOL IsWindowEnabled(HWND window) { return DialogIsWindowEnabled(window); }
HWND SetFocus(HWND window) { return DialogSetFocus(window); }
HWND GetFocus() { return DialogGetFocus(); }
BOOL ShowWindow(HWND window, int show) { return DialogShowWindow(window, show); }
BOOL IsWindowVisible(HWND window) { return DialogIsWindowVisible(window); }
BOOL DestroyWindow(HWND window) { return DialogDestroyWindow(window); }

// Also FALSE, with no last error set here, when the control itself turns the text down, as a
// drop-down list does for a text that is none of its entries.
BOOL SetWindowText(HWND window, LPCSTR text) {
    LRESULT result = 0;
    if (!DialogSendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), &result)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return result == TRUE;
}

int GetWindowText(HWND window, LPSTR buffer, int size) {
    LRESULT result = 0;
    // A negative size is sent as 0, since the unsigned WPARAM would turn it into a huge one.
    if (!DialogSendMessage(window, WM_GETTEXT, static_cast<WPARAM>(size > 0 ? size : 0),
                           reinterpret_cast<LPARAM>(buffer), &result)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // Leaves the caller an empty string and not old contents when the handle is unknown.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<int>(result);
}

// The length leaves out the terminator, so a buffer for GetWindowText needs one more.
int GetWindowTextLength(HWND window) {
    LRESULT result = 0;
    if (!DialogSendMessage(window, WM_GETTEXTLENGTH, 0, 0, &result)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(result);
}
